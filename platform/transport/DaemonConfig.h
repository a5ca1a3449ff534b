#pragma once

#include "ServerOptions.h"
#include "core/IniFile.h"
#include "transport_export.h"

#include <QHostAddress>

namespace tessaro::transport {

// The daemon's configuration file. Section [Server]:
//   Address=0.0.0.0        address to listen on ("Any", an IPv4 or IPv6 address)
//   Port=2110              the port workstations name as their "ServerPort"
//   LogFile=/var/log/tessaro/appserver.log   (empty: standard error)
//   LogMaxMB=10, LogFiles=5   the log is renamed to .1 (.2, ...) at that size
//   Certificate=, PrivateKey=   PEM files; both set means TLS
//   CreateCertificate=false   true: make a self-signed pair there when neither exists
//   AllowPlainText=false   without TLS, only a loopback address may be listened
//                          on and only loopback peers served, unless true
//   MaxSessions=200, MaxSessionsPerAddress=64, MaxPendingLogins=128,
//   MaxPendingLoginsPerAddress=8, MaxFrameMB=64, MaxQueuedMB=4, MaxObjects=1000
//   HandshakeTimeout=10, ReadTimeout=30, IdleTimeout=14400, ShutdownGrace=30  (seconds)
//   TicketLifetime=12      (hours)
//   ProgramIds=            comma list of program ids clients may create (empty: all)
// Other sections belong to the application server, which reads them from ini().
class TESSARO_TRANSPORT_EXPORT DaemonConfig
{
public:
    // Raises tessaro::Exception naming the file and the bad entry.
    static DaemonConfig load(const QString &fileName);

    const QString &fileName() const { return m_fileName; }
    const IniFile &ini() const { return m_ini; }
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    const QString &logFile() const { return m_logFile; }
    qint64 logMaxBytes() const { return m_logMaxBytes; }
    int logFiles() const { return m_logFiles; }
    int shutdownGraceMs() const { return m_shutdownGraceMs; }
    // With CreateCertificate, makes the missing certificate and key (the key
    // readable by its owner only) and loads them; raises when it cannot.
    // Returns what was made, for the log; empty when nothing was.
    QString createCertificate();
    // Everything of ServerOptions but the authenticator and the factory,
    // which the application server adds.
    const ServerOptions &options() const { return m_options; }

private:
    int number(const QString &key, int fallback, int min, int max) const;
    bool flag(const QString &key) const;
    void loadTls(const QString &certificateFile, const QString &keyFile);
    [[noreturn]] void fail(const QString &message) const;

    QString m_fileName;
    IniFile m_ini;
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_logFile;
    qint64 m_logMaxBytes = 10 * 1024 * 1024;
    int m_logFiles = 5;
    QString m_certificateFile;
    QString m_keyFile;
    bool m_certificatePending = false;
    int m_shutdownGraceMs = 30'000;
    ServerOptions m_options;
};

} // namespace tessaro::transport
