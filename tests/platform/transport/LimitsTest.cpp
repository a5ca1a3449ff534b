// What one client may cost the server: frame sizes before and after the
// login, whole-frame deadlines, answers left unread, connections per
// address and waiting to log in, objects per session.
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/Frame.h"
#include "transport/Protocol.h"
#include "transport/VariantCbor.h"

#include <QCborArray>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::transport;
using namespace tessaro::transport::test;

namespace {

// The length prefix alone: FrameHeaderSize bytes, big-endian, with no body after it.
QByteArray header(quint32 length)
{
    QByteArray h(FrameHeaderSize, Qt::Uninitialized);
    qToBigEndian(length, h.data());
    return h;
}

// The length of the CBOR encoding, which is the frame body size that every limit is compared
// against.
qsizetype bodySize(const QCborMap &message)
{
    return QCborValue(message).toCbor().size();
}

// A set of Value on object 1; paddedTo grows it to exact sizes for the boundary cases.
QCborMap setValue(const QString &text)
{
    return QCborMap{{proto::Op, proto::OpSet}, {proto::Object, 1}, {proto::Name, QStringLiteral("Value")},
                    {proto::Value, text}};
}

// A raw socket that logged in and created object 1.
struct LoggedIn {
    QTcpSocket socket;
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a
    // constructor.
    LoggedIn(quint16 port, const QString &source = QStringLiteral("127.0.0.1"))
    {
        EXPECT_TRUE(connectFrom(socket, source, port));
        socket.write(frameOf(helloWithPassword()));
        EXPECT_TRUE(readAnswer(socket).value(proto::Ok).toBool());
        socket.write(frameOf(QCborMap{{proto::Op, proto::OpCreate}, {proto::ProgId, TestProgId}}));
        EXPECT_TRUE(readAnswer(socket).value(proto::Ok).toBool());
    }
};

} // namespace

TEST(FrameLimit, ExactlyAtTheLimitPassesOneBytePastDoesNot)
{
    // The same boundary is checked for an arbitrary limit and for the limit that applies before
    // the login.
    for (const qint64 limit : {qint64(1000), LoginFrameLimit}) {
        const QCborMap atLimit = paddedTo(QCborMap{{proto::Op, proto::OpGet}}, limit);
        const QCborMap pastLimit = paddedTo(QCborMap{{proto::Op, proto::OpGet}}, limit + 1);
        // Confirms the padding hit the exact sizes before the boundary checks rely on them.
        ASSERT_EQ(bodySize(atLimit), limit);
        ASSERT_EQ(bodySize(pastLimit), limit + 1);

        EXPECT_NO_THROW(encodeFrame(atLimit, limit)) << limit;
        EXPECT_THROW(encodeFrame(pastLimit, limit), ProtocolError) << limit;

        FrameReader reader(limit);
        // Encoded with no limit, so only the reader decides whether the frame is accepted.
        reader.append(encodeFrame(atLimit));
        EXPECT_EQ(reader.next(), atLimit) << limit;
        reader.append(encodeFrame(pastLimit));
        EXPECT_THROW(reader.next(), ProtocolError) << limit;
    }
}

TEST(FrameLimit, MemoryFollowsTheBytesThatArrivedNotTheAnnouncedLength)
{
    FrameReader reader(DefaultMaxFrameSize);
    // Announces 60 << 20 = 62914560 bytes but delivers only 1000 of them.
    reader.append(header(60 << 20) + QByteArray(1000, 'x'));
    EXPECT_FALSE(reader.next().has_value());
    // The announced length is not allocated up front.
    EXPECT_LT(reader.capacity(), 64 * 1024);
    // Arriving in pieces, it is held in about as much as arrived.
    qsizetype arrived = 1000;
    // 64 pieces of 256 KiB bring the total to 16 MiB plus 1000 bytes; the check allows the buffer
    // up to twice what has arrived, plus 64 KiB.
    for (int i = 0; i < 64; ++i) {
        reader.append(QByteArray(256 * 1024, 'x'));
        arrived += 256 * 1024;
        ASSERT_LE(reader.capacity(), 2 * arrived + 64 * 1024) << arrived;
    }

    // A large frame's memory is given back once it has been read.
    FrameReader big(DefaultMaxFrameSize);
    const QCborMap large{{proto::Value, QString(1 << 20, QLatin1Char('v'))}};
    const QByteArray frame = encodeFrame(large);
    // Fed in 64 KiB pieces, as a socket might deliver it.
    for (qsizetype at = 0; at < frame.size(); at += 64 * 1024)
        big.append(frame.mid(at, 64 * 1024));
    EXPECT_LE(big.capacity(), frame.size());
    EXPECT_EQ(big.next(), large);
    // Once the frame has been returned, the buffer shrinks back below 64 KiB.
    EXPECT_LT(big.capacity(), 64 * 1024);
}

