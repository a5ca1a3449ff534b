#pragma once

#include "transport/DaemonConfig.h"

#include <QStringList>
#include <memory>

namespace tessaro::server {

class Storage;

// The application server as a network daemon: what tessaro-appserver
// --config FILE adds to the transport's daemon shell.
namespace ServerDaemon {

// The program ids a client may create when the file names none.
QStringList defaultProgIds();

// Registers the server objects on `storage` and fills in the logins, the
// program ids and the factory that binds every object to its session.
void prepare(std::shared_ptr<Storage> storage, const transport::DaemonConfig &config,
             transport::ServerOptions &options);

// Makes the object and ties it to the verified login: the session's user and
// company are the only ones it will act for.
AutomationRef createBoundObject(const QString &progId, const transport::SessionIdentity &identity);

// Runs the daemon on the configuration file; the process's exit code.
int run(const QString &configFile);

} // namespace ServerDaemon

} // namespace tessaro::server
