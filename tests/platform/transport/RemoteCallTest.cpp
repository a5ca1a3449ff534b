/*
 * Checks remote calls made through an object created on a logged-in connection to an in-process
 * test server: values of every kind, properties, by-reference arguments, server objects returned
 * as proxies and their release, error kinds, per-user identity, the class allow list, concurrent
 * sessions, dead connections, call timeouts and frame limits. The fixture starts a ServerThread,
 * logs in and creates a TestProgId object. Each test then calls members by name through that
 * AutomationRef and compares what comes back. TestObject::alive counts the server's live test
 * objects and lets a test see releases.
 */
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/RemoteObject.h"

#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace tessaro;
using namespace tessaro::transport;
using namespace tessaro::transport::test;

namespace {

// Members initialise in declaration order: the server starts before login, and the connection
// exists before createObject. Reordering these fields would use them before they exist.
class RemoteCall : public ::testing::Test
{
protected:
    ServerThread server;
    std::shared_ptr<ClientConnection> connection = server.login();
    AutomationRef object = connection->createObject(TestProgId);
};

Variant grid()
{
    // A 3x2 grid holding a non-ASCII string, a null and a double. The other cells keep whatever
    // array2 puts there, so an echo must also preserve untouched cells.
    Variant g = Variant::array2(3, 2);
    g.at(0, 0) = QStringLiteral("名称");
    g.at(1, 1) = Variant::null();
    g.at(2, 0) = 4.25;
    return g;
}

} // namespace

TEST_F(RemoteCall, EveryKindRoundTrips)
{
    // Empty and null are listed separately and must stay distinct. 1 << 40 is 1099511627776, which
    // does not fit in 32 bits. The time carries 5 ms. The list nests another list holding a null.
    // A zero-length array must not come back as empty.
    const VariantList values = {
            Variant(), Variant::null(), Variant(42), Variant(qint64(1) << 40), Variant(3.0), Variant(true),
            Variant(QStringLiteral("保存失败")), Variant(QDateTime(QDate(2026, 2, 28), QTime(9, 30, 1, 5))),
            Variant::fromList({1, QStringLiteral("x"), Variant::fromList({Variant::null()})}), grid(),
            Variant::array(0)};
    for (const Variant &v : values) {
        const Variant back = object->call(QStringLiteral("Echo"), v);
        // Kind is compared separately from value, so 3.0 must come back as the same kind and not
        // merely as an equal number.
        EXPECT_EQ(back.kind(), v.kind()) << v.debugString().toStdString();
        EXPECT_EQ(back, v) << v.debugString().toStdString();
    }
}

TEST_F(RemoteCall, PropertiesReadAndWrite)
{
    EXPECT_TRUE(object->getProperty(QStringLiteral("Value")).isEmpty());
    // The property is named Value, value and VALUE across these lines, so member names match
    // regardless of case.
    object->setProperty(QStringLiteral("value"), grid());
    EXPECT_EQ(object->getProperty(QStringLiteral("VALUE")), grid());
}

TEST_F(RemoteCall, ByReferenceArgumentsComeBack)
{
    // Fill sets args[1] to a list of two copies of args[0], leaves args[0] and args[2] as they
    // were, and returns true.
    VariantList args{Variant(QStringLiteral("in")), Variant(), Variant(7)};
    EXPECT_TRUE(object->invoke(QStringLiteral("Fill"), args).toBool());
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args.at(0), Variant(QStringLiteral("in")));
    EXPECT_EQ(args.at(1), Variant::fromList({QStringLiteral("in"), QStringLiteral("in")}));
    EXPECT_EQ(args.at(2), Variant(7));

    // Grow appends an element, so a by-reference list can come back longer: here it goes from 1
    // element to 2.
    VariantList grown{Variant(1)};
    object->invoke(QStringLiteral("Grow"), grown);
    EXPECT_EQ(grown, (VariantList{Variant(1), Variant(QStringLiteral("added"))}));
}

TEST_F(RemoteCall, ServerObjectsBecomeProxies)
{
    // Child returns a server object. The client receives a RemoteObject proxy, not a local copy.
    const AutomationRef child = object->call(QStringLiteral("Child")).toObject();
    ASSERT_TRUE(child);
    EXPECT_NE(dynamic_cast<RemoteObject *>(child.get()), nullptr);
    child->setProperty(QStringLiteral("Value"), 5);
    EXPECT_EQ(child->getProperty(QStringLiteral("Value")), Variant(5));
    // Setting the child's Value left the parent's unset, so the two proxies reach different server
    // objects.
    EXPECT_EQ(object->getProperty(QStringLiteral("Value")), Variant());

    // The same server object comes back as the same proxy, and a proxy
    // passed back reaches the object it stands for.
    EXPECT_EQ(object->call(QStringLiteral("Self")).toObject(), object);
    // IsSelf compares its argument with the callee on the server. Passing the child proxy back
    // resolves to the child itself and not to the parent.
    EXPECT_TRUE(child->call(QStringLiteral("IsSelf"), child).toBool());
    EXPECT_FALSE(object->call(QStringLiteral("IsSelf"), child).toBool());

    struct Local : DispatchObject {};
    // An object that lives only in the client cannot be sent as an argument; the call throws
    // instead.
    EXPECT_THROW(object->call(QStringLiteral("Echo"), AutomationRef(std::make_shared<Local>())), Exception);
}

