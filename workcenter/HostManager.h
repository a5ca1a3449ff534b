#pragma once

#include "core/Automation.h"

#include <QHash>

class HostContext;

// "HelmWorkCenter.Manager": the host's automation manager that every module
// receives and calls back. Its services forward to the back end.
class HostManager : public tessaro::DispatchObject
{
public:
    static constexpr int DependencyVersion = 8000;
    static constexpr int ProductId = 3;
    // ExecWork modes.
    static constexpr int PrintMode = 0;
    static constexpr int RunMode = 2;

    explicit HostManager(HostContext &context);
    ~HostManager() override;

private:
    tessaro::Variant service(const tessaro::AutomationRef &object) const;
    tessaro::Variant connect();
    tessaro::Variant getMessage(tessaro::VariantList &args);
    tessaro::Variant callHelp(tessaro::VariantList &args);
    tessaro::Variant execWork(tessaro::VariantList &args);
    int runProgram(tessaro::VariantList &args);
    bool printDocument(tessaro::VariantList &args);

    HostContext &m_context;
    tessaro::AutomationRef m_validator;
    tessaro::AutomationRef m_lookup;
    tessaro::AutomationRef m_counter;
    QHash<QString, QString> m_messages; // catalogue texts by language, type and id
};
