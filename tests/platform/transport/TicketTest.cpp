// Login tickets: bound to the login that got them, gone when it ends.
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/ClientLogin.h"
#include "transport/TicketStore.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::transport;
using namespace tessaro::transport::test;

namespace {

// A KL login of company C1 on database DB1, with the last field left empty. Workstation is the
// address it is issued to.
const SessionIdentity Kl{QStringLiteral("C1"), QStringLiteral("KL"), QStringLiteral("Name of KL"), QStringLiteral("DB1"), {}};
const QHostAddress Workstation(QStringLiteral("10.0.0.1"));

// Opens a connection that carries only the ticket, with no company, user or password.
std::shared_ptr<ClientConnection> withTicket(const ServerThread &server, const QString &ticket)
{
    return ClientConnection::open(QStringLiteral("127.0.0.1"), server.port(), Credentials{{}, {}, {}, ticket});
}

// The same text is expected for expired, forged, logged-out and revoked tickets.
const QString RefusedTicket = QStringLiteral("Login failed: the login ticket is unknown or expired; log in again");

} // namespace

TEST(TicketStore, ATicketOpensSessionsOnlyForItsLogin)
{
    TicketStore store;
    int ended = 0;
    // issue returns the ticket together with the login's own pass. The callback counts how often
    // this login is ended from outside.
    TicketStore::Issued issued = store.issue(Kl, Workstation, [&ended] { ++ended; });
    const struct {
        const char *name;
        QHostAddress from;
        bool joins;
    } cases[] = {
            {"sameAddress", Workstation, true},
            {"sameAddressMapped", QHostAddress(QStringLiteral("::ffff:10.0.0.1")), true},
            {"otherAddress", QHostAddress(QStringLiteral("10.0.0.2")), false},
    };
    std::vector<std::shared_ptr<TicketStore::Pass>> passes;
    int membersEnded = 0;
    for (const auto &c : cases) {
        QString why;
        auto pass = store.join(issued.ticket, c.from, [&membersEnded] { ++membersEnded; }, &why);
        EXPECT_EQ(pass != nullptr, c.joins) << c.name << ": " << why.toStdString();
        if (pass) {
            EXPECT_EQ(pass->identity().userId, QStringLiteral("KL"));
            passes.push_back(pass);
        }
    }
    EXPECT_EQ(store.join(QStringLiteral("forged"), Workstation), nullptr);

    // A session of the login leaving ends nothing else.
    passes.pop_back();
    EXPECT_EQ(membersEnded, 0);
    // The login's own session ending is the logout.
    issued.pass.reset();
    EXPECT_EQ(membersEnded, 1);
    EXPECT_EQ(ended, 0); // it knows, it is ending already
    EXPECT_EQ(store.join(issued.ticket, Workstation), nullptr);
    EXPECT_EQ(store.liveTickets(), 0);
}

TEST(TicketStore, ALifetimeOfZeroNeverOpensASession)
{
    // With a lifetime of zero a ticket is still issued, but no join ever succeeds.
    TicketStore store(0);
    const TicketStore::Issued issued = store.issue(Kl, Workstation);
    EXPECT_EQ(store.join(issued.ticket, Workstation), nullptr);
}

TEST(TicketStore, RevokingAUserEndsEveryLoginOfThatUserOnly)
{
    TicketStore store;
    int klEnded = 0;
    int hrEnded = 0;
    // The login and its member both count into klEnded, so revoking KL reaches 2. The return value
    // counts logins, which gives 1.
    const auto kl = store.issue(Kl, Workstation, [&] { ++klEnded; });
    const auto klMember = store.join(kl.ticket, Workstation, [&] { ++klEnded; });
    SessionIdentity hr = Kl;
    hr.userId = QStringLiteral("HR01");
    const auto hr01 = store.issue(hr, Workstation, [&] { ++hrEnded; });
    SessionIdentity otherCompany = Kl;
    otherCompany.companyId = QStringLiteral("C2");
    const auto klOfC2 = store.issue(otherCompany, Workstation);

    EXPECT_EQ(store.revokeUser(QStringLiteral("C1"), QStringLiteral("KL")), 1);
    EXPECT_EQ(klEnded, 2);
    EXPECT_EQ(hrEnded, 0);
    EXPECT_EQ(store.join(kl.ticket, Workstation), nullptr);
    EXPECT_NE(store.join(hr01.ticket, Workstation), nullptr);
    EXPECT_NE(store.join(klOfC2.ticket, Workstation), nullptr);
    // An empty company matches every company, so this revokes the remaining KL login, the one of
    // C2.
    EXPECT_EQ(store.revokeUser(QString(), QStringLiteral("KL")), 1); // every company
}

