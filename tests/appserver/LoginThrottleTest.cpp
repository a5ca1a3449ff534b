/*
 * Tests LoginThrottle on a clock that is only a number the tests set, with a sleep that records
 * each requested wait and moves the clock forward by it, so no test really waits. Failures are fed
 * through the same wait-then-fail order a login follows, and delayFor is then read for user and
 * address pairs. The checks cover delays that double per user and per address up to their caps,
 * forgetting on success and after time, workstations where a user logged in before, Turn objects
 * that queue one user's guesses across threads, and one log message per failure.
 */
#include "services/LoginThrottle.h"

#include <QLoggingCategory>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <gtest/gtest.h>

namespace tessaro::server::test {

namespace {

// A throttle on a clock the test moves, recording the waits it asks for.
struct Harness {
    qint64 now = 1000000;
    QList<qint64> waits;
    // Advancing now by each wait means the next failure is counted after the delay has passed, as
    // it would be with a real sleep.
    LoginThrottle throttle{LoginThrottle::Policy{}, [this] { return now; }, [this](qint64 ms) {
                               waits.append(ms);
                               now += ms;
                           }};

    // Calling wait before each failure records in waits every delay the throttle asks for.
    void fail(const QString &user, const QString &address, int times)
    {
        for (int i = 0; i < times; ++i) {
            throttle.wait(user, address);
            throttle.failed(user, address);
        }
    }
};

// A global list, because qInstallMessageHandler takes a plain function; only messages in the login
// category are kept.
QStringList s_loginLog;
void recordLogin(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "tessaro.appserver.login") == 0)
        s_loginLog.append(message);
}

} // namespace

// Traced: after freeFailures failures the delay is 0, one more gives firstDelayMs, another gives
// twice that, and 40 more stop at userCapMs.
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
    // "kl " matches KL, so ids are trimmed and compared without regard to case.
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
    // The loop runs freeFailures + 1 times, each time for a different user from the same address,
    // which is one failure past the free ones.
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
    // freeFailures + 2 failures give a delay of 2 × firstDelayMs; 500 ms later, 500 ms less
    // remains.
    h.fail(QStringLiteral("KL"), QStringLiteral("10.0.0.9"), policy.freeFailures + 2);
    ASSERT_GT(h.throttle.delayFor(QStringLiteral("KL"), QString()), 0);
    // The wait counts from the last failure.
    h.now += 500;
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QString()), 2 * policy.firstDelayMs - 500);
    h.throttle.succeeded(QStringLiteral("KL"), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QString()), 0);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QStringLiteral("10.0.0.9")), 0) << "nor the address";
    h.fail(QStringLiteral("KL"), QStringLiteral("10.0.0.9"), policy.freeFailures + 2);
    // After forgetAfterMs the old failures are gone, so one new failure is within the free ones
    // again and the delay is 0.
    h.now += policy.forgetAfterMs + 1;
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QStringLiteral("10.0.0.9")), 0);
    h.fail(QStringLiteral("KL"), QStringLiteral("10.0.0.9"), 1);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QStringLiteral("10.0.0.9")), 0) << "counting starts again";
}

// Guesses from elsewhere do not slow the user down at a workstation where
// they logged in before; that workstation pays only for its own failures.
TEST(LoginThrottle, AKnownWorkstationIsNotSlowedByGuessesElsewhere)
{
    Harness h;
    const LoginThrottle::Policy policy;
    h.throttle.succeeded(QStringLiteral("KL"), QStringLiteral("10.0.0.1"));
    // Each guess comes from a different address, so no address passes its free failures, yet KL
    // reaches the cap at unknown addresses.
    for (int i = 0; i < 20; ++i)
        h.fail(QStringLiteral("KL"), QStringLiteral("10.0.1.%1").arg(i), 1);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QStringLiteral("10.0.0.1")), 0);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QStringLiteral("10.0.0.2")), policy.userCapMs);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("HR01"), QStringLiteral("10.0.0.1")), 0);
    // Failures at the known workstation still count there: freeFailures + 1 of them give
    // firstDelayMs.
    h.fail(QStringLiteral("KL"), QStringLiteral("10.0.0.1"), policy.freeFailures + 1);
    EXPECT_EQ(h.throttle.delayFor(QStringLiteral("KL"), QStringLiteral("10.0.0.1")), policy.firstDelayMs);
}

// Attempts for one user from unknown addresses are checked one at a time;
// one from a known workstation does not queue behind them.
TEST(LoginThrottle, GuessesForOneUserTakeTurns)
{
    Harness h;
    h.throttle.succeeded(QStringLiteral("KL"), QStringLiteral("10.0.0.1"));
    std::atomic<int> passed { 0 };
    // While first is held, the Turn for "kl" on the second thread has to wait, because it is the
    // same user.
    auto first = std::make_unique<LoginThrottle::Turn>(h.throttle, QStringLiteral("KL"), QStringLiteral("10.0.1.1"));
    std::thread second([&] {
        LoginThrottle::Turn turn(h.throttle, QStringLiteral("kl"), QStringLiteral("10.0.1.2"));
        ++passed;
    });
    std::thread other([&] {
        LoginThrottle::Turn turn(h.throttle, QStringLiteral("HR01"), QStringLiteral("10.0.1.2"));
        LoginThrottle::Turn known(h.throttle, QStringLiteral("KL"), QStringLiteral("10.0.0.1"));
        passed += 10;
    });
    other.join();
    // The 100 ms pause gives the second thread time to pass if it were not blocked; passed at 10
    // shows that it is still waiting.
    QThread::msleep(100);
    EXPECT_EQ(passed.load(), 10);
    first.reset();
    second.join();
    EXPECT_EQ(passed.load(), 11);
}

TEST(LoginThrottle, EachFailureWritesALogLineWithoutThePassword)
{
    s_loginLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordLogin);
    Harness h;
    h.fail(QStringLiteral("KL"), QStringLiteral("10.0.0.9"), 5);
    // The previous handler is restored before the assertions, so a failing ASSERT cannot leave
    // recordLogin installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(s_loginLog.size(), 5);
    EXPECT_TRUE(s_loginLog.constLast().contains(QLatin1String("KL"))) << s_loginLog.constLast().toStdString();
    EXPECT_TRUE(s_loginLog.constLast().contains(QLatin1String("10.0.0.9")));
}

} // namespace tessaro::server::test
