// Hostile clients against a real daemon, on each storage, while a
// well-behaved workstation keeps logging in and asking: every one of its
// calls is answered, and each hostile client is stopped for its own fault,
// a runaway query and an object flood with the catalogue's words.
#include "DaemonProcess.h"
#include "ServerFixture.h"
#include "storage/PostgresDriver.h"
#include "support/QtPrinters.h"
#include "support/RawFrames.h"

#include "core/Exception.h"
#include "transport/ClientConnection.h"
#include "transport/Frame.h"
#include "transport/Protocol.h"
#include "transport/VariantCbor.h"

#include <QCborArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <atomic>
#include <iterator>
#include <thread>

namespace tessaro::server::test {

namespace proto = transport::proto;
using transport::test::connectFrom;
using transport::test::frameOf;
using transport::test::readAnswer;

namespace {

// Runs a real daemon process against the storage backends and checks that it holds its limits and
// survives hostile clients. Raw sockets from distinct loopback addresses speak the frame protocol
// by hand through hello, create and simpleSql, while logIn opens a full ClientConnection as a
// workstation would. Threads record their outcomes in Notes under a mutex, and each test compares
// those lines with the expected ones once every thread has joined. Each test starts a
// DaemonProcess from a temporary config folder and a [Storage] section built by storageSection,
// and ends by requiring terminate to return 0.
const QString Company = QStringLiteral("OWJnez49");
const QString Services = QStringLiteral("Tessaro.Services");

QCborMap hello()
{
    // Login request for the KL test user with the protocol version; loggedIn sends it unchanged,
    // and the guessers send it with the password replaced.
    return QCborMap { { proto::Op, proto::OpHello }, { proto::VersionKey, proto::Version }, { proto::Company, Company },
        { proto::User, QStringLiteral("KL") }, { proto::Password, QStringLiteral("kl-test") } };
}

QCborMap create(const QString &progId)
{
    // Request to make a server object by progId; simpleSql relies on the first one made in a
    // session being object 1.
    return QCborMap { { proto::Op, proto::OpCreate }, { proto::ProgId, progId } };
}

// GETCOUNTER "SimpleSql" on object 1, the services object made first.
QCborMap simpleSql(const QString &sql)
{
    // The call's arguments: the method name, then a list holding the SQL, an empty string, the
    // company and "N", then a list holding the company twice, encoded with no extra context.
    const VariantList args { QStringLiteral("SimpleSql"),
        Variant::fromList({ sql, QString(), Company, QStringLiteral("N") }), Variant::fromList({ Company, Company }) };
    return QCborMap { { proto::Op, proto::OpInvoke }, { proto::Object, 1 },
        { proto::Member, QStringLiteral("GETCOUNTER") }, { proto::Args, transport::encodeList(args, nullptr) } };
}

// A raw client from `source`, logged in, with the services object 1.
std::unique_ptr<QTcpSocket> loggedIn(const QString &source, quint16 port)
{
    // Returns nullptr if any step fails: the connect, a hello that is not Ok, or a create that is
    // not Ok; callers report nullptr as "could not log in".
    auto socket = std::make_unique<QTcpSocket>();
    if (!connectFrom(*socket, source, port, 10'000))
        return nullptr;
    socket->write(frameOf(hello()));
    // Each answer is waited for up to 15 s, so a stalled daemon fails the login instead of hanging
    // the thread.
    if (!readAnswer(*socket, 15'000).value(proto::Ok).toBool())
        return nullptr;
    socket->write(frameOf(create(Services)));
    if (!readAnswer(*socket, 15'000).value(proto::Ok).toBool())
        return nullptr;
    return socket;
}

std::shared_ptr<transport::ClientConnection> logIn(quint16 port)
{
    transport::ClientOptions options;
    // A minute per call is far above the 2 s statement limit, so a workstation call fails only on
    // a real error or a long stall, not on slowness caused by the attackers.
    options.callTimeoutMs = 60'000;
    options.connectTimeoutMs = 30'000;
    return transport::ClientConnection::open(QStringLiteral("127.0.0.1"), port,
        transport::Credentials { Company, QStringLiteral("KL"), QStringLiteral("kl-test"), {} }, options);
}

// Shared by several threads; add takes the mutex so concurrent appends do not race, and lines is
// read only after every writer has joined.
struct Notes {
    QMutex mutex;
    QStringList lines;
    void add(const QString &line)
    {
        QMutexLocker lock(&mutex);
        lines.append(line);
    }
};

// A recursive query with no stop condition; followed by SELECT COUNT(*) FROM r it never finishes
// on its own, so only the statement limit or the client leaving can end it.
const QString Recursive = QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) ");

} // namespace

using HostileDaemonTest = DriverFixture;

// The daemon's [Storage] section for the fixture's data.
QString storageSection(Backend backend, Storage &storage, const QString &folder)
{
    // On PostgreSQL the settings come from the fixture's own driver; the dynamic_cast throws
    // std::bad_cast if that driver is not a PostgresDriver.
    if (backend == Backend::Postgres) {
        const PostgresSettings s = dynamic_cast<PostgresDriver &>(storage.driver()).settings();
        // The chained arg calls fill the placeholders in order: host into %1, the numeric port
        // into %2, and the two-string overload puts database into %3 and user into %4.
        return QStringLiteral("Driver=postgres\nHost=%1\nPort=%2\nDatabase=%3\nUser=%4")
            .arg(s.host)
            .arg(s.port)
            .arg(s.database, s.user);
    }
    return QStringLiteral("Driver=sqlite\nFolder=%1").arg(folder);
}

TEST_P(HostileDaemonTest, AWellBehavedClientKeepsGettingAnswers)
{
    QTemporaryDir configFolder;
    QString storage = storageSection(GetParam(), *m_storage, GetParam() == Backend::Postgres ? QString() : folder());
    // Limits of 20 objects per session, 2 s per statement, 1 MB per value and 2 MB per result; the
    // expected messages at the end quote these same numbers.
    storage += QStringLiteral("\n\n[Limits]\nObjectsPerSession=20\nStatementSeconds=2\nMaxValueMB=1\nMaxResultMB=2\n");
    // Short handshake and read timeouts of 2 s let the idle and slow attackers be cut off well
    // within the 6 s run.
    DaemonProcess daemon(configFolder.path(), storage,
        QStringLiteral("HandshakeTimeout=2\nReadTimeout=2\nMaxQueuedMB=1\nMaxPendingLoginsPerAddress=8"));
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    const quint16 port = daemon.port();
    // Set after 6 s; every looping thread checks it, so no thread outlives the test body.
    std::atomic<bool> stop { false };

    // The workstation: a fresh login, the services, five reads; again and again.
    Notes good;
    std::atomic<int> rounds { 0 };
    // Each round logs in afresh and runs five counts. Any exception or wrong count lands in good,
    // which must stay empty, and rounds must pass zero.
    std::thread workstation([&] {
        while (!stop) {
            try {
                const auto connection = logIn(port);
                const AutomationRef services = connection->createObject(Services);
                for (int i = 0; i < 5; ++i) {
                    const Variant rows = services->call(QStringLiteral("GETCOUNTER"), QStringLiteral("SimpleSql"),
                        Variant::fromList({ QStringLiteral("SELECT COUNT(*) FROM $$CNDTA"), QString(), Company,
                            QStringLiteral("N") }),
                        Variant::fromList({ Company, Company }));
                    // "45" is the count the test expects from the fixture's data; any other value
                    // is logged with the whole answer.
                    if (rows.at(0).at(0).toString() != QLatin1String("45"))
                        good.add(QStringLiteral("wrong answer %1").arg(rows.debugString()));
                }
                ++rounds;
            } catch (const Exception &e) {
                good.add(e.message());
            }
        }
    });

    // Each attacker adds exactly one line, so the sorted lines can be compared with a fixed list.
    Notes bad;
    std::vector<std::thread> attackers;
    // Announces 64 MiB before logging in, again and again.
    attackers.emplace_back([&] {
        int refused = 0;
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 40 && !stop; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            if (!connectFrom(*socket, QStringLiteral("127.0.0.2"), port, 10'000))
                continue;
            QByteArray header(4, Qt::Uninitialized);
            // A big-endian length header announcing 64 MiB (64 << 20 = 67108864 bytes) followed by
            // only 4000 bytes, so the daemon must refuse the frame from its header alone, before
            // any login.
            qToBigEndian(quint32(64u << 20), header.data());
            socket->write(header + QByteArray(4000, 'x'));
            socket->flush();
            // Adds 1 for each answer whose error mentions the limit; the bool result is printed as
            // 1 or 0, as the expected lines show.
            refused += readAnswer(*socket, 3000)
                           .value(proto::Error)
                           .toString()
                           .contains(QLatin1String("exceeds the limit"));
            // Sockets are kept open until the thread ends, so the daemon faces every connection at
            // once.
            held.push_back(std::move(socket));
        }
        bad.add(QStringLiteral("flood refused %1").arg(refused > 0));
    });
    // Opens sockets and says nothing; the first is told it took too long.
    attackers.emplace_back([&] {
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 100 && !stop; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            if (connectFrom(*socket, QStringLiteral("127.0.0.3"), port, 10'000))
                held.push_back(std::move(socket));
        }
        const bool timedOut = !held.empty()
            && readAnswer(*held.front(), 20'000).value(proto::Error).toString().contains(QLatin1String("Timed out"));
        bad.add(QStringLiteral("idle sockets timed out %1").arg(timedOut));
    });
    // Logs in, then sends a request a byte every 100 ms.
    attackers.emplace_back([&] {
        const auto socket = loggedIn(QStringLiteral("127.0.0.4"), port);
        if (!socket)
            return bad.add(QStringLiteral("slow sender could not log in"));
        const QByteArray frame
            = frameOf(simpleSql(QStringLiteral("SELECT 1 AS x -- ") + QString(200, QLatin1Char('s'))));
        qsizetype sent = 0;
        // The loop ends when the whole frame is sent, when the daemon drops the connection, or
        // when stop is set; "cut off" means the frame was not finished.
        while (sent < frame.size() && socket->state() == QAbstractSocket::ConnectedState && !stop) {
            socket->write(frame.mid(sent++, 1));
            socket->flush();
            // Paces the bytes and lets the socket notice if the daemon has closed it.
            socket->waitForReadyRead(100);
        }
        bad.add(QStringLiteral("slow sender cut off %1").arg(sent < frame.size()));
    });
    // Asks for forty answers of about a megabyte each and reads none.
    attackers.emplace_back([&] {
        const auto socket = loggedIn(QStringLiteral("127.0.0.5"), port);
        if (!socket)
            return bad.add(QStringLiteral("unread answers could not log in"));
        // A 4 KiB read buffer keeps the client from draining the daemon's answers, so they pile up
        // on the daemon's side.
        socket->setReadBufferSize(4096);
        // 20000 rows, each with a 40-character string; the forty identical requests are written in
        // one go and never read.
        const QCborMap request
            = simpleSql(QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r "
                                       "WHERE x < 20000) SELECT x, '%1' AS t FROM r")
                            .arg(QString(40, QLatin1Char('u'))));
        QByteArray requests;
        for (int i = 0; i < 40; ++i)
            requests += frameOf(request);
        socket->write(requests);
        socket->flush();
        const QDeadlineTimer deadline(30'000);
        bool cutOff = false;
        // Polls the daemon's log every 200 ms for up to 30 s; the address and the cut-off message
        // are each looked for anywhere in the log, not on the same line.
        while (!cutOff && !deadline.hasExpired()) {
            QThread::msleep(200);
            cutOff = daemon.log().contains(QLatin1String("127.0.0.5"))
                && daemon.log().contains(QLatin1String("cut off: its answers were not read"));
        }
        bad.add(QStringLiteral("unread answers cut off %1").arg(cutOff));
    });
    // Makes objects without end, and is told so in the user's language.
    attackers.emplace_back([&] {
        const auto socket = loggedIn(QStringLiteral("127.0.0.6"), port);
        if (!socket)
            return bad.add(QStringLiteral("object flood could not log in"));
        // Starts at 1 because loggedIn already made a services object. Each Ok adds one, and the
        // loop stops at the first error text; with 20 objects per session the expected line is
        // "objects 20" followed by the refusal.
        int created = 1;
        QString refusal;
        for (int i = 0; i < 60 && refusal.isEmpty(); ++i) {
            socket->write(frameOf(create(Services)));
            const QCborMap answer = readAnswer(*socket, 15'000);
            created += answer.value(proto::Ok).toBool();
            refusal = answer.value(proto::Error).toString();
        }
        bad.add(QStringLiteral("objects %1: %2").arg(created).arg(refusal));
    });
    // A query without end, stopped at the limit with the catalogue's words.
    attackers.emplace_back([&] {
        try {
            const auto connection = logIn(port);
            const AutomationRef services = connection->createObject(Services);
            QElapsedTimer clock;
            clock.start();
            const QString message = [&] {
                try {
                    services->call(QStringLiteral("GETCOUNTER"), QStringLiteral("SimpleSql"),
                        Variant::fromList({ Recursive + QStringLiteral("SELECT COUNT(*) FROM r"), QString(), Company,
                            QStringLiteral("N") }),
                        Variant::fromList({ Company, Company }));
                    return QStringLiteral("<answered>");
                } catch (const Exception &e) {
                    return e.message();
                }
            }();
            bad.add(QStringLiteral("runaway: %1 (in time %2)").arg(message).arg(clock.elapsed() < 30'000));
        } catch (const Exception &e) {
            bad.add(QStringLiteral("runaway could not start: %1").arg(e.message()));
        }
    });

    // A plain query whose answer is refused, as `what: <message>`.
    const auto refusedQuery = [&](const QString &what, const QString &sql) {
        try {
            const auto connection = logIn(port);
            const AutomationRef services = connection->createObject(Services);
            try {
                services->call(QStringLiteral("GETCOUNTER"), QStringLiteral("SimpleSql"),
                    Variant::fromList({ sql, QString(), Company, QStringLiteral("N") }),
                    Variant::fromList({ Company, Company }));
                bad.add(what + QStringLiteral(": <answered>"));
            } catch (const Exception &e) {
                bad.add(what + QStringLiteral(": ") + e.message());
            }
        } catch (const Exception &e) {
            bad.add(what + QStringLiteral(" could not start: ") + e.message());
        }
    };

    // An answer past its limit: refused before the row further on that would
    // fail for a reason of its own is read.
    attackers.emplace_back([&] {
        // PostgreSQL builds the value with repeat, SQLite with zeroblob; the CASE expression
        // becomes the length argument of either.
        const QString value
            = GetParam() == Backend::Postgres ? QStringLiteral("repeat('x', %1)") : QStringLiteral("zeroblob(%1)");
        // Rows 1 to 10 carry 600000 bytes each and row 11 carries 2097152, which is over the 1 MB
        // value limit. Three rows total 1.8 MB and four total 2.4 MB, so the 2 MB result limit is
        // crossed at row 4. The expected result-size message shows the daemon stops there, before
        // row 11 is read.
        refusedQuery(QStringLiteral("oversized answer"),
            QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r "
                           "WHERE x < 11) SELECT x, %1 AS v FROM r")
                .arg(value.arg(QStringLiteral("CASE WHEN x <= 10 THEN 600000 ELSE 2097152 END"))));
    });

    // One row of sixty values, each under the value limit: refused before
    // the daemon holds the row (SQLite builds a row whole before handing it
    // over; PostgreSQL's rows are checked against the value limit).
    attackers.emplace_back([&] {
        QStringList columns;
        // Sixty columns of 900000 characters each: every value is under 1 MB, but the row holds
        // about 54 MB, far past the 2 MB result limit. The two backends report this with different
        // messages, as the expected list shows.
        for (int i = 0; i < 60; ++i)
            columns << QStringLiteral("%1 AS c%2")
                           .arg(GetParam() == Backend::Postgres ? QStringLiteral("repeat('x', 900000)")
                                                                : QStringLiteral("printf('%.*c', 900000, 'x')"))
                           .arg(i);
        refusedQuery(QStringLiteral("wide row"), QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")));
    });

    // The attack runs for 6 s of wall time. Threads then finish their current step, and some can
    // wait longer, such as the unread-answers poll of up to 30 s.
    QThread::msleep(6000);
    stop = true;
    for (std::thread &t : attackers)
        t.join();
    workstation.join();

    // No workstation call may have failed or returned a wrong count while the attackers ran.
    EXPECT_EQ(good.lines, QStringList());
    EXPECT_GT(rounds.load(), 0);
    // Threads finish in any order; sorting makes the comparison independent of that order, and the
    // expected list below is already in sorted order.
    bad.lines.sort();
    EXPECT_EQ(bad.lines,
        (QStringList { QStringLiteral("flood refused 1"), QStringLiteral("idle sockets timed out 1"),
            QStringLiteral("objects 20: 此连接已有 20 个服务器对象，请先释放一些!"),
            QStringLiteral("oversized answer: 查询结果超过 2 MB，请缩小查询条件!"),
            QStringLiteral("runaway: 查询超过 2 秒，已被中止! (in time 1)"), QStringLiteral("slow sender cut off 1"),
            QStringLiteral("unread answers cut off 1"),
            GetParam() == Backend::Postgres ? QStringLiteral("wide row: 查询的值超过 1 MB 的上限!")
                                            : QStringLiteral("wide row: 查询结果超过 2 MB，请缩小查询条件!") }));
    // The daemon is still whole.
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST_P(HostileDaemonTest, AStatementStopsWhenItsClientLeaves)
{
    QTemporaryDir configFolder;
    // A 600 s statement limit ensures that only the client's departure can end the never-ending
    // query.
    DaemonProcess daemon(configFolder.path(),
        storageSection(GetParam(), *m_storage, GetParam() == Backend::Postgres ? QString() : folder())
            + QStringLiteral("\n\n[Limits]\nStatementSeconds=600\n"));
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    {
        const auto socket = loggedIn(QStringLiteral("127.0.0.9"), daemon.port());
        ASSERT_TRUE(socket);
        // The query is sent raw and its answer never awaited; after 500 ms abort resets the
        // connection at once, so the daemon must stop a statement that is already running.
        socket->write(frameOf(simpleSql(Recursive + QStringLiteral("SELECT COUNT(*) FROM r"))));
        socket->flush();
        QThread::msleep(500);
        socket->abort();
    }
    const QDeadlineTimer deadline(60'000);
    // Polls the log every 100 ms for up to 60 s for the stop message naming the company.
    while (!deadline.hasExpired() && !daemon.log().contains(QLatin1String("client SQL on OWJnez49 stopped")))
        QThread::msleep(100);
    EXPECT_TRUE(daemon.log().contains(QLatin1String("client SQL on OWJnez49 stopped"))) << daemon.log().toStdString();
    EXPECT_EQ(daemon.terminate(), 0);
}

// Deactivating a user ends their sessions and tickets at once, whether
// they are busy or idle; other users work on.
TEST_P(HostileDaemonTest, ADeactivatedUserIsCutOffAtOnce)
{
    QTemporaryDir configFolder;
    DaemonProcess daemon(configFolder.path(),
        storageSection(GetParam(), *m_storage, GetParam() == Backend::Postgres ? QString() : folder()));
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    const auto sql = [](const AutomationRef &services) {
        return services->call(QStringLiteral("GETCOUNTER"), QStringLiteral("SimpleSql"),
            Variant::fromList(
                { QStringLiteral("SELECT COUNT(*) FROM $$CNDTA"), QString(), Company, QStringLiteral("N") }),
            Variant::fromList({ Company, Company }));
    };
    transport::ClientOptions options;
    options.callTimeoutMs = 30'000;
    // HR01 logs in by password, and its ticket then opens a second connection without one; busy
    // runs queries while idle only stays open.
    const auto busy = transport::ClientConnection::open(QStringLiteral("127.0.0.1"), daemon.port(),
        transport::Credentials { Company, QStringLiteral("HR01"), QStringLiteral("hr-test"), {} }, options);
    const QString ticket = busy->session().ticket;
    const auto idle = transport::ClientConnection::open(QStringLiteral("127.0.0.1"), daemon.port(),
        transport::Credentials { Company, QStringLiteral("HR01"), {}, ticket }, options);
    const AutomationRef services = busy->createObject(Services);
    // Confirms HR01 works before it is deactivated, so the later failures come from the change
    // alone.
    ASSERT_EQ(sql(services).at(0).at(0).toString(), QStringLiteral("45"));
    // Another user, KL, whose session must survive HR01's deactivation.
    const auto other = logIn(daemon.port());
    const AutomationRef otherServices = other->createObject(Services);

    {
        // Changes HR01's row in ORVMA directly in storage, outside the daemon, so the daemon has
        // to notice without any request from HR01.
        QSqlQuery q(m_storage->connection());
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE ORVMA SET MA005 = 'N' WHERE MA001 = 'HR01'")));
    }
    // Ended without a request of theirs.
    const QDeadlineTimer deadline(30'000);
    while (
        !deadline.hasExpired() && !daemon.log().contains(QLatin1String("user HR01 of company OWJnez49 may no longer")))
        QThread::msleep(100);
    // The log must report the ended logins in the wording checked here.
    EXPECT_TRUE(daemon.log().contains(QLatin1String("may no longer work there: 1 logins ended")))
        << daemon.log().toStdString();
    // The busy session's object, the ticket connection and a fresh ticket login must all now
    // throw, while KL's session below still gets its count.
    EXPECT_THROW(sql(services), Exception);
    EXPECT_THROW(idle->createObject(Services), Exception);
    EXPECT_THROW(transport::ClientConnection::open(QStringLiteral("127.0.0.1"), daemon.port(),
                     transport::Credentials { Company, QStringLiteral("HR01"), {}, ticket }, options),
        Exception);
    EXPECT_EQ(sql(otherServices).at(0).at(0).toString(), QStringLiteral("45"));
    EXPECT_EQ(daemon.terminate(), 0);
}

// Idle connections from many addresses fill the waiting room, and guessers
// spray wrong passwords for the same user: the real user still logs in from
// the workstation it used before.
TEST_P(HostileDaemonTest, LoginsGetThroughIdleConnectionsAndGuessers)
{
    QTemporaryDir configFolder;
    DaemonProcess daemon(configFolder.path(),
        storageSection(GetParam(), *m_storage, GetParam() == Backend::Postgres ? QString() : folder()),
        QStringLiteral("HandshakeTimeout=60\nMaxPendingLogins=16\nMaxPendingLoginsPerAddress=8"));
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    const quint16 port = daemon.port();
    logIn(port); // the workstation is known

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int address = 0; address < 4; ++address) {
        for (int i = 0; i < 8; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            if (connectFrom(*socket, QStringLiteral("127.0.0.%1").arg(21 + address), port, 10'000))
                idle.push_back(std::move(socket));
        }
    }
    std::atomic<bool> stop { false };
    std::atomic<int> guesses { 0 };
    std::vector<std::thread> guessers;
    for (int g = 0; g < 4; ++g) {
        guessers.emplace_back([&, g] {
            while (!stop) {
                QTcpSocket socket;
                if (!connectFrom(socket, QStringLiteral("127.0.0.%1").arg(31 + g), port, 10'000))
                    continue;
                QCborMap guess = hello();
                guess.insert(proto::Password, QStringLiteral("guess-%1").arg(guesses++));
                socket.write(frameOf(guess));
                readAnswer(socket, 30'000);
            }
        });
    }
    QStringList failures;
    for (int i = 0; i < 5; ++i) {
        try {
            const auto connection = logIn(port);
            connection->createObject(Services);
        } catch (const Exception &e) {
            failures.append(e.message());
        }
    }
    stop = true;
    for (std::thread &t : guessers)
        t.join();
    EXPECT_EQ(failures, QStringList());
    // Proves the guessers really sent passwords, so the logins got through while under attack.
    EXPECT_GT(guesses.load(), 0);
    EXPECT_EQ(daemon.terminate(), 0);
}

// With handles for few clients, the sessions and the bare connections past
// them are told the server is busy; the daemon lives on, the sessions it
// took keep reading, and it serves again once the others go.
TEST_P(HostileDaemonTest, ClientsPastTheFileHandlesAreToldTheServerIsBusy)
{
    QTemporaryDir configFolder;
    DaemonProcess daemon(configFolder.path(),
        storageSection(GetParam(), *m_storage, GetParam() == Backend::Postgres ? QString() : folder()),
        QStringLiteral("HandshakeTimeout=120\nMaxSessions=1000\nMaxSessionsPerAddress=1000\n"
                       "MaxPendingLogins=1000\nMaxPendingLoginsPerAddress=1000"));
    // Caps the daemon's open file handles at 256; with every session and pending limit set to
    // 1000, this handle cap is the limit met first.
    daemon.setFileLimit(256);
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    const quint16 port = daemon.port();
    // An answer counts as refused when its error text mentions "busy".
    const auto busy
        = [](const QCborMap &answer) { return answer.value(proto::Error).toString().contains(QLatin1String("busy")); };
    const QCborMap count = simpleSql(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA"));
    QStringList failures;

    // Sessions that log in and read, one after another.
    std::vector<std::unique_ptr<QTcpSocket>> sessions;
    int sessionsRefused = 0;
    for (int i = 0; i < 120; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        if (!connectFrom(*socket, QStringLiteral("127.0.0.%1").arg(40 + i % 10), port, 10'000)) {
            failures.append(QStringLiteral("session %1 not connected").arg(i));
            continue;
        }
        socket->write(frameOf(hello()));
        const QCborMap login = readAnswer(*socket, 15'000);
        if (busy(login)) {
            ++sessionsRefused;
            continue;
        }
        socket->write(frameOf(create(Services)));
        readAnswer(*socket, 15'000);
        socket->write(frameOf(count));
        const QCborMap answer = readAnswer(*socket, 15'000);
        if (!answer.value(proto::Ok).toBool())
            failures.append(QStringLiteral("session %1: %2").arg(i).arg(answer.value(proto::Error).toString()));
        sessions.push_back(std::move(socket));
    }
    // Connections that never log in.
    std::vector<std::unique_ptr<QTcpSocket>> bare;
    for (int i = 0; i < 150; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        if (connectFrom(*socket, QStringLiteral("127.0.0.%1").arg(60 + i % 10), port, 10'000))
            bare.push_back(std::move(socket));
    }
    int bareRefused = 0;
    for (const auto &socket : bare)
        bareRefused += busy(readAnswer(*socket, 100));
    // Both kinds must have met the cap, and at least one session must have been taken.
    EXPECT_GT(sessionsRefused, 0);
    EXPECT_GT(bareRefused, 0);
    EXPECT_FALSE(sessions.empty());

    // The sessions it took still read; a newcomer is told to come back later.
    for (const auto &socket : sessions) {
        socket->write(frameOf(count));
        const QCborMap answer = readAnswer(*socket, 15'000);
        if (!answer.value(proto::Ok).toBool())
            failures.append(QStringLiteral("held session: %1").arg(answer.value(proto::Error).toString()));
    }
    EXPECT_EQ(failures, QStringList());
    try {
        // A new full login must be refused with a busy message; succeeding counts as a failure.
        logIn(port);
        ADD_FAILURE() << "a login past the handles was taken";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("busy"))) << e.message().toStdString();
    }

    // Once they go, it serves again.
    sessions.clear();
    bare.clear();
    QString last;
    const QDeadlineTimer deadline(30'000);
    while (!deadline.hasExpired()) {
        try {
            const auto connection = logIn(port);
            const AutomationRef services = connection->createObject(Services);
            last = services
                       ->call(QStringLiteral("GETCOUNTER"), QStringLiteral("SimpleSql"),
                           Variant::fromList({ QStringLiteral("SELECT COUNT(*) FROM $$CNDTA"), QString(), Company,
                               QStringLiteral("N") }),
                           Variant::fromList({ Company, Company }))
                       .at(0)
                       .at(0)
                       .toString();
            break;
        } catch (const Exception &e) {
            last = e.message();
            QThread::msleep(200);
        }
    }
    EXPECT_EQ(last, QStringLiteral("45"));
    EXPECT_EQ(daemon.terminate(), 0);
}

INSTANTIATE_DRIVER_TESTS(HostileDaemonTest);

// Runs only on PostgreSQL, since the test below waits on PostgreSQL table locks.
class HostileDaemonOnPostgresTest : public ServerFixture
{
protected:
    Backend backend() const override { return Backend::Postgres; }
};

// As many long client statements as the pool has connections (each waits
// for a table another session holds): a login and a save of another
// workstation get through while they still run, and each statement
// answers once the table is free.
TEST_F(HostileDaemonOnPostgresTest, LoginsAndSavesGoOnBesideLongClientStatements)
{
    // The daemon's connection pool has two connections, and two blocked statements will occupy
    // both.
    constexpr int Pool = 2;
    QTemporaryDir configFolder;
    DaemonProcess daemon(configFolder.path(),
        storageSection(Backend::Postgres, *m_storage, QString())
            + QStringLiteral("\nPoolSize=%1\nLockTimeout=0\n\n[Limits]\nStatementSeconds=600\n").arg(Pool));
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    const quint16 port = daemon.port();
    // Counted before the lock is taken; each blocked statement must return this same count once it
    // is released.
    const QString employees = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CMSMV")).toString();

    const Variant connectValues = Variant::fromList({ "CNDI02", "KL", Company, Company, "1", "Y" });
    const auto saverConnection = logIn(port);
    const AutomationRef saver = saverConnection->createObject(QStringLiteral("QSRV01S.Class1"));
    saver->call(QStringLiteral("Connect"), connectValues);
    // Opens pvdMain with the condition 1=2, which no row meets, so only the shape comes back for
    // building the later save.
    const DataPacket shape = open(*saver, QStringLiteral("pvdMain"), QStringLiteral("1=2"));

    // The table the statements read, held by a session that never idles out.
    PostgresSettings holderSettings = static_cast<PostgresDriver &>(m_storage->driver()).settings();
    // A separate storage whose open transaction is not ended for idling, so the lock lasts until
    // the COMMIT below.
    holderSettings.idleInTransactionMs = 0;
    Storage holder(std::make_unique<PostgresDriver>(holderSettings));
    QSqlQuery lock(holder.connection());
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN")));
    // ACCESS EXCLUSIVE blocks even plain reads of the resolved table by every other session until
    // this transaction ends.
    ASSERT_TRUE(lock.exec(holder.resolve(QStringLiteral("LOCK TABLE $$CMSMV IN ACCESS EXCLUSIVE MODE"), Company)));
    // Counts ungranted lock requests on the locked table through pg_locks; returns -1 if the query
    // fails.
    const auto waiting = [&] {
        QSqlQuery q(holder.connection());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND relation = "
                                     "'owjnez49.cmsmv'::regclass"))
                && q.next()
            ? q.value(0).toInt()
            : -1;
    };

    QString answers[Pool];
    std::vector<std::thread> statements;
    for (int i = 0; i < Pool; ++i) {
        // Each thread logs in and counts the locked table, so it blocks while holding one of the
        // daemon's pool connections.
        statements.emplace_back([&, i] {
            try {
                const auto connection = logIn(port);
                const AutomationRef services = connection->createObject(Services);
                answers[i] = services
                                 ->call(QStringLiteral("GETCOUNTER"), QStringLiteral("SimpleSql"),
                                     Variant::fromList({ QStringLiteral("SELECT COUNT(*) FROM $$CMSMV"), QString(),
                                         Company, QStringLiteral("N") }),
                                     Variant::fromList({ Company, Company }))
                                 .at(0)
                                 .at(0)
                                 .toString();
            } catch (const Exception &e) {
                answers[i] = e.message();
            }
        });
    }
    const QDeadlineTimer started(60'000);
    // Waits up to 60 s until both statements are queued on the lock.
    while (!started.hasExpired() && waiting() < Pool)
        QThread::msleep(50);
    EXPECT_EQ(waiting(), Pool);

    QString outcome;
    try {
        // With both pool connections blocked, another workstation logs in and connects, and the
        // saver saves a new row; outcome is "saved" or the first error.
        const auto other = logIn(port);
        const AutomationRef server = other->createObject(QStringLiteral("QSRV01S.Class1"));
        server->call(QStringLiteral("Connect"), connectValues);
        const ApplyResult saved = apply(*saver, QStringLiteral("pvdMain"),
            deltaOf(shape, { newCandidate(shape, QStringLiteral("L0000000001"), 1) }));
        outcome = saved.errors.isEmpty() ? QStringLiteral("saved") : saved.errors.at(0).message;
    } catch (const Exception &e) {
        outcome = e.message();
    }
    // Done while the statements still wait for the table.
    EXPECT_EQ(waiting(), Pool);
    EXPECT_EQ(outcome, QStringLiteral("saved")) << outcome.toStdString();

    // Releasing the lock lets both statements finish; each answer must equal the earlier count.
    ASSERT_TRUE(lock.exec(QStringLiteral("COMMIT")));
    for (std::thread &t : statements)
        t.join();
    const QStringList answered(std::begin(answers), std::end(answers));
    EXPECT_EQ(answered, QStringList(Pool, employees)) << answered.join(QLatin1Char(' ')).toStdString();
    // The saved row must be in storage exactly once.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = 'L0000000001'")).toInt(), 1);
    EXPECT_EQ(daemon.terminate(), 0);
}

} // namespace tessaro::server::test
