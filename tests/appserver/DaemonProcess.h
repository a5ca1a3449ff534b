#pragma once

#include <QProcess>
#include <QString>

namespace tessaro::server::test {

// tessaro-appserver --config as a child process on a loopback port, with
// the [Storage] section given; the port is read from its log.
class DaemonProcess
{
public:
    // `serverLines` go into [Server] after the address, port and log.
    DaemonProcess(const QString &folder, const QString &storageSection, const QString &serverLines = QString());
    ~DaemonProcess();

    // The daemon may hold at most `handles` files open (RLIMIT_NOFILE); set
    // before start().
    void setFileLimit(int handles) { m_fileLimit = handles; }
    // False with the reason in error() when it did not come up within 20 s.
    bool start();
    quint16 port() const { return m_port; }
    QString log() const;
    QString error() const { return m_error; }
    // SIGTERM and wait; the exit code, -1 when it did not stop in time.
    int terminate();
    void kill();

private:
    QString m_folder;
    QString m_config;
    QProcess m_process;
    quint16 m_port = 0;
    int m_fileLimit = 0;
    QString m_error;
};

} // namespace tessaro::server::test
