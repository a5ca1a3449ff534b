#include "services/LoginThrottle.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

namespace tessaro::server::test {

namespace {

// A throttle on a clock the test moves, recording the waits it asks for.
struct Harness {
    qint64 now = 1000000;
    QList<qint64> waits;
    LoginThrottle throttle{LoginThrottle::Policy{}, [this] { return now; }, [this](qint64 ms) {
                               waits.append(ms);
                               now += ms;
                           }};

    void fail(const QString &user, const QString &address, int times)
    {
        for (int i = 0; i < times; ++i) {
            throttle.wait(user, address);
            throttle.failed(user, address);
        }
    }
};

QStringList s_loginLog;
void recordLogin(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "tessaro.appserver.login") == 0)
        s_loginLog.append(message);
}

} // namespace

TEST(LoginThrottle, DelayDoublesAfterTheFreeFailuresUpToTheUsersCap)
{
    Harness h;
    const LoginThrottle::Policy policy;
    h.fail(QStringLiteral("KL"), QString(), policy.freeFailures);
    EXPECT_TRUE(h.waits.isEmpty());
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QString()), 0);
    h.fail(QStringLiteral("KL"), QString(), 1);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QString()), policy.firstDelayMs);
    h.fail(QStringLiteral("KL"), QString(), 1);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("kl "), QString()), 2 * policy.firstDelayMs) << "ids are compared trimmed, any case";
    h.fail(QStringLiteral("KL"), QString(), 40);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QString()), policy.userCapMs);
    for (qint64 w : std::as_const(h.waits))
        EXPECT_LE(w, policy.userCapMs);
    // Another user is not slowed down by KL's failures.
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("HR01"), QString()), 0);
}

TEST(LoginThrottle, AnAddressIsSlowedDownForEveryUserItTries)
{
    Harness h;
    const LoginThrottle::Policy policy;
    for (int i = 0; i <= policy.freeFailures; ++i)
        h.fail(QStringLiteral("U%1").arg(i), QStringLiteral("10.0.0.9"), 1);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("NEW"), QStringLiteral("10.0.0.9")), policy.firstDelayMs);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("NEW"), QStringLiteral("10.0.0.10")), 0);
    h.fail(QStringLiteral("U9"), QStringLiteral("10.0.0.9"), 40);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("NEW"), QStringLiteral("10.0.0.9")), policy.addressCapMs);
}

TEST(LoginThrottle, SuccessAndTimeForgetFailures)
{
    Harness h;
    const LoginThrottle::Policy policy;
    h.fail(QStringLiteral("KL"), QStringLiteral("10.0.0.9"), policy.freeFailures + 2);
    ASSERT_GT(h.throttle.delayFor(QStringLiteral("KL"), QString()), 0);
    // The wait counts from the last failure.
    h.now += 500;
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QString()), 2 * policy.firstDelayMs - 500);
    h.throttle.succeeded(QStringLiteral("KL"), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QString()), 0);
    EXPECT_GT(h.throttle.delayFor(QStringLiteral("KL"), QStringLiteral("10.0.0.9")), 0) << "the address keeps its count";
    h.now += policy.forgetAfterMs + 1;
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QStringLiteral("10.0.0.9")), 0);
    h.fail(QStringLiteral("KL"), QStringLiteral("10.0.0.9"), 1);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QStringLiteral("10.0.0.9")), 0) << "counting starts again";
}

TEST(LoginThrottle, EachFailureWritesALogLineWithoutThePassword)
{
    s_loginLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordLogin);
    Harness h;
    h.fail(QStringLiteral("KL"), QStringLiteral("10.0.0.9"), 5);
    qInstallMessageHandler(previous);
    ASSERT_EQ(s_loginLog.size(), 5);
    EXPECT_TRUE(s_loginLog.constLast().contains(QLatin1String("KL"))) << s_loginLog.constLast().toStdString();
    EXPECT_TRUE(s_loginLog.constLast().contains(QLatin1String("10.0.0.9")));
}

} // namespace tessaro::server::test
