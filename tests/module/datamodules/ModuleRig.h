#pragma once

#include "ServerFixture.h"
#include "datamodules/SingleCD.h"
#include "services/ServicesObject.h"
#include "support/FakeHost.h"
#include "support/ScriptedDialogs.h"
#include "support/TestForm.h"

#include <memory>

// A framework form whose session talks to the real application server:
// the host's validator, lookup and counter services go to the server's
// services back end, and a TdmSingle master on "pvdMain" reads and writes
// the test databases through the server object.
class ModuleRig
{
public:
    ModuleRig(const std::shared_ptr<tessaro::server::Storage> &storage,
        const std::shared_ptr<tessaro::server::ServerDataModule> &server, const QString &user = QStringLiteral("KL"),
        bool masterDetail = false);
    ~ModuleRig();
    ModuleRig(const ModuleRig &) = delete;
    ModuleRig &operator=(const ModuleRig &) = delete;

    // Catalogue message ids shown so far ("000005"); clear with host.manager->clearLog().
    QStringList shownIds() const;

    ScriptedDialogs dialogs;
    FakeHost host;
    TestForm *form = nullptr;
    TBrokers *brokers = nullptr;
    TdmSingle *dm = nullptr;
    std::shared_ptr<tessaro::server::ServicesObject> services;
};

// The server tests' fixture with a ModuleRig on the KL session.
class DataModuleTest : public tessaro::server::test::ServerFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<ModuleRig> rig;
};

class DataModuleDriverTest : public tessaro::server::test::DriverFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<ModuleRig> rig;
};
