// Hostile clients from addresses of their own hammer a server while a
// well-behaved workstation keeps logging in and calling: every one of its
// calls is answered, and each hostile client is stopped for its own fault.
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/Protocol.h"

#include <QCborArray>
#include <QMutex>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <thread>

using namespace tessaro;
using namespace tessaro::transport;
using namespace tessaro::transport::test;

namespace {

// A 4-byte big-endian length prefix with no body, so a client can announce more bytes than it
// sends.
QByteArray header(quint32 length)
{
    QByteArray h(4, Qt::Uninitialized);
    qToBigEndian(length, h.data());
    return h;
}

// Invokes `member` on object 1, which is the first object that loggedIn creates.
QCborMap invoke(const QString &member, const QCborArray &args)
{
    return QCborMap{{proto::Op, proto::OpInvoke}, {proto::Object, 1}, {proto::Member, member}, {proto::Args, args}};
}

// A raw client from `source` that logged in and created object 1.
std::unique_ptr<QTcpSocket> loggedIn(const QString &source, quint16 port)
{
    // Returns nullptr if any step fails, so each caller can note that it could not log in.
    auto socket = std::make_unique<QTcpSocket>();
    if (!connectFrom(*socket, source, port))
        return nullptr;
    socket->write(frameOf(helloWithPassword()));
    if (!readAnswer(*socket).value(proto::Ok).toBool())
        return nullptr;
    socket->write(frameOf(QCborMap{{proto::Op, proto::OpCreate}, {proto::ProgId, TestProgId}}));
    if (!readAnswer(*socket).value(proto::Ok).toBool())
        return nullptr;
    return socket;
}

// Notes are appended from several threads, so the list is guarded by the mutex; it is read only
// after every thread has been joined.
struct Outcome {
    QMutex mutex;
    QStringList notes;
    void note(const QString &text)
    {
        QMutexLocker lock(&mutex);
        notes.append(text);
    }
};

} // namespace

