#pragma once

#include "core/IniFile.h"

#include <memory>

namespace tessaro::server {

class Storage;
class StorageDriver;

// The [Storage] section of the daemon's configuration file:
//   Driver=sqlite       Folder=DIR (system.sqlite and one file per company;
//                       relative to the configuration file)
//   Driver=postgres     Host=, Port=5432, Database=, User=,
//                       PasswordFile=FILE or PasswordVariable=NAME (the
//                       password itself never stands in the file),
//                       ReaderUser= (the role of client SQL; default User_reader),
//                       LockTimeout=10 (seconds a statement waits for a lock),
//                       IdleTransactionTimeout=30 (seconds before PostgreSQL
//                       ends a session idle inside a transaction),
//                       KeepAlive=10 (seconds of silence before TCP
//                       keepalive probes; 0 switches these three off)
//   PoolSize=N          connections per pool (default twice the cores)
// Raises tessaro::Exception naming the bad entry.
std::unique_ptr<StorageDriver> configuredDriver(const IniFile &ini, const QString &configFile);
std::shared_ptr<Storage> openConfiguredStorage(const IniFile &ini, const QString &configFile);

} // namespace tessaro::server
