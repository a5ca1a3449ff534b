#include "DaemonConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace tessaro::transport {

namespace {
const QString Section = QStringLiteral("Server");
}

void DaemonConfig::fail(const QString &message) const
{
    throw Exception(QStringLiteral("%1: %2").arg(m_fileName, message));
}

int DaemonConfig::number(const QString &key, int fallback, int min, int max) const
{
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

DaemonConfig DaemonConfig::load(const QString &fileName)
{
    DaemonConfig c;
    c.m_fileName = fileName;
    if (!c.m_ini.load(fileName))
        c.fail(QStringLiteral("cannot read the configuration file"));
    if (!c.m_ini.hasSection(Section))
        c.fail(QStringLiteral("the section [Server] is missing"));

    const QString address = c.m_ini.value(Section, QStringLiteral("Address"), QStringLiteral("Any"));
    if (address.compare(QLatin1String("Any"), Qt::CaseInsensitive) == 0)
        c.m_address = QHostAddress(QHostAddress::Any);
    else if (!c.m_address.setAddress(address))
        c.fail(QStringLiteral("Address in [Server] is not an IP address: \"%1\"").arg(address));
    c.m_port = quint16(c.number(QStringLiteral("Port"), 211, 0, 65535));

    const QString base = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    auto path = [&](const QString &key) {
        const QString value = c.m_ini.value(Section, key);
        return value.isEmpty() || QFileInfo(value).isAbsolute() ? value : base + value;
    };
    c.m_logFile = path(QStringLiteral("LogFile"));

    ServerOptions &o = c.m_options;
    o.maxSessions = c.number(QStringLiteral("MaxSessions"), o.maxSessions, 1, 10'000);
    o.maxFrameSize = qint64(c.number(QStringLiteral("MaxFrameMB"), 64, 1, 1024)) * 1024 * 1024;
    o.handshakeTimeoutMs = c.number(QStringLiteral("HandshakeTimeout"), 15, 1, 3600) * 1000;
    o.readTimeoutMs = c.number(QStringLiteral("ReadTimeout"), 30, 1, 3600) * 1000;
    o.idleTimeoutMs = c.number(QStringLiteral("IdleTimeout"), 4 * 3600, 0, 7 * 24 * 3600) * 1000;
    c.m_shutdownGraceMs = c.number(QStringLiteral("ShutdownGrace"), 30, 0, 3600) * 1000;
    o.tickets = std::make_shared<TicketStore>(qint64(c.number(QStringLiteral("TicketLifetime"), 12, 1, 24 * 30)) * 3600);
    for (const QString &id : c.m_ini.value(Section, QStringLiteral("ProgramIds")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        o.allowedProgIds.append(id.trimmed());

    const QString certificate = path(QStringLiteral("Certificate"));
    const QString key = path(QStringLiteral("PrivateKey"));
    if (certificate.isEmpty() != key.isEmpty())
        c.fail(QStringLiteral("TLS needs both Certificate and PrivateKey in [Server]"));
    if (!certificate.isEmpty())
        c.loadTls(certificate, key);
    return c;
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
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        fail(QStringLiteral("%1 holds no unencrypted RSA or EC private key in PEM form").arg(keyFile));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_options.tls = tls;
    m_options.useTls = true;
}

} // namespace tessaro::transport
