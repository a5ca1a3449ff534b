/*
 * Runs the application server as a child process for tests. The constructor writes a config file
 * into the folder. start() launches the binary with that file and polls the log until a "listening
 * on … port N" line appears, then takes the port from it. log() rereads the whole log file on each
 * call, so start(), its error texts and the tests all see what the daemon has written so far.
 * terminate() asks the daemon to stop and reports its exit code, while kill() and the destructor
 * end it by force.
 */
#include "DaemonProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <sys/resource.h>

namespace tessaro::server::test {

DaemonProcess::DaemonProcess(const QString &folder, const QString &storageSection, const QString &serverLines)
    : m_folder(folder)
    , m_config(QDir(folder).filePath(QStringLiteral("appserver.conf")))
{
    QFile file(m_config);
    // The storage lines fill %1 and the extra server lines fill %2. Port=0 leaves the port to the
    // daemon, which is why start() reads the port back from the log.
    if (file.open(QIODevice::WriteOnly))
        file.write(QStringLiteral("[Server]\nAddress=127.0.0.1\nPort=0\nLogFile=appserver.log\nShutdownGrace=5\n%2\n\n"
                                  "[Storage]\n%1\n")
                       .arg(storageSection, serverLines)
                       .toUtf8());
}

DaemonProcess::~DaemonProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

bool DaemonProcess::start()
{
    m_process.setProgram(QStringLiteral(TESSARO_APPSERVER_BIN));
    m_process.setArguments({QStringLiteral("--config"), m_config});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The modifier runs in the child before the server binary is executed, so only the daemon gets
    // the limit, with soft and hard both set to `handles`. A limit of 0 leaves the inherited limit
    // in place.
    if (m_fileLimit > 0) {
        const rlim_t handles = rlim_t(m_fileLimit);
        m_process.setChildProcessModifier([handles] {
            const rlimit limit { handles, handles };
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    m_process.start();
    if (!m_process.waitForStarted(10'000)) {
        m_error = m_process.errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on \\S+ port (\\d+)"));
    const QDeadlineTimer deadline(20'000);
    // Each pass rereads the log. waitForFinished(50) both paces the loop and catches a daemon that
    // exited before listening, so an early failure returns at once with its log instead of after
    // 20 s.
    while (!deadline.hasExpired()) {
        const auto match = listening.match(log());
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
        if (m_process.waitForFinished(50)) {
            m_error = QStringLiteral("the daemon ended with %1: %2").arg(m_process.exitCode()).arg(log());
            return false;
        }
    }
    m_error = QStringLiteral("the daemon did not listen within 20 s: %1").arg(log());
    return false;
}

QString DaemonProcess::log() const
{
    QFile file(QDir(m_folder).filePath(QStringLiteral("appserver.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int DaemonProcess::terminate()
{
    m_process.terminate();
    if (!m_process.waitForFinished(15'000))
        return -1;
    // A crash or a death by signal also gives -1, so only a normal exit reports its own code.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void DaemonProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(10'000);
}

} // namespace tessaro::server::test