TEST(FrameLimit, TwoDimensionalBoundsAreCheckedAgainstTheFrame)
{
    auto grid = [](qint64 rows, qint64 columns) {
        // A tagged CBOR array of row count, column count and an empty element list.
        return QCborValue(QCborTag(cbor::TagArray2), QCborArray{rows, columns, QCborArray{}});
    };
    // Empty, yet with a bound no frame of 17 bytes could mean.
    EXPECT_THROW(decodeVariant(grid(INT_MAX, 0), nullptr), ProtocolError);
    EXPECT_THROW(decodeVariant(grid(0, INT_MAX), nullptr), ProtocolError);
    // The third argument caps a bound: 101 rows against 100 is refused, while 100 is accepted
    // below.
    EXPECT_THROW(decodeVariant(grid(101, 0), nullptr, 100), ProtocolError);
    const Variant atBound = decodeVariant(grid(100, 0), nullptr, 100);
    // At the bound the shape is kept: 100 rows by 0 columns.
    EXPECT_EQ(atBound.length(1), 100);
    EXPECT_EQ(atBound.length(2), 0);

    // Through a session: the refusal comes at once and ends the connection.
    ServerThread server;
    LoggedIn client(server.port());
    // The oversized grid is sent as the argument of an Echo call.
    client.socket.write(frameOf(QCborMap{{proto::Op, proto::OpInvoke}, {proto::Object, 1},
                                         {proto::Member, QStringLiteral("Echo")},
                                         {proto::Args, QCborArray{grid(INT_MAX, 0)}}}));
    const QCborMap answer = readAnswer(client.socket);
    EXPECT_TRUE(answer.value(proto::Error).toString().contains(QStringLiteral("two-dimensional array")))
            << answer.value(proto::Error).toString().toStdString();
    // The Fatal flag marks that the server ends the connection after this answer.
    EXPECT_TRUE(answer.value(proto::Fatal).toBool());
}

