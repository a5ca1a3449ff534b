/*
 * Tests the session protocol from the server's side: login refusals, refusing requests before
 * login, tickets, malformed frames, answer size limits, timeouts, the session limit and the peer
 * address given to the authenticator. Some tests go through ClientConnection and ClientLogin;
 * others use raw QTcpSocket clients that send hand-built frames. A frame is a 4-byte big-endian
 * length followed by a CBOR map keyed by proto constants. A refused request is answered with a map
 * carrying Error and Fatal, after which the server closes the connection. The tests then confirm
 * that the server still serves new clients.
 */
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/ClientLogin.h"
#include "transport/Protocol.h"

#include <QCborArray>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::transport;
using namespace tessaro::transport::test;

namespace {

// Short timeouts keep the timeout tests quick. The 4096-byte frame limit is the figure that
// BadFramesAreRefused and AnswersOverTheLimitAreRefusedNotSent rely on.
ServerOptions quickOptions()
{
    ServerOptions options = ServerThread::defaultOptions();
    options.handshakeTimeoutMs = 300;
    options.readTimeoutMs = 300;
    options.idleTimeoutMs = 400;
    options.maxFrameSize = 4096;
    return options;
}

// A raw socket, connected and (when asked) logged in.
struct RawClient {
    QTcpSocket socket;
    explicit RawClient(quint16 port, bool login = true)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        EXPECT_TRUE(socket.waitForConnected(5000));
        if (login) {
            // The password hello must be answered with Ok before any other request is accepted.
            socket.write(frameOf(helloWithPassword()));
            EXPECT_TRUE(readAnswer(socket).value(proto::Ok).toBool());
        }
    }
};

} // namespace

TEST(Session, LoginRefusals)
{
    ServerThread server;
    // All three cases expect the same message, so a refusal does not reveal which part was wrong.
    const struct {
        const char *name;
        QString user;
        QString password;
    } cases[] = {
            {"wrongPassword", QStringLiteral("KL"), QStringLiteral("Secret")},
            {"unknownUser", QStringLiteral("NOBODY"), QStringLiteral("secret")},
            {"emptyPassword", QStringLiteral("KL"), QString()},
    };
    for (const auto &c : cases) {
        const QString message = refusalOf([&] { server.login(c.user, c.password); });
        EXPECT_EQ(message, QStringLiteral("Login failed: wrong company, user or password")) << c.name;
    }
    const QString ticket = refusalOf([&] {
        // Only the fourth Credentials field, the ticket, is set, so the server must look up the
        // forged ticket.
        ClientConnection::open(QStringLiteral("127.0.0.1"), server.port(), Credentials{{}, {}, {}, QStringLiteral("forged")});
    });
    EXPECT_TRUE(ticket.startsWith(QStringLiteral("Login failed: the login ticket is unknown"))) << ticket.toStdString();
}

TEST(Session, NothingRunsBeforeTheLogin)
{
    ServerThread server;
    RawClient raw(server.port(), false);
    // A create request sent before any hello must be refused as fatal and the connection closed.
    // The alive count shows that no object was made.
    raw.socket.write(frameOf(QCborMap{{proto::Op, proto::OpCreate}, {proto::ProgId, TestProgId}}));
    const QCborMap answer = readAnswer(raw.socket);
    EXPECT_EQ(answer.value(proto::Error).toString(), QStringLiteral("Log in before sending requests"));
    EXPECT_TRUE(answer.value(proto::Fatal).toBool());
    EXPECT_TRUE(waitForClose(raw.socket));
    EXPECT_EQ(TestObject::alive, 0);
}

