#pragma once

#include <QString>
#include <memory>

namespace tessaro::server {

class Storage;

// The embedded server on the SQLite files of `folder` (system.sqlite and
// one file per company database).
std::shared_ptr<Storage> openSqliteStorage(const QString &folder);

// Registers "QSRV01S.Class1", "PickWinS.Class1" and "Tessaro.Services" so
// that CreateOleObject makes in-process server objects on `storage`; each
// object is one session.
void registerServerObjects(std::shared_ptr<Storage> storage);
void unregisterServerObjects();

// Registers "Tessaro.Services", the back end of the host's services, so
// that CreateOleObject makes an in-process one on `storage`; each object
// is one session (Login, then SetSession).
void registerServices(std::shared_ptr<Storage> storage);
void unregisterServices();

} // namespace tessaro::server