// Before the login a frame holds a login and no more, whatever the limit
// after it; exactly at that size a login still gets through.
TEST(SessionLimits, FramesBeforeTheLoginAreSmall)
{
    ServerThread server; // 64 MiB after the login
    {
        QTcpSocket raw;
        ASSERT_TRUE(connectFrom(raw, QStringLiteral("127.0.0.1"), server.port()));
        // Announces 64 << 20 bytes but sends 1000; the refusal names the 4096-byte limit without
        // waiting for the rest of the frame.
        raw.write(header(64 << 20) + QByteArray(1000, 'x'));
        const QCborMap answer = readAnswer(raw, 3000);
        EXPECT_TRUE(answer.value(proto::Error).toString().contains(QStringLiteral("exceeds the limit of 4096 bytes")))
                << answer.value(proto::Error).toString().toStdString();
        // The server closes the connection after refusing it.
        EXPECT_TRUE(waitForClose(raw));
    }
    const struct {
        const char *name;
        qsizetype size;
        bool accepted;
    } cases[] = {{"atTheLimit", LoginFrameLimit, true}, {"oneBytePast", LoginFrameLimit + 1, false}};
    for (const auto &c : cases) {
        QTcpSocket raw;
        ASSERT_TRUE(connectFrom(raw, QStringLiteral("127.0.0.1"), server.port()));
        // The login itself is padded to exactly the case's size.
        const QCborMap hello = paddedTo(helloWithPassword(), c.size);
        ASSERT_EQ(bodySize(hello), c.size) << c.name;
        raw.write(frameOf(hello));
        const QCborMap answer = readAnswer(raw);
        EXPECT_EQ(answer.value(proto::Ok).toBool(), c.accepted)
                << c.name << ": " << answer.value(proto::Error).toString().toStdString();
        if (c.accepted) {
            // After the login the configured limit holds.
            raw.write(frameOf(QCborMap{{proto::Op, proto::OpCreate}, {proto::ProgId, TestProgId}}));
            ASSERT_TRUE(readAnswer(raw).value(proto::Ok).toBool());
            // A 100000-character value, far above the 4096 bytes allowed before the login, now
            // fits under the configured limit.
            raw.write(frameOf(setValue(QString(100'000, QLatin1Char('v')))));
            EXPECT_TRUE(readAnswer(raw).value(proto::Ok).toBool()) << c.name;
        }
    }
}

TEST(SessionLimits, FramesAfterTheLoginStopExactlyAtTheLimit)
{
    ServerOptions options = ServerThread::defaultOptions();
    // After the login, 5000 bytes passes and 5001 does not.
    options.maxFrameSize = 5000;
    ServerThread server(options);
    const struct {
        const char *name;
        qsizetype size;
        bool accepted;
    } cases[] = {{"atTheLimit", 5000, true}, {"oneBytePast", 5001, false}};
    for (const auto &c : cases) {
        // A fresh session for each case, since the refused case may end its connection.
        LoggedIn client(server.port());
        const QCborMap request = paddedTo(setValue(QStringLiteral("v")), c.size);
        ASSERT_EQ(bodySize(request), c.size) << c.name;
        client.socket.write(frameOf(request));
        const QCborMap answer = readAnswer(client.socket);
        EXPECT_EQ(answer.value(proto::Ok).toBool(), c.accepted) << c.name;
        // The error names the 5000-byte limit only in the refused case.
        EXPECT_EQ(answer.value(proto::Error).toString().contains(QStringLiteral("exceeds the limit of 5000 bytes")),
                  !c.accepted)
                << c.name << ": " << answer.value(proto::Error).toString().toStdString();
    }
}

TEST(SessionLimits, OnlyThisProtocolVersionLogsIn)
{
    ServerThread server;
    const struct {
        const char *name;
        QCborValue version;
        bool accepted;
    } cases[] = {
            {"current", proto::Version, true},
            {"newer", proto::Version + 1, false},
            {"older", proto::Version - 1, false},
            {"missing", QCborValue(), false},
    };
    for (const auto &c : cases) {
        QTcpSocket raw;
        ASSERT_TRUE(connectFrom(raw, QStringLiteral("127.0.0.1"), server.port()));
        QCborMap hello = helloWithPassword();
        // An undefined value marks the "missing" case, which removes the version key instead of
        // setting it.
        if (c.version.isUndefined())
            hello.remove(proto::VersionKey);
        else
            hello.insert(proto::VersionKey, c.version);
        raw.write(frameOf(hello));
        const QCborMap answer = readAnswer(raw);
        EXPECT_EQ(answer.value(proto::Ok).toBool(), c.accepted) << c.name;
        if (!c.accepted) {
            // A refused version gets an error that begins with "Protocol version", and the
            // connection is closed.
            EXPECT_TRUE(answer.value(proto::Error).toString().startsWith(QStringLiteral("Protocol version"))) << c.name;
            EXPECT_TRUE(waitForClose(raw)) << c.name;
        }
    }
}

// A byte every 50 ms keeps arriving, yet the frame as a whole is late.
TEST(SessionLimits, AWholeFrameMustArriveWithinTheReadTimeout)
{
    ServerOptions options = ServerThread::defaultOptions();
    options.readTimeoutMs = 500;
    ServerThread server(options);
    LoggedIn client(server.port());
    // The 40-character value alone makes the frame longer than the roughly ten bytes that can go
    // out at 50 ms each within 500 ms.
    const QByteArray frame = frameOf(setValue(QString(40, QLatin1Char('s'))));
    QCborMap answer;
    qsizetype sent = 0;
    // Stops at the first answer or once every byte has been sent.
    while (sent < frame.size() && answer.isEmpty()) {
        client.socket.write(frame.mid(sent++, 1));
        client.socket.flush();
        if (client.socket.waitForReadyRead(50))
            answer = readAnswer(client.socket, 1000);
    }
    // The server must answer before the frame is complete.
    EXPECT_LT(sent, frame.size());
    EXPECT_TRUE(answer.value(proto::Error).toString().startsWith(QStringLiteral("Timed out reading a request")))
            << answer.value(proto::Error).toString().toStdString();
}

// Answers of 1 MiB asked for a hundred times and never read: the server
// stops reading after a few, and cuts the client off after the time-out.
TEST(SessionLimits, UnreadAnswersStopTheReadingAndEndTheSession)
{
    ServerOptions options = ServerThread::defaultOptions();
    // Each 1 MiB answer alone exceeds the 256 KiB queue limit.
    options.maxQueuedBytes = 256 * 1024;
    options.readTimeoutMs = 800;
    ServerThread server(options);
    LoggedIn client(server.port());
    // The client barely reads, so the answers fill the kernels' buffers and then the server's
    // queue.
    client.socket.setReadBufferSize(4096);
    const int blobsBefore = TestObject::blobs;
    QByteArray requests;
    for (int i = 0; i < 100; ++i)
        requests += frameOf(QCborMap{{proto::Op, proto::OpInvoke}, {proto::Object, 1},
                                     {proto::Member, QStringLiteral("Blob")}, {proto::Args, QCborArray{1 << 20}}});
    client.socket.write(requests);
    client.socket.flush();
    // With readTimeoutMs = 800, the session must be gone within 10 s.
    EXPECT_TRUE(waitUntil([&] { return server.sessionCount() == 0; }, 10'000));
    // What the kernels' buffers took is all that was answered.
    EXPECT_LT(TestObject::blobs - blobsBefore, 60);
}

TEST(SessionLimits, ConnectionsPerAddressAndWaitingToLogIn)
{
    ServerOptions options = ServerThread::defaultOptions();
    options.maxPendingLoginsPerAddress = 2;
    options.maxPendingLogins = 3;
    options.maxSessionsPerAddress = 3;
    // A long handshake time-out, so waiting connections are never dropped by time during the test.
    options.handshakeTimeoutMs = 60'000;
    ServerThread server(options);
    // Connects from `source` and can send a login. It returns the socket and any error text; an
    // empty text within 300 ms means the connection is still waiting.
    auto refusal = [&](const QString &source, bool logIn = false) {
        auto raw = std::make_shared<QTcpSocket>();
        EXPECT_TRUE(connectFrom(*raw, source, server.port()));
        if (logIn)
            raw->write(frameOf(helloWithPassword()));
        QCborMap answer = readAnswer(*raw, logIn ? 5000 : 300);
        return std::make_pair(raw, answer.value(proto::Error).toString());
    };
    const QString waiting = QStringLiteral("too many connections are waiting to log in");
    std::vector<std::shared_ptr<QTcpSocket>> held;
    for (int i = 0; i < 2; ++i) {
        auto [socket, error] = refusal(QStringLiteral("127.0.0.2"));
        EXPECT_EQ(error, QString()) << i;
        held.push_back(socket);
    }
    EXPECT_TRUE(refusal(QStringLiteral("127.0.0.2")).second.contains(waiting)); // that address's share
    // The third waiting connection overall, which fills maxPendingLogins = 3.
    auto [third, none] = refusal(QStringLiteral("127.0.0.3"));
    EXPECT_EQ(none, QString());
    // The room is full: the address that holds most of it gives up its
    // oldest waiting connection to a newcomer from elsewhere ...
    auto [fourth, admitted] = refusal(QStringLiteral("127.0.0.4"));
    EXPECT_EQ(admitted, QString());
    // That connection is either already closed or closes within 5 s.
    EXPECT_TRUE(held.front()->state() == QAbstractSocket::UnconnectedState || held.front()->waitForDisconnected(5000));
    held.erase(held.begin());
    // ... until no address holds more than its share.
    EXPECT_TRUE(refusal(QStringLiteral("127.0.0.5")).second.contains(waiting));

    // Logged-in sessions count only against their address.
    third->write(frameOf(helloWithPassword()));
    ASSERT_TRUE(readAnswer(*third).value(proto::Ok).toBool());
    for (int i = 0; i < 2; ++i) {
        auto [socket, error] = refusal(QStringLiteral("127.0.0.3"), true);
        EXPECT_EQ(error, QString()) << i;
        held.push_back(socket);
    }
    const QString full = refusal(QStringLiteral("127.0.0.3")).second;
    EXPECT_TRUE(full.contains(QStringLiteral("127.0.0.3 holds 3 connections"))) << full.toStdString();
}

TEST(SessionLimits, ObjectsPerSessionAreCapped)
{
    ServerOptions options = ServerThread::defaultOptions();
    options.maxObjects = 3;
    ServerThread server(options);
    const auto connection = server.login();
    std::vector<AutomationRef> objects;
    for (int i = 0; i < 3; ++i)
        objects.push_back(connection->createObject(TestProgId));
    // A fourth create exceeds maxObjects = 3.
    const QString refused = refusalOf([&] { connection->createObject(TestProgId); });
    EXPECT_TRUE(refused.contains(QStringLiteral("as many as it may"))) << refused.toStdString();
    // Child also needs a new object, so it is refused and the refusal surfaces as EOleError.
    EXPECT_THROW(objects.front()->call(QStringLiteral("Child")), EOleError);
    objects.pop_back(); // released with the next request
    // This create is that next request: the release it carries frees a place, so the object fits.
    EXPECT_NO_THROW(objects.push_back(connection->createObject(TestProgId)));
}
