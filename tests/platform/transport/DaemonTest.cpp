/*
 * Checks how the daemon's configuration is loaded, how the daemon stops on SIGTERM, and how its
 * log limits repeated lines and rotates its file. writeConfig puts a config file into a temporary
 * directory, and loadError turns a load failure into its message text so that each case is a
 * single string comparison. The SIGTERM test runs a client on a thread of its own against a daemon
 * in this process. It signals the whole process while a call is running, then reads the log once
 * the DaemonLog has been destroyed. The log tests write through the static DaemonLog::write while
 * an instance is alive, and inspect the files after its scope ends.
 */
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/DaemonLog.h"
#include "transport/TransportDaemon.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace tessaro;
using namespace tessaro::transport;
using namespace tessaro::transport::test;

namespace {

// Writes appserver.conf into dir with `server` placed as-is under [Server], so it may hold several
// newline-separated entries, and a fixed [Storage] Folder=data. Returns the file's path, which
// stays valid only while dir lives.
QString writeConfig(const QTemporaryDir &dir, const QByteArray &server)
{
    const QString name = dir.filePath(QStringLiteral("appserver.conf"));
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    file.write("[Server]\n" + server + "\n[Storage]\nFolder=data\n");
    return name;
}

// Returns the message of the Exception thrown by DaemonConfig::load, or "<loaded>" when loading
// succeeds. The temporary directory and its file are removed on return.
QString loadError(const QByteArray &server)
{
    QTemporaryDir dir;
    try {
        DaemonConfig::load(writeConfig(dir, server));
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<loaded>");
}

} // namespace

TEST(DaemonConfig, ReadsTheServerSection)
{
    QTemporaryDir dir;
    // Every key is given a value that differs from the others, so each accessor below can only
    // pass by reading its own key.
    const DaemonConfig config = DaemonConfig::load(writeConfig(
            dir, "Address=127.0.0.1\nPort=2110\nLogFile=appserver.log\nMaxFrameMB=2\nIdleTimeout=0\n"
                 "ProgramIds=QSRV01S.Class1, PickWinS.Class1\nMaxSessionsPerAddress=7\nMaxPendingLogins=9\n"
                 "MaxPendingLoginsPerAddress=3\nMaxQueuedMB=5\nMaxObjects=11\nLogMaxMB=3\nLogFiles=2\n"));
    EXPECT_EQ(config.address(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(config.port(), 2110);
    // A relative LogFile comes back joined to the directory of the configuration file.
    EXPECT_EQ(config.logFile(), dir.filePath(QStringLiteral("appserver.log")));
    // Sizes are given in MiB and stored in bytes: MaxFrameMB=2 gives 2 * 1024 * 1024 = 2097152.
    // MaxQueuedMB and LogMaxMB below are converted the same way.
    EXPECT_EQ(config.options().maxFrameSize, 2 * 1024 * 1024);
    EXPECT_EQ(config.options().idleTimeoutMs, 0);
    // The list is split at commas, and the space after "QSRV01S.Class1," is trimmed from the
    // second entry.
    EXPECT_EQ(config.options().allowedProgIds, (QStringList{QStringLiteral("QSRV01S.Class1"), QStringLiteral("PickWinS.Class1")}));
    EXPECT_FALSE(config.options().useTls);
    // A loopback address needs no AllowPlainText, so the flag stays false here.
    EXPECT_FALSE(config.options().allowPlainText);
    EXPECT_EQ(config.options().maxSessionsPerAddress, 7);
    EXPECT_EQ(config.options().maxPendingLogins, 9);
    EXPECT_EQ(config.options().maxPendingLoginsPerAddress, 3);
    EXPECT_EQ(config.options().maxQueuedBytes, 5 * 1024 * 1024);
    EXPECT_EQ(config.options().maxObjects, 11);
    EXPECT_EQ(config.logMaxBytes(), 3 * 1024 * 1024);
    EXPECT_EQ(config.logFiles(), 2);
    // Sections other than [Server] stay readable through ini().
    EXPECT_EQ(config.ini().value(QStringLiteral("Storage"), QStringLiteral("Folder")), QStringLiteral("data"));
}

TEST(DaemonConfig, BadEntriesAreNamed)
{
    // Each case holds a name that is printed on failure, the [Server] lines, and a substring the
    // error must contain, so messages may carry more text than is checked.
    const struct {
        const char *name;
        QByteArray server;
        const char *error;
    } cases[] = {
            {"portText", "Port=abc", "Port in [Server] must be a number from 0 to 65535, not \"abc\""},
            {"portRange", "Port=70000", "Port in [Server] must be a number"},
            {"address", "Address=server.example", "Address in [Server] is not an IP address"},
            {"halfTls", "Certificate=server.crt", "TLS needs both Certificate and PrivateKey"},
            {"timeout", "ReadTimeout=0", "ReadTimeout in [Server]"},
            {"plainOnAny", "Address=Any", "listening on Any without TLS"},
            {"plainOnLan", "Address=192.168.1.20", "listening on 192.168.1.20 without TLS"},
            {"missingCertificate", "Certificate=none.crt\nPrivateKey=none.key", "no PEM certificate"},
            {"badFlag", "Address=127.0.0.1\nAllowPlainText=maybe", "AllowPlainText in [Server] must be true or false"},
    };
    for (const auto &c : cases) {
        const QString error = loadError(c.server);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.name << ": " << error.toStdString();
    }
    // Plain text is for the loopback address, or by explicit choice.
    EXPECT_EQ(loadError("Address=127.0.0.1"), QStringLiteral("<loaded>"));
    EXPECT_EQ(loadError("Address=::1"), QStringLiteral("<loaded>"));
    EXPECT_EQ(loadError("Address=Any\nAllowPlainText=true"), QStringLiteral("<loaded>"));
    // A missing file is an error, not an empty configuration.
    EXPECT_THROW(DaemonConfig::load(QStringLiteral("/nonexistent/appserver.conf")), Exception);
}

// SIGTERM while a request runs: the request is answered, then the daemon
// stops; the log tells what happened and holds no password.
TEST(Daemon, StopsOnSigtermAfterTheRequestInHand)
{
    QTemporaryDir dir;
    // Port=0 lets the system pick a free port, which is read back through serverPort().
    const DaemonConfig config = DaemonConfig::load(
            writeConfig(dir, "Address=127.0.0.1\nPort=0\nLogFile=appserver.log\nShutdownGrace=20\n"));
    // Kept in a unique_ptr so that its lifetime can end before the file is read below.
    auto log = std::make_unique<DaemonLog>(config.logFile());
    ServerOptions options = config.options();
    // The loaded options are kept except for the authenticator, which is replaced by
    // FakeAuthenticator for the test credentials.
    options.authenticator = std::make_shared<FakeAuthenticator>();
    registerTestObject();
    TransportDaemon daemon(config, options);
    daemon.start();
    // Created before the signal is sent, so the single emission of stopped is caught.
    QSignalSpy stopped(&daemon, &TransportDaemon::stopped);

    // A baseline, so that the wait below reacts to this test's Sleep call and not to earlier ones.
    const int sleepersBefore = TestObject::sleepers;
    Variant answered;
    QString afterStop;
    // The client runs on its own thread because the main thread has to spin the event loop in
    // qWaitFor and stopped.wait for the daemon to do its work.
    std::thread client([&] {
        const auto connection = ClientConnection::open(QStringLiteral("127.0.0.1"), daemon.serverPort(),
                                                       Credentials{QStringLiteral("C1"), QStringLiteral("KL"),
                                                                   QStringLiteral("secret"), {}});
        const AutomationRef object = connection->createObject(TestProgId);
        // A 500 ms call that is still running when SIGTERM arrives; its answer of true must still
        // come back.
        answered = object->call(QStringLiteral("Sleep"), 500);
        // The second call comes after the stop, so it must throw; a non-empty message proves it
        // was not answered.
        try {
            object->call(QStringLiteral("Echo"), 1);
        } catch (const Exception &e) {
            afterStop = e.message();
        }
    });
    // The signal is sent only once the server is inside Sleep, so a request really is in hand.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TestObject::sleepers > sleepersBefore; }, 5000));
    ::kill(::getpid(), SIGTERM);
    EXPECT_TRUE(stopped.wait(10'000));
    client.join();
    EXPECT_EQ(answered, Variant(true));
    EXPECT_FALSE(afterStop.isEmpty());
    // No session survives the stop.
    EXPECT_EQ(daemon.sessionCount(), 0);
    // The log's lifetime ends before its file is opened and read.
    log.reset();

    QFile file(config.logFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("logged in as user KL of company C1")) << text.constData();
    EXPECT_TRUE(text.contains("signal 15 received: stopping")) << text.constData();
    // The password sent in the credentials must never reach the log.
    EXPECT_FALSE(text.contains("secret"));
    // The log file must be readable by neither its group nor others.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST(Daemon, RunReportsAStartFailure)
{
    QTemporaryDir dir;
    const QString config = writeConfig(dir, "Port=99999\n");
    // Port=99999 is outside 0..65535, so loading fails; run reports this as exit code 1 instead of
    // throwing.
    EXPECT_EQ(TransportDaemon::run(config, {}), 1);
}

// One client failing over and over must not fill the disk: lines that
// differ only in numbers are written a few times a minute, with a count of
// what was left out; the file itself is rotated at its size limit.
TEST(DaemonLog, RepeatedLinesAreRateLimited)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("appserver.log"));
    {
        DaemonLog log(name);
        // The 500 lines differ only in the session number and the port, so they count as a single
        // kind.
        for (int i = 0; i < 500; ++i)
            DaemonLog::write(QtWarningMsg, "tessaro.transport",
                             QStringLiteral("session %1 (10.0.0.9:%2) refused: bad frame").arg(i).arg(40000 + i));
        DaemonLog::write(QtWarningMsg, "tessaro.transport", QStringLiteral("another kind of line"));
        // Another client's lines are its own kind.
        DaemonLog::write(QtWarningMsg, "tessaro.transport",
                         QStringLiteral("session 9999 (10.0.0.19:50000) refused: bad frame"));
    }
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int refused = 0;
    // The "left out" summary line also quotes the refused text, so it is excluded from the count.
    for (const QByteArray &line : lines)
        refused += line.contains("refused: bad frame") && !line.contains("left out");
    EXPECT_EQ(refused, DaemonLog::BurstLines + 1);
    const QByteArray all = lines.join('\n');
    EXPECT_TRUE(all.contains("another kind of line"));
    EXPECT_TRUE(all.contains("(10.0.0.19:50000) refused"));
    // Every line of the first kind past the burst, 500 - BurstLines of them, is reported as left
    // out.
    EXPECT_TRUE(all.contains(QByteArray::number(500 - DaemonLog::BurstLines) + " more lines like")) << all.constData();
}

TEST(DaemonLog, TheFileIsRotatedAtItsSize)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("appserver.log"));
    {
        // Each file may hold 2000 bytes, and 2 older files are kept beside the current one.
        DaemonLog log(name, 2000, 2);
        // Lines of distinct kinds, so that none is held back.
        for (int i = 0; i < 200; ++i) {
            // Builds i + 1 in base 26 with the low digit first, using letters only: i = 0 gives
            // "b", and i = 26 gives n = 27, which is "bb". Lines that differ only in numbers would
            // count as one kind and be held back.
            QString word;
            for (int n = i + 1; n > 0; n /= 26)
                word += QChar(u'a' + n % 26);
            DaemonLog::write(QtInfoMsg, "tessaro.transport", QStringLiteral("line %1").arg(word));
        }
    }
    // The current file and the .1 and .2 files must all exist, each below 2200 bytes, which leaves
    // room for one line past the 2000-byte limit, and each closed to group and others.
    for (const QString &suffix : {QString(), QStringLiteral(".1"), QStringLiteral(".2")}) {
        const QFileInfo info(name + suffix);
        EXPECT_TRUE(info.exists()) << suffix.toStdString();
        EXPECT_LT(info.size(), 2200) << suffix.toStdString();
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions())
                << suffix.toStdString();
    }
    // Only 2 older files are kept, so no .3 appears.
    EXPECT_FALSE(QFileInfo::exists(name + QStringLiteral(".3")));
}