TEST(Tickets, AnExpiredTicketNeverOpensASession)
{
    ServerOptions options = ServerThread::defaultOptions();
    // Login works with a zero-lifetime store, but its ticket is refused immediately.
    options.tickets = std::make_shared<TicketStore>(0);
    ServerThread server(options);
    const auto login = server.login();
    EXPECT_EQ(refusalOf([&] { withTicket(server, login->session().ticket); }), RefusedTicket);
}

TEST(Tickets, LogoutEndsTheTicketAndItsConnections)
{
    ServerThread server;
    const SessionInfo info = ClientLogin::login(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("C1"),
                                                QStringLiteral("KL"), QStringLiteral("secret"));
    const AutomationRef object = ClientLogin::connect(QStringLiteral("127.0.0.1"), server.port(), TestProgId);
    EXPECT_EQ(object->call(QStringLiteral("Echo"), 1), Variant(1));
    // Two sessions exist: the login's own and the one opened through the ticket by connect.
    EXPECT_EQ(server.sessionCount(), 2);

    ClientLogin::logout();
    // Logout ends the ticket's connection as well. The waits allow for the server ending sessions
    // asynchronously.
    EXPECT_TRUE(waitUntil([&] { return server.sessionCount() == 0; }));
    EXPECT_THROW(object->call(QStringLiteral("Echo"), 1), Exception);
    EXPECT_EQ(refusalOf([&] { withTicket(server, info.ticket); }), RefusedTicket);
}

TEST(Tickets, ADeactivatedUserIsLoggedOutEverywhere)
{
    ServerThread server;
    const auto kl = server.login();
    const AutomationRef klObject = withTicket(server, kl->session().ticket)->createObject(TestProgId);
    const auto hr = server.login(QStringLiteral("HR01"), QStringLiteral("hr-pass"));
    const AutomationRef hrObject = withTicket(server, hr->session().ticket)->createObject(TestProgId);

    // Returns 1 for KL's single login. Of the four sessions, KL's two end and HR01's two remain.
    EXPECT_EQ(server.revokeUser(QStringLiteral("KL")), 1);
    EXPECT_TRUE(waitUntil([&] { return server.sessionCount() == 2; }));
    EXPECT_THROW(klObject->call(QStringLiteral("Echo"), 1), Exception);
    EXPECT_EQ(refusalOf([&] { withTicket(server, kl->session().ticket); }), RefusedTicket);
    EXPECT_EQ(hrObject->call(QStringLiteral("Echo"), 2), Variant(2));
}

// The login's own connection sits idle while the work goes on over the
// ticket's connections: the login lives as long as any of them works.
TEST(Tickets, ALoginIsIdleOnlyWhenAllItsSessionsAre)
{
    ServerOptions options = ServerThread::defaultOptions();
    options.idleTimeoutMs = 600;
    ServerThread server(options);
    const auto login = server.login();
    const AutomationRef object = withTicket(server, login->session().ticket)->createObject(TestProgId);
    for (int i = 0; i < 8; ++i) {
        QThread::msleep(200);
        ASSERT_EQ(object->call(QStringLiteral("Echo"), i), Variant(i)) << i;
    }
    EXPECT_NO_THROW(withTicket(server, login->session().ticket));
    EXPECT_TRUE(waitUntil([&] { return server.sessionCount() == 0; }, 5000));
}