TEST(Session, TicketsOpenFurtherSessionsWithoutThePassword)
{
    ServerThread server;
    // ClientLogin keeps the ticket in process-wide state. connect then uses it without the
    // password.
    const SessionInfo info = ClientLogin::login(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("C1"),
                                                QStringLiteral("KL"), QStringLiteral("secret"));
    EXPECT_EQ(info.databaseName, QStringLiteral("DB1"));
    EXPECT_FALSE(info.ticket.isEmpty());
    ASSERT_TRUE(ClientLogin::hasTicket());
    const AutomationRef object = ClientLogin::connect(QStringLiteral("127.0.0.1"), server.port(), TestProgId);
    EXPECT_EQ(object->call(QStringLiteral("Identity")), Variant(QStringLiteral("C1/KL/DB1/G1")));

    // After clear no ticket is held, so connect is refused with a message beginning "Not logged
    // in".
    ClientLogin::clear();
    const QString message = refusalOf([&] { ClientLogin::connect(QStringLiteral("127.0.0.1"), server.port(), TestProgId); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Not logged in"))) << message.toStdString();
}

// Frames a broken or hostile client sends after logging in: each gets a
// refusal that names the fault, then the connection is closed; the server
// keeps serving others.
TEST(Session, BadFramesAreRefused)
{
    ServerThread server(quickOptions());
    // Builds the 4-byte big-endian length prefix on its own, so a case can claim any length.
    auto header = [](quint32 length) {
        QByteArray h(4, Qt::Uninitialized);
        qToBigEndian(length, h.data());
        return h;
    };
    // Three bytes that do not parse as CBOR.
    const QByteArray notCbor = QByteArray("\xff\xfe\xfd", 3);
    const struct {
        const char *name;
        QByteArray bytes;
        const char *refusal;
    } cases[] = {
            {"oversized", header(100u << 20), "exceeds the limit of 4096 bytes"},
            {"notCbor", header(3) + notCbor, "not valid CBOR"},
            {"notAMap", header(1) + QCborValue(7).toCbor(), "does not hold a message"},
            {"noOp", frameOf(QCborMap{{proto::Name, 1}}), "lacks \"op\""},
            {"unknownOp", frameOf(QCborMap{{proto::Op, QStringLiteral("shutdown")}}), "Unknown request"},
            {"badValue", frameOf(QCborMap{{proto::Op, proto::OpCreate}, {proto::ProgId, TestProgId},
                                          {proto::Release, QStringLiteral("all")}}),
             "Malformed release list"},
            {"badArgs", frameOf(QCborMap{{proto::Op, proto::OpInvoke}, {proto::Object, 1},
                                         {proto::Member, QStringLiteral("Echo")},
                                         {proto::Args, QCborArray{QCborValue(QByteArray("b"))}}}),
             "Malformed value"},
            {"secondHello", frameOf(helloWithPassword()), "already logged in"},
    };
    // Every case gets a fresh logged-in connection, because each refusal is fatal and closes the
    // one it arrived on.
    for (const auto &c : cases) {
        RawClient raw(server.port());
        // The badArgs case invokes object 1, so an object is created first on this connection.
        // That way the refusal comes from the byte-string argument.
        if (QByteArray(c.name) == "badArgs") {
            raw.socket.write(frameOf(QCborMap{{proto::Op, proto::OpCreate}, {proto::ProgId, TestProgId}}));
            ASSERT_TRUE(readAnswer(raw.socket).value(proto::Ok).toBool());
        }
        raw.socket.write(c.bytes);
        const QCborMap answer = readAnswer(raw.socket);
        EXPECT_TRUE(answer.value(proto::Error).toString().contains(QLatin1String(c.refusal)))
                << c.name << ": " << answer.value(proto::Error).toString().toStdString();
        EXPECT_TRUE(answer.value(proto::Fatal).toBool()) << c.name;
        EXPECT_TRUE(waitForClose(raw.socket)) << c.name;
    }
    // After every fatal refusal above, a new client is still served.
    EXPECT_EQ(server.login()->createObject(TestProgId)->call(QStringLiteral("Echo"), 3), Variant(3));
}

TEST(Session, AnswersOverTheLimitAreRefusedNotSent)
{
    ServerThread server(quickOptions());
    const AutomationRef object = server.login()->createObject(TestProgId);
    // Two copies exceed the server's 4096 bytes on the way back.
    VariantList args{QString(2500, QLatin1Char('y')), Variant()};
    EXPECT_THROW(object->invoke(QStringLiteral("Fill"), args), Exception);
    EXPECT_EQ(object->call(QStringLiteral("Echo"), 1), Variant(1));
}

TEST(Session, SilentClientsTimeOut)
{
    ServerThread server(quickOptions());
    {
        // This client never sends a hello, so after the 300 ms handshake timeout the server
        // answers and closes.
        RawClient neverLogsIn(server.port(), false);
        const QCborMap answer = readAnswer(neverLogsIn.socket);
        EXPECT_EQ(answer.value(proto::Error).toString(), QStringLiteral("Timed out waiting for the login"));
        EXPECT_TRUE(waitForClose(neverLogsIn.socket));
    }
    {
        RawClient halfFrame(server.port());
        // Six bytes cover the length prefix and only part of the body. The server waits for the
        // rest until the 300 ms read timeout.
        halfFrame.socket.write(frameOf(QCborMap{{proto::Op, proto::OpGet}}).left(6));
        const QCborMap answer = readAnswer(halfFrame.socket);
        EXPECT_TRUE(answer.value(proto::Error).toString().startsWith(QStringLiteral("Timed out reading a request")))
                << answer.value(proto::Error).toString().toStdString();
        EXPECT_TRUE(waitForClose(halfFrame.socket));
    }
    {
        // Both the ClientConnection and the logged-in watcher stay silent. After the 400 ms idle
        // timeout the watcher reads the closing notice within its 3000 ms wait.
        const auto idle = server.login();
        const AutomationRef object = idle->createObject(TestProgId);
        RawClient watcher(server.port());
        EXPECT_TRUE(readAnswer(watcher.socket, 3000).value(proto::Error).toString().startsWith(QStringLiteral("Session closed")));
        QThread::msleep(200); // coarse timers may fire a little late
        const QString message = refusalOf([&] { object->call(QStringLiteral("Echo"), 1); });
        // Either message is accepted: the client either reads the server's closing notice or finds
        // the socket already closed.
        EXPECT_TRUE(message.contains(QStringLiteral("Session closed after"))
                    || message.contains(QStringLiteral("was lost")))
                << message.toStdString();
    }
}

TEST(Session, ClientsBeyondTheLimitAreToldTheServerIsBusy)
{
    ServerOptions options = ServerThread::defaultOptions();
    // With one session allowed, the second login is told the server is busy, while the first
    // session keeps working.
    options.maxSessions = 1;
    ServerThread server(options);
    const auto first = server.login();
    const QString message = refusalOf([&] { server.login(); });
    EXPECT_TRUE(message.contains(QStringLiteral("busy"))) << message.toStdString();
    EXPECT_EQ(first->createObject(TestProgId)->call(QStringLiteral("Echo"), 1), Variant(1));
}

// Failed logins are counted per address too: the authenticator must learn
// where a login comes from.
TEST(Session, TheAuthenticatorLearnsTheClientsAddress)
{
    ServerOptions options = ServerThread::defaultOptions();
    // The pointer is taken from the defaults before the server takes the options. The cast assumes
    // the defaults hold a FakeAuthenticator.
    const auto authenticator = std::static_pointer_cast<FakeAuthenticator>(options.authenticator);
    ServerThread server(options);
    QTcpSocket socket;
    ASSERT_TRUE(connectFrom(socket, QStringLiteral("127.0.0.7"), server.port()));
    socket.write(frameOf(helloWithPassword()));
    EXPECT_TRUE(readAnswer(socket).value(proto::Ok).toBool());
    EXPECT_EQ(authenticator->lastPeer(), QHostAddress(QStringLiteral("127.0.0.7")));
}
