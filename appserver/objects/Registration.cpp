/*
 * Opens SQLite-backed storage and registers or unregisters the factories of three in-process
 * server objects. Each factory captures the shared storage pointer, so every object it creates
 * works on the same storage. Registering the server objects also registers the services object,
 * and unregistering them removes it.
 */
#include "objects/Registration.h"
#include "objects/LookupServer.h"
#include "objects/ServerDataModule.h"
#include "services/ServicesObject.h"
#include "storage/SqliteDriver.h"
#include "storage/Storage.h"

namespace tessaro::server {

namespace {
const QString DataModuleId = QStringLiteral("QSRV01S.Class1");
const QString LookupId = QStringLiteral("PickWinS.Class1");
const QString ServicesId = QStringLiteral("Tessaro.Services");
} // namespace

std::shared_ptr<Storage> openSqliteStorage(const QString &folder)
{
    // The driver is moved into the Storage, which then owns it.
    return std::make_shared<Storage>(std::make_unique<SqliteDriver>(folder));
}

void registerServerObjects(std::shared_ptr<Storage> storage)
{
    RegisterOleFactory(DataModuleId, [storage] { return AutomationRef(std::make_shared<ServerDataModule>(storage)); });
    RegisterOleFactory(LookupId, [storage] { return AutomationRef(std::make_shared<LookupServer>(storage)); });
    registerServices(storage);
}

void unregisterServerObjects()
{
    UnregisterOleFactory(DataModuleId);
    UnregisterOleFactory(LookupId);
    unregisterServices();
}

void registerServices(std::shared_ptr<Storage> storage)
{
    RegisterOleFactory(ServicesId, [storage] { return AutomationRef(std::make_shared<ServicesObject>(storage)); });
}

void unregisterServices()
{
    UnregisterOleFactory(ServicesId);
}

} // namespace tessaro::server
