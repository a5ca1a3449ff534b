/*
 * Runs the transport server as a process. run() loads the configuration, opens the log, lets the
 * caller adjust the options, then starts a TransportDaemon and runs the event loop until stopped()
 * makes the application quit. start() binds the listening address and only then installs the
 * signal watcher. A signal leads to stop(), which shuts the server down within the configured
 * grace period.
 */
#include "TransportDaemon.h"

#include "DaemonLog.h"
#include "Logging.h"
#include "SignalWatcher.h"
#include "TransportServer.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

namespace tessaro::transport {

TransportDaemon::TransportDaemon(const DaemonConfig &config, ServerOptions options, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_server(std::make_unique<TransportServer>(std::move(options)))
{
}

TransportDaemon::~TransportDaemon() = default;

void TransportDaemon::start()
{
    // Checked before listening, so a missing certificate fails at start-up rather than at the
    // first handshake.
    if (m_server->options().useTls && m_server->options().tls.localCertificate().isNull())
        throw Exception(QStringLiteral("%1: TLS is configured but no certificate is loaded").arg(m_config.fileName()));
    if (!m_server->listen(m_config.address(), m_config.port()))
        throw Exception(QStringLiteral("Cannot listen on %1 port %2: %3")
                                .arg(m_config.address().toString())
                                .arg(m_config.port())
                                .arg(m_server->errorString()));
    // Made only after listening succeeds; a second watcher in the process makes this throw, and
    // run() reports it like the other start-up errors.
    m_signals = std::make_unique<SignalWatcher>();
    connect(m_signals.get(), &SignalWatcher::signalled, this, [this](int number) {
        qCInfo(lcTransport) << "signal" << number << "received: stopping";
        stop();
    });
    qCInfo(lcTransport).noquote() << "listening on" << m_config.address().toString() << "port" << serverPort()
                                  << (m_server->options().useTls ? "with TLS" : "without TLS");
}

void TransportDaemon::stop()
{
    // A second signal during shutdown, or a second call, returns here without shutting down twice.
    if (m_stopping)
        return;
    m_stopping = true;
    // shutdown() returns false when a session was still busy when the grace period ran out; both
    // outcomes are logged and stopped() follows either way.
    const bool clean = m_server->shutdown(m_config.shutdownGraceMs());
    qCInfo(lcTransport) << (clean ? "stopped" : "stopped; a session was still busy");
    // Queued, so that a caller connected to stopped() sees it after stop() returns.
    QTimer::singleShot(0, this, &TransportDaemon::stopped);
}

quint16 TransportDaemon::serverPort() const
{
    return m_server->serverPort();
}

int TransportDaemon::sessionCount() const
{
    return m_server->sessionCount();
}

int TransportDaemon::run(const QString &configFile, const Prepare &prepare)
{
    std::unique_ptr<DaemonLog> log;
    try {
        DaemonConfig config = DaemonConfig::load(configFile);
        // The log opens only after the configuration has loaded, so a load failure reaches
        // standard error alone.
        log = std::make_unique<DaemonLog>(config.logFile(), config.logMaxBytes(), config.logFiles());
        const QString made = config.createCertificate();
        if (!made.isEmpty())
            qCInfo(lcTransport).noquote() << made;
        ServerOptions options = config.options();
        if (prepare)
            prepare(config, options);
        TransportDaemon daemon(config, std::move(options));
        daemon.start();
        // Connected after start(), because stopped() is queued and cannot be emitted before the
        // event loop runs.
        connect(&daemon, &TransportDaemon::stopped, QCoreApplication::instance(), &QCoreApplication::quit);
        // The daemon lives on this stack frame until exec() returns, and the exit code is
        // exec()'s.
        return QCoreApplication::exec();
    } catch (const Exception &e) {
        if (log)
            qCCritical(lcTransport).noquote() << e.message();
        // Standard error always gets the message, while the log gets it only when it was opened.
        QTextStream(stderr) << QCoreApplication::applicationName() << ": " << e.message() << '\n';
        return 1;
    }
}

} // namespace tessaro::transport
