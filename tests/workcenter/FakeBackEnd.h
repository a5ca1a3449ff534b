#pragma once

#include "HostContext.h"

#include "core/Automation.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A stand-in for "Tessaro.Services" with small canned answers; every call is
// logged as "Member(arg, ...)". Tests change answers with on().
class FakeBackEnd : public tessaro::DispatchObject
{
public:
    FakeBackEnd();
    void on(const QString &member, Method method);

    QStringList log;
};

// A host context over the fake back end, registered by program id for the
// test's lifetime, with the real module folder and the shipped help pages.
struct HostFixture {
    HostFixture();
    ~HostFixture();

    QByteArray savedConfigHome;
    QTemporaryDir temp;
    std::shared_ptr<FakeBackEnd> backEnd = std::make_shared<FakeBackEnd>();
    std::unique_ptr<HostContext> context;
};