TEST(HostileClients, AWellBehavedClientKeepsGettingItsAnswers)
{
    // Tight time-outs and limits, so each hostile client is stopped well within the 4 s run.
    ServerOptions options = ServerThread::defaultOptions();
    options.handshakeTimeoutMs = 1500;
    options.readTimeoutMs = 1000;
    options.maxQueuedBytes = 256 * 1024;
    options.maxObjects = 50;
    ServerThread server(options);
    const quint16 port = server.port();
    // Ends every loop below once the run is over.
    std::atomic<bool> stop{false};

    // The workstation: a fresh login, an object, ten calls; again and again.
    Outcome good;
    // Written only by the workstation thread and read only after it has been joined.
    int rounds = 0;
    std::thread workstation([&] {
        ClientOptions normal;
        normal.callTimeoutMs = 5000;
        normal.connectTimeoutMs = 5000;
        // Any exception or wrong echo is noted, so an empty list at the end means every call in
        // every round was answered.
        while (!stop) {
            try {
                const auto connection = server.login(QStringLiteral("KL"), QStringLiteral("secret"), normal);
                const AutomationRef object = connection->createObject(TestProgId);
                for (int i = 0; i < 10; ++i)
                    if (object->call(QStringLiteral("Echo"), i) != Variant(i))
                        good.note(QStringLiteral("wrong answer"));
                ++rounds;
            } catch (const Exception &e) {
                good.note(e.message());
            }
        }
    });

    Outcome bad;
    std::vector<std::thread> attackers;
    // Announces 64 MiB before logging in, over and over.
    attackers.emplace_back([&] {
        int refusedForSize = 0;
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 100 && !stop; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            if (!connectFrom(*socket, QStringLiteral("127.0.0.2"), port))
                continue;
            // Announces 64u << 20 = 67108864 bytes but sends only 4000 bytes of filler, which is
            // under the 4096-byte limit that applies before the login.
            socket->write(header(64u << 20) + QByteArray(4000, 'x'));
            socket->flush();
            const QString error = readAnswer(*socket, 1000).value(proto::Error).toString();
            refusedForSize += error.contains(QStringLiteral("exceeds the limit of 4096 bytes"));
            // Refused sockets are kept open, so each new connection adds to what the server
            // already holds.
            held.push_back(std::move(socket));
        }
        // arg(bool) writes 1 or 0; "1" means at least one connection was refused for its size.
        bad.note(QStringLiteral("flood refused for size %1").arg(refusedForSize > 0));
    });
    // Opens sockets and says nothing.
    attackers.emplace_back([&] {
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 100 && !stop; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            // Each hostile client uses a source address of its own, so per-address limits set it
            // only against its own share.
            if (connectFrom(*socket, QStringLiteral("127.0.0.3"), port))
                held.push_back(std::move(socket));
        }
        // The silent sockets stay open until the run ends.
        while (!stop)
            QThread::msleep(50);
    });
    // Logs in, then sends a request a byte every 100 ms.
    attackers.emplace_back([&] {
        const auto socket = loggedIn(QStringLiteral("127.0.0.4"), port);
        if (!socket)
            return bad.note(QStringLiteral("slow sender could not log in"));
        // At one byte per 100 ms, a frame carrying a 200-character argument takes tens of seconds,
        // far past readTimeoutMs of 1000.
        const QByteArray frame = frameOf(invoke(QStringLiteral("Echo"), {QString(200, QLatin1Char('s'))}));
        qsizetype sent = 0;
        while (sent < frame.size() && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(frame.mid(sent++, 1));
            socket->flush();
            socket->waitForReadyRead(100);
        }
        // 1 means the socket left ConnectedState before the whole frame had been sent.
        bad.note(QStringLiteral("slow sender cut off %1").arg(sent < frame.size()));
    });
    // Asks for a hundred answers of 1 MiB and reads none.
    attackers.emplace_back([&] {
        const auto socket = loggedIn(QStringLiteral("127.0.0.5"), port);
        if (!socket)
            return bad.note(QStringLiteral("unread answers could not log in"));
        // A small read buffer, so unread answers back up into the server's queue, which is capped
        // at 256 KiB.
        socket->setReadBufferSize(4096);
        const int before = TestObject::blobs;
        QByteArray requests;
        for (int i = 0; i < 100; ++i)
            requests += frameOf(invoke(QStringLiteral("Blob"), {1 << 20}));
        socket->write(requests);
        socket->flush();
        while (!stop)
            QThread::msleep(50);
        // 1 means fewer than the 100 blobs asked for were ever built.
        bad.note(QStringLiteral("unread answers stopped %1").arg(TestObject::blobs - before < 100));
    });
    // Creates objects without end.
    attackers.emplace_back([&] {
        const auto socket = loggedIn(QStringLiteral("127.0.0.6"), port);
        if (!socket)
            return bad.note(QStringLiteral("object flood could not log in"));
        // Starts at 1 because loggedIn already created object 1; with maxObjects = 50, only 49
        // more creates can succeed, which makes 50.
        int created = 1;
        for (int i = 0; i < 200 && !stop; ++i) {
            socket->write(frameOf(QCborMap{{proto::Op, proto::OpCreate}, {proto::ProgId, TestProgId}}));
            created += readAnswer(*socket).value(proto::Ok).toBool();
        }
        bad.note(QStringLiteral("objects capped %1").arg(created == 50));
    });

    // The hostile clients and the workstation run side by side for 4 s.
    QThread::msleep(4000);
    stop = true;
    for (std::thread &t : attackers)
        t.join();
    workstation.join();

    EXPECT_EQ(good.notes, QStringList());
    EXPECT_GT(rounds, 0);
    // Threads finish in any order, so the notes are sorted before they are compared; the
    // silent-socket client writes no note.
    bad.notes.sort();
    EXPECT_EQ(bad.notes, (QStringList{QStringLiteral("flood refused for size 1"), QStringLiteral("objects capped 1"),
                                      QStringLiteral("slow sender cut off 1"),
                                      QStringLiteral("unread answers stopped 1")}));
}
