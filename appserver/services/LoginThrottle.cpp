/*
 * Keeps failure counts per user and per address under one mutex and turns them into waits before a
 * password check. An attempt holds a Turn, calls wait, then reports failed or succeeded. A delay
 * is the first delay doubled for each failure past the free ones, capped, less the time since the
 * last failure. The clock and the sleep can be injected; by default they are a monotonic process
 * timer and QThread::msleep.
 */
#include "services/LoginThrottle.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

namespace tessaro::server {

namespace {
Q_LOGGING_CATEGORY(lcLogin, "tessaro.appserver.login")

// A flood of made-up user ids must not grow the tables without bound.
constexpr int MaxKeys = 10000;
// Workstations remembered per user.
constexpr int KnownPerUser = 8;

// Counts from the first call; only differences of these values are used.
qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}
} // namespace

LoginThrottle::LoginThrottle()
    : LoginThrottle(Policy())
{
}

LoginThrottle::LoginThrottle(Policy policy, Clock clock, Sleep sleep)
    : m_policy(policy)
    , m_clock(clock ? std::move(clock) : Clock(&monotonicMs))
    , m_sleep(sleep ? std::move(sleep) : Sleep([](qint64 ms) { QThread::msleep(ulong(ms)); }))
{
}

LoginThrottle &LoginThrottle::shared()
{
    static LoginThrottle throttle;
    return throttle;
}

QString LoginThrottle::userKey(const QString &user)
{
    return user.trimmed().toLower();
}

qint64 LoginThrottle::delayOf(QHash<QString, Failures> &table, const QString &key, qint64 cap, qint64 now)
{
    const auto it = table.find(key);
    if (it == table.end())
        return 0;
    // An entry quiet for longer than forgetAfterMs is dropped when it is read.
    if (now - it->last > m_policy.forgetAfterMs) {
        table.erase(it);
        return 0;
    }
    const int over = it->count - m_policy.freeFailures;
    if (over <= 0)
        return 0;
    // Defaults: 4 failures give over 1 and 1000 ms, and 6 failures give over 3 and 4000 ms. The
    // loop stops once the cap is reached, so the doubling cannot overflow. With the last failure
    // 1500 ms ago, 4000 yields 2500.
    qint64 delay = m_policy.firstDelayMs;
    for (int i = 1; i < over && delay < cap; ++i)
        delay *= 2;
    // Counted from the last failure: a user who comes back later waits less.
    return qBound<qint64>(0, qMin(delay, cap) - (now - it->last), cap);
}

bool LoginThrottle::knownLocked(const QString &user, const QString &address) const
{
    // An empty address is never known.
    return !address.isEmpty() && m_known.value(userKey(user)).contains(address);
}

LoginThrottle::Turn::Turn(LoginThrottle &throttle, const QString &user, const QString &address)
    : m_throttle(throttle)
{
    QMutexLocker lock(&throttle.m_mutex);
    // From a known address no key is taken, so the destructor has nothing to release.
    if (throttle.knownLocked(user, address))
        return;
    m_key = userKey(user);
    // wait() releases the mutex while blocked. The loop rechecks because wakeAll wakes every
    // waiter and only one of them can take the key.
    while (throttle.m_turns.contains(m_key))
        throttle.m_turnEnded.wait(&throttle.m_mutex);
    throttle.m_turns.insert(m_key);
}

LoginThrottle::Turn::~Turn()
{
    if (m_key.isEmpty())
        return;
    QMutexLocker lock(&m_throttle.m_mutex);
    m_throttle.m_turns.remove(m_key);
    // wakeAll, because waiters for different users share one condition.
    m_throttle.m_turnEnded.wakeAll();
}

qint64 LoginThrottle::delayFor(const QString &user, const QString &address)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    const qint64 byUser
        = knownLocked(user, address) ? 0 : delayOf(m_users, userKey(user), m_policy.userCapMs, now);
    const qint64 byAddress = address.isEmpty() ? 0 : delayOf(m_addresses, address, m_policy.addressCapMs, now);
    return qMax(byUser, byAddress);
}

qint64 LoginThrottle::wait(const QString &user, const QString &address)
{
    const qint64 delay = delayFor(user, address);
    if (delay > 0)
        m_sleep(delay);
    return delay;
}

void LoginThrottle::count(QHash<QString, Failures> &table, const QString &key, qint64 now)
{
    // Only a new key in a full table triggers cleanup: expired entries go first, then everything
    // if the table is still full, so a table never exceeds MaxKeys.
    if (table.size() >= MaxKeys && !table.contains(key)) {
        for (auto it = table.begin(); it != table.end();)
            it = now - it->last > m_policy.forgetAfterMs ? table.erase(it) : std::next(it);
        if (table.size() >= MaxKeys)
            table.clear();
    }
    Failures &f = table[key];
    // A stale count starts again at 1 rather than continuing.
    if (f.count > 0 && now - f.last > m_policy.forgetAfterMs)
        f.count = 0;
    ++f.count;
    f.last = now;
}

void LoginThrottle::failed(const QString &user, const QString &address)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    count(m_users, userKey(user), now);
    if (!address.isEmpty())
        count(m_addresses, address, now);
    const int failures = m_users.value(userKey(user)).count;
    // delayFor locks m_mutex itself, so the lock must be released before it is called.
    lock.unlock();
    qCWarning(lcLogin) << "failed login for user" << user.trimmed().left(20)
                                 << (address.isEmpty() ? QString() : QStringLiteral("from ") + address)
                                 << "- failures in a row:" << failures << "- next attempt delayed"
                                 << delayFor(user, address) << "ms";
}

void LoginThrottle::succeeded(const QString &user, const QString &address)
{
    QMutexLocker lock(&m_mutex);
    m_users.remove(userKey(user));
    if (address.isEmpty())
        return;
    m_addresses.remove(address);
    // Same bound as the failure tables; the known addresses of every user are dropped at once.
    if (m_known.size() >= MaxKeys && !m_known.contains(userKey(user)))
        m_known.clear();
    QStringList &known = m_known[userKey(user)];
    known.removeAll(address);
    // The newest address goes first; beyond KnownPerUser (8) the oldest is dropped.
    known.prepend(address);
    if (known.size() > KnownPerUser)
        known.removeLast();
}

void LoginThrottle::clear()
{
    QMutexLocker lock(&m_mutex);
    m_users.clear();
    m_addresses.clear();
    m_known.clear();
}

} // namespace tessaro::server