TEST_F(RemoteCall, DroppedProxiesFreeTheirServerObjects)
{
    // TestObject::alive counts the test objects that exist on the in-process server.
    const int before = TestObject::alive;
    {
        AutomationRef child = object->call(QStringLiteral("Child")).toObject();
        EXPECT_EQ(TestObject::alive, before + 1);
    }
    // The release rides on the next request.
    object->call(QStringLiteral("Echo"), 1);
    EXPECT_EQ(TestObject::alive, before);
}

TEST_F(RemoteCall, ServerErrorsRaiseTheirKind)
{
    // The server's message reaches the client unchanged, non-ASCII text included.
    EXPECT_EQ(refusalOf([&] { object->call(QStringLiteral("Fail"), QStringLiteral("记录已被其他用户修改")); }),
              QStringLiteral("记录已被其他用户修改"));
    EXPECT_THROW(object->call(QStringLiteral("Abort")), EAbort);
    EXPECT_THROW(object->call(QStringLiteral("NoSuchMember")), EOleError);
    EXPECT_THROW(object->call(QStringLiteral("Crash")), Exception);
    EXPECT_THROW(connection->createObject(QStringLiteral("No.Such.Class")), EOleError);
    // None of that ended the session.
    EXPECT_EQ(object->call(QStringLiteral("Echo"), 1), Variant(1));
}

TEST_F(RemoteCall, ObjectsActForTheLoggedInUser)
{
    // Identity joins the session's company, user and further parts with slashes, so a session of
    // HR01 gives C1/HR01/... as below.
    EXPECT_EQ(object->call(QStringLiteral("Identity")), Variant(QStringLiteral("C1/KL/DB1/G1")));
    const auto other = server.login(QStringLiteral("HR01"), QStringLiteral("hr-pass"));
    // userName comes from the authenticator at login, not from the client.
    EXPECT_EQ(other->session().userName, QStringLiteral("Name of HR01"));
    EXPECT_EQ(other->createObject(TestProgId)->call(QStringLiteral("Identity")),
              Variant(QStringLiteral("C1/HR01/DB1/G1")));
}

TEST_F(RemoteCall, AllowListLimitsWhatClientsCreate)
{
    ServerOptions options = ServerThread::defaultOptions();
    options.allowedProgIds = {QStringLiteral("Other.Class")};
    // A separate server with its own options; the fixture's server is unaffected.
    ServerThread limited(options);
    EXPECT_THROW(limited.login()->createObject(TestProgId), EOleError);
}

// Each session runs on its own thread: one client blocks in a call until
// another client's call releases it.
TEST_F(RemoteCall, TwoClientsAtOnce)
{
    Variant waited;
    // WaitGate blocks on the server until OpenGate is called. If sessions shared one thread, the
    // second client's calls would go unanswered and join would hang.
    std::thread first([&] {
        const auto c = server.login();
        waited = c->createObject(TestProgId)->call(QStringLiteral("WaitGate"));
    });
    const auto second = server.login(QStringLiteral("HR01"), QStringLiteral("hr-pass"));
    const AutomationRef secondObject = second->createObject(TestProgId);
    // Twenty echoes are answered while the first session is still blocked.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(secondObject->call(QStringLiteral("Echo"), i), Variant(i));
    secondObject->call(QStringLiteral("OpenGate"));
    // The thread writes `waited`, so it is read only after join.
    first.join();
    EXPECT_EQ(waited, Variant(true));
}

TEST_F(RemoteCall, ADeadConnectionRaisesAtTheNextCall)
{
    // The connection and the object outlive the server they point to.
    server.shutdown();
    EXPECT_THROW(object->call(QStringLiteral("Echo"), 1), Exception);
    // The second call also throws, and its message names the server at 127.0.0.1.
    const QString again = refusalOf([&] { object->call(QStringLiteral("Echo"), 1); });
    EXPECT_TRUE(again.contains(QStringLiteral("application server at 127.0.0.1"))) << again.toStdString();
    EXPECT_FALSE(connection->isConnected());
}

TEST_F(RemoteCall, ASlowAnswerTimesOut)
{
    ClientOptions impatient;
    // 200 ms is far shorter than the 2000 ms sleep asked for below.
    impatient.callTimeoutMs = 200;
    const auto c = server.login(QStringLiteral("KL"), QStringLiteral("secret"), impatient);
    const AutomationRef slow = c->createObject(TestProgId);
    const QString message = refusalOf([&] { slow->call(QStringLiteral("Sleep"), 2000); });
    EXPECT_TRUE(message.contains(QStringLiteral("did not answer"))) << message.toStdString();
    // After a timeout the client drops the connection.
    EXPECT_FALSE(c->isConnected());
}

TEST_F(RemoteCall, RequestsOverTheLimitAreRefusedBeforeSending)
{
    ClientOptions small;
    // The client limit of 1000 bytes is below the 5000-character string. The next call still
    // works, so the refusal happened before anything reached the server.
    small.maxFrameSize = 1000;
    const auto c = server.login(QStringLiteral("KL"), QStringLiteral("secret"), small);
    const AutomationRef o = c->createObject(TestProgId);
    EXPECT_THROW(o->call(QStringLiteral("Echo"), QString(5000, QLatin1Char('x'))), Exception);
    EXPECT_EQ(o->call(QStringLiteral("Echo"), 2), Variant(2));
}
