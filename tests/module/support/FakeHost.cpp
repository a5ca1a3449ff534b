/*
 * FakeService answers automation calls from handlers and properties a test sets, and logs every
 * call. FakeHost wires several of them together. The manager hands out the validator, lookup and
 * counter services by name, and the server and lookup-data services are registered as OLE
 * factories under two program IDs. The constructor also builds a temporary installation whose
 * Steward.conf names a client folder holding StewardC.ini, and exports that file's path in
 * ORV_REGISTRY. The manager's own factory exists only after registerManager, and the destructor
 * unregisters all three program IDs and clears the variable.
 */
#include "support/FakeHost.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>

using tessaro::Variant;
using tessaro::VariantList;

// The call is logged and its arguments stored before dispatch, so calls that end in the exception
// still show in log and calls.
Variant FakeService::invoke(const QString &member, VariantList &args)
{
    QStringList parts;
    for (const Variant &a : args)
        parts << a.debugString();
    log << member + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    calls << args;
    // Names are lowercased for lookup, so "GetMessage" and "getmessage" reach the same handler. A
    // handler takes precedence over a stored property of the same name.
    const auto handler = m_handlers.constFind(member.toLower());
    if (handler != m_handlers.constEnd())
        return (*handler)(args);
    // A stored property answers only a call with no arguments; the same name called with arguments
    // falls through to the exception.
    if (args.isEmpty() && m_properties.contains(member.toLower()))
        return m_properties.value(member.toLower());
    throw tessaro::EOleError(QStringLiteral("Unknown name \"%1\"").arg(member));
}

// Reads go through invoke, so they are logged like calls and a handler set with on can answer
// them.
Variant FakeService::getProperty(const QString &name)
{
    VariantList none;
    return invoke(name, none);
}

void FakeService::setProperty(const QString &name, const Variant &value)
{
    // Logged as "set Name=value" but not added to calls, and any handler of the same name keeps
    // answering reads.
    log << QStringLiteral("set %1=%2").arg(name, value.debugString());
    m_properties.insert(name.toLower(), value);
}

FakeHost::FakeHost()
{
    manager->onValue(QStringLiteral("DependencyVersion"), 8000);
    manager->onValue(QStringLiteral("ProductID"), 7);
    manager->onValue(QStringLiteral("Connect"), Variant());
    manager->onValue(QStringLiteral("Com_Validator"), Variant(tessaro::AutomationRef(validator)));
    manager->onValue(QStringLiteral("Com_PickWin"), Variant(tessaro::AutomationRef(lookup)));
    manager->onValue(QStringLiteral("Com_Counter"), Variant(tessaro::AutomationRef(counter)));
    // The lookup key is the first two arguments joined, e.g. ("E", "000038") gives "E000038"; a
    // missing key gives empty text.
    manager->on(QStringLiteral("GetMessage"), [this](VariantList &args) {
        return Variant(messages.value(args.value(0).toString() + args.value(1).toString()));
    });
    validator->onValue(QStringLiteral("CheckValue"), false);
    counter->onValue(QStringLiteral("GetSysInfo"), Variant());
    server->onValue(QStringLiteral("Connect"), 0);
    server->onValue(QStringLiteral("SvrData"),
                    QStringLiteral("POWER_DATA=A,N,N,XYYYYYYYYYYY,YYYYYYY,YYYYYYY\nUSER_GROUP=G1\nMAX_RECORD=40"));
    server->onValue(QStringLiteral("WhatIs"), 1);

    // The installation must exist before writeClientConfig, which writes into its client folder.
    installation = std::make_unique<QTemporaryDir>();
    const QString client = installation->filePath(QStringLiteral("client"));
    QDir().mkpath(client);
    QFile registry(installation->filePath(QStringLiteral("Steward.conf")));
    registry.open(QIODevice::WriteOnly);
    registry.write("[General]\nClientPath=" + client.toUtf8() + "\n");
    registry.close();
    writeClientConfig();
    qputenv("ORV_REGISTRY", registry.fileName().toLocal8Bit());
    // The factories capture copies of the shared pointers, so every created object is the same
    // service the test scripts.
    std::shared_ptr<FakeService> s = server;
    std::shared_ptr<FakeService> l = lookupData;
    tessaro::RegisterOleFactory(QStringLiteral("QSRV01S.Class1"), [s] { return tessaro::AutomationRef(s); });
    tessaro::RegisterOleFactory(QStringLiteral("PickWinS.Class1"), [l] { return tessaro::AutomationRef(l); });
}

void FakeHost::writeClientConfig(const QByteArray &moreSections)
{
    QFile config(installation->filePath(QStringLiteral("client/StewardC.ini")));
    config.open(QIODevice::WriteOnly);
    // WriteOnly truncates the file, so each call replaces the whole file with the server section
    // followed by moreSections.
    config.write("[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n" + moreSections);
}

FakeHost::~FakeHost()
{
    for (const char *progId : {"QSRV01S.Class1", "PickWinS.Class1", "HelmWorkCenter.Manager"})
        tessaro::UnregisterOleFactory(QLatin1String(progId));
    qunsetenv("ORV_REGISTRY");
}

void FakeHost::registerManager()
{
    std::shared_ptr<FakeService> m = manager;
    tessaro::RegisterOleFactory(QStringLiteral("HelmWorkCenter.Manager"), [m] { return tessaro::AutomationRef(m); });
}
