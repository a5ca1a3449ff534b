#pragma once

#include "DaemonConfig.h"
#include "transport_export.h"

#include <QObject>
#include <functional>
#include <memory>

namespace tessaro::transport {

class DaemonLog;
class SignalWatcher;
class TransportServer;

// The application server as a daemon: the log file, the listening server,
// and a clean stop on SIGTERM or SIGINT (stop accepting, answer the
// requests in hand, close every session, leave the event loop).
//
// The application server's main makes one call:
//
//   return tessaro::transport::TransportDaemon::run(configFile,
//       [](const DaemonConfig &config, ServerOptions &options) {
//           // register the factories, open the storage named in config.ini(),
//           options.authenticator = std::make_shared<UserTableAuthenticator>(...);
//           options.allowedProgIds = {...};   // unless the file names them
//       });
//
// run() needs a QCoreApplication and returns the process's exit code.
class TESSARO_TRANSPORT_EXPORT TransportDaemon : public QObject
{
    Q_OBJECT
public:
    using Prepare = std::function<void(const DaemonConfig &config, ServerOptions &options)>;

    // Loads the configuration, opens the log, calls `prepare`, listens and
    // runs the event loop until a signal stops it. Errors before listening
    // go to standard error and the log; the result is then 1.
    static int run(const QString &configFile, const Prepare &prepare);

    TransportDaemon(const DaemonConfig &config, ServerOptions options, QObject *parent = nullptr);
    ~TransportDaemon() override;

    // Listens and watches the signals; raises tessaro::Exception when the
    // address cannot be bound.
    void start();
    // Stops as on SIGTERM; emits stopped() when every session is closed.
    void stop();
    quint16 serverPort() const;
    int sessionCount() const;

signals:
    void stopped();

private:
    DaemonConfig m_config;
    std::unique_ptr<TransportServer> m_server;
    std::unique_ptr<SignalWatcher> m_signals;
    bool m_stopping = false;
};

} // namespace tessaro::transport
