/*
 * Reads the daemon's INI file into a listening address, port, log settings and ServerOptions,
 * checking each [Server] entry against a range and raising through fail(). load() does all
 * parsing. TLS is either loaded at once by loadTls() or, when CreateCertificate asks for a missing
 * pair, left pending so that createCertificate() must be called before serving to run openssl and
 * load the result. The plain-text guard at the end of load() relies on useTls already being set by
 * either path.
 */
#include "DaemonConfig.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace tessaro::transport {

namespace {
const QString Section = QStringLiteral("Server");
}

void DaemonConfig::fail(const QString &message) const
{
    // Every error names the file, e.g. "/etc/t/d.ini: the section [Server] is missing".
    throw Exception(QStringLiteral("%1: %2").arg(m_fileName, message));
}

int DaemonConfig::number(const QString &key, int fallback, int min, int max) const
{
    // Only an absent or empty value takes the fallback; any other text must parse as an integer
    // within min..max inclusive, so LogFiles=0 raises while no LogFiles gives 5.
    const QString text = m_ini.value(Section, key);
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        fail(QStringLiteral("%1 in [Server] must be a number from %2 to %3, not \"%4\"")
                     .arg(key)
                     .arg(min)
                     .arg(max)
                     .arg(text));
    return value;
}

bool DaemonConfig::flag(const QString &key) const
{
    // Trimmed and compared without case; an unrecognised value raises, quoting the untrimmed text.
    const QString text = m_ini.value(Section, key).trimmed().toLower();
    if (text.isEmpty() || text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
        return false;
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
        return true;
    fail(QStringLiteral("%1 in [Server] must be true or false, not \"%2\"").arg(key, m_ini.value(Section, key)));
}

DaemonConfig DaemonConfig::load(const QString &fileName)
{
    DaemonConfig c;
    c.m_fileName = fileName;
    if (!c.m_ini.load(fileName))
        c.fail(QStringLiteral("cannot read the configuration file"));
    if (!c.m_ini.hasSection(Section))
        c.fail(QStringLiteral("the section [Server] is missing"));

    const QString address = c.m_ini.value(Section, QStringLiteral("Address"), QStringLiteral("Any"));
    // "Any" in any case listens on all addresses; anything else must be an IPv4 or IPv6 literal,
    // so a host name raises.
    if (address.compare(QLatin1String("Any"), Qt::CaseInsensitive) == 0)
        c.m_address = QHostAddress(QHostAddress::Any);
    else if (!c.m_address.setAddress(address))
        c.fail(QStringLiteral("Address in [Server] is not an IP address: \"%1\"").arg(address));
    c.m_port = quint16(c.number(QStringLiteral("Port"), 211, 0, 65535));

    // Relative paths are taken from the configuration's folder: /etc/t/d.ini with
    // LogFile=logs/a.log gives /etc/t/logs/a.log; empty and absolute values are kept as they are.
    const QString base = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    auto path = [&](const QString &key) {
        const QString value = c.m_ini.value(Section, key);
        return value.isEmpty() || QFileInfo(value).isAbsolute() ? value : base + value;
    };
    c.m_logFile = path(QStringLiteral("LogFile"));
    // Widened to qint64 before multiplying: the upper bound 100000 MB is 104857600000 bytes,
    // beyond int.
    c.m_logMaxBytes = qint64(c.number(QStringLiteral("LogMaxMB"), 10, 1, 100'000)) * 1024 * 1024;
    c.m_logFiles = c.number(QStringLiteral("LogFiles"), 5, 1, 100);

    ServerOptions &o = c.m_options;
    // The fallbacks are ServerOptions' own initial values, so an absent key leaves them unchanged.
    o.maxSessions = c.number(QStringLiteral("MaxSessions"), o.maxSessions, 1, 10'000);
    o.maxSessionsPerAddress = c.number(QStringLiteral("MaxSessionsPerAddress"), o.maxSessionsPerAddress, 1, 10'000);
    o.maxPendingLogins = c.number(QStringLiteral("MaxPendingLogins"), o.maxPendingLogins, 1, 10'000);
    o.maxPendingLoginsPerAddress =
            c.number(QStringLiteral("MaxPendingLoginsPerAddress"), o.maxPendingLoginsPerAddress, 1, 10'000);
    o.maxFrameSize = qint64(c.number(QStringLiteral("MaxFrameMB"), 64, 1, 1024)) * 1024 * 1024;
    o.maxQueuedBytes = qint64(c.number(QStringLiteral("MaxQueuedMB"), 4, 1, 1024)) * 1024 * 1024;
    o.maxObjects = c.number(QStringLiteral("MaxObjects"), o.maxObjects, 1, 1'000'000);
    // Seconds become milliseconds; the largest IdleTimeout, 604800 s, gives 604800000 ms, within
    // int. IdleTimeout alone may be 0.
    o.handshakeTimeoutMs = c.number(QStringLiteral("HandshakeTimeout"), 10, 1, 3600) * 1000;
    o.readTimeoutMs = c.number(QStringLiteral("ReadTimeout"), 30, 1, 3600) * 1000;
    o.idleTimeoutMs = c.number(QStringLiteral("IdleTimeout"), 4 * 3600, 0, 7 * 24 * 3600) * 1000;
    c.m_shutdownGraceMs = c.number(QStringLiteral("ShutdownGrace"), 30, 0, 3600) * 1000;
    // The lifetime is passed in seconds: the default 12 hours gives 43200, the maximum 720 hours
    // 2592000.
    o.tickets = std::make_shared<TicketStore>(qint64(c.number(QStringLiteral("TicketLifetime"), 12, 1, 24 * 30)) * 3600);
    // Split on commas with empty pieces skipped, then trimmed: "A, B,," yields A and B.
    for (const QString &id : c.m_ini.value(Section, QStringLiteral("ProgramIds")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        o.allowedProgIds.append(id.trimmed());

    c.m_certificateFile = path(QStringLiteral("Certificate"));
    c.m_keyFile = path(QStringLiteral("PrivateKey"));
    // Exactly one of the two set raises; neither set means no TLS from files.
    if (c.m_certificateFile.isEmpty() != c.m_keyFile.isEmpty())
        c.fail(QStringLiteral("TLS needs both Certificate and PrivateKey in [Server]"));
    // Read even without a certificate, so a malformed value raises in any case.
    const bool create = c.flag(QStringLiteral("CreateCertificate"));
    if (!c.m_certificateFile.isEmpty()) {
        // Made by createCertificate() when the daemon starts, not on reading.
        if (create && !QFileInfo::exists(c.m_certificateFile) && !QFileInfo::exists(c.m_keyFile)) {
            c.m_certificatePending = true;
            // Set ahead of the actual certificate so the plain-text check below accepts the
            // pending pair.
            o.useTls = true;
        } else {
            c.loadTls(c.m_certificateFile, c.m_keyFile);
        }
    }
    o.allowPlainText = c.flag(QStringLiteral("AllowPlainText"));
    // Without TLS or AllowPlainText only a loopback address passes; Any is not loopback, so it
    // raises.
    if (!o.useTls && !o.allowPlainText && !c.m_address.isLoopback())
        c.fail(QStringLiteral("listening on %1 without TLS would send passwords readable over the network: set "
                              "Certificate and PrivateKey (CreateCertificate=true makes them), listen on 127.0.0.1, "
                              "or set AllowPlainText=true in [Server]")
                       .arg(address));
    return c;
}

QString DaemonConfig::createCertificate()
{
    // Nothing pending gives an empty string, so calling this on every start is harmless.
    if (!m_certificatePending)
        return {};
    if (!QSslSocket::supportsSsl())
        fail(QStringLiteral("a certificate is to be made but TLS is not available on this machine"));
    // Made in a private folder and moved in place, so that the key is never
    // readable by others, not even for a moment.
    QTemporaryDir work(QFileInfo(m_keyFile).absolutePath() + QStringLiteral("/.certificate-XXXXXX"));
    if (!work.isValid())
        fail(QStringLiteral("cannot make a certificate beside %1: %2").arg(m_keyFile, work.errorString()));
    // The working folder is made owner-only before openssl writes the key into it.
    QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString host = QHostInfo::localHostName();
    const QString key = work.filePath(QStringLiteral("key.pem"));
    const QString certificate = work.filePath(QStringLiteral("certificate.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // Asks openssl on the PATH for a self-signed P-256 EC certificate valid 3650 days, with an
    // unencrypted key (-nodes), CN set to the host name and alternative names for the host,
    // localhost and 127.0.0.1. Merged channels put openssl's error text into readAll() for the
    // message below.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=%1").arg(host), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:%1,DNS:localhost,IP:127.0.0.1").arg(host),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    // Waits up to 60 s; a process that did not start, crashed or exited non-zero raises, quoting
    // Qt's error when it never started and openssl's output otherwise.
    if (!openssl.waitForFinished(60'000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        fail(QStringLiteral("openssl could not make a certificate: %1")
                     .arg(openssl.error() == QProcess::FailedToStart ? openssl.errorString()
                                                                     : QString::fromLocal8Bit(openssl.readAll()).trimmed()));
    QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The key moves first, then the certificate; the temporary folder and whatever is left in it
    // go when `work` is destroyed.
    if (!QFile::rename(key, m_keyFile) || !QFile::rename(certificate, m_certificateFile))
        fail(QStringLiteral("cannot move the new certificate to %1").arg(m_certificateFile));
    // Cleared before loading so a second call returns empty.
    m_certificatePending = false;
    loadTls(m_certificateFile, m_keyFile);
    // SHA-256 of the loaded certificate as colon-separated hex, for comparing with the copy given
    // to workstations.
    const QByteArray fingerprint = m_options.tls.localCertificate().digest(QCryptographicHash::Sha256).toHex(':');
    return QStringLiteral("made a self-signed certificate %1 (SHA-256 %2) and its key %3; give the workstations a copy "
                          "of the certificate")
            .arg(m_certificateFile, QString::fromLatin1(fingerprint), m_keyFile);
}

void DaemonConfig::loadTls(const QString &certificateFile, const QString &keyFile)
{
    if (!QSslSocket::supportsSsl())
        fail(QStringLiteral("a certificate is configured but TLS is not available on this machine"));
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    if (chain.isEmpty())
        fail(QStringLiteral("no PEM certificate in %1").arg(certificateFile));
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the private key %1").arg(keyFile));
    const QByteArray pem = file.readAll();
    // RSA is tried first, then EC; an encrypted key parses as neither without a passphrase and so
    // raises.
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        fail(QStringLiteral("%1 holds no unencrypted RSA or EC private key in PEM form").arg(keyFile));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // The server does not ask clients for certificates.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_options.tls = tls;
    m_options.useTls = true;
}

} // namespace tessaro::transport
