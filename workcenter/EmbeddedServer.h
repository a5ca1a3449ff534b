#pragma once

#include <QString>

// The embedded default: the application server's objects run in this process
// on the SQLite files of one folder, and the module reaches them through the
// loopback address without a socket.
namespace EmbeddedServer {

// The folder of the embedded databases: the registry's "ServerPath".
QString defaultFolder();

// Registers the server objects on the databases in `folder`; false with
// `error` when the folder holds no system database.
bool start(const QString &folder, QString *error);

} // namespace EmbeddedServer
