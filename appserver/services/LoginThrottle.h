#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>
#include <QString>
#include <functional>

namespace tessaro::server {

// Slows down password guessing: after a few failed logins of one user, or
// from one address, every further attempt waits before its password is
// checked, twice as long after each failure, up to a cap. The attempt is
// still checked after the wait, so a guesser can delay the real user's
// login by at most the cap but never lock them out. Attempts for one user
// from addresses it never logged in from take turns, so that guesses in
// parallel wait one after another; from an address where the user logged
// in before, an attempt neither waits its turn nor pays for the user's
// failures elsewhere, only for its address's own. Failures are forgotten
// after a quiet while, and a user's and its address's at a success.
// Thread-safe.
class LoginThrottle
{
public:
    struct Policy {
        int freeFailures = 3;        // failures before the first delay
        qint64 firstDelayMs = 1000;  // the first delay, doubled after each further failure
        qint64 userCapMs = 15000;    // at most this long for a user (the real one waits too)
        qint64 addressCapMs = 60000; // at most this long for an address
        qint64 forgetAfterMs = 15 * 60 * 1000;
    };
    using Clock = std::function<qint64()>;
    using Sleep = std::function<void(qint64 ms)>;

    LoginThrottle();
    explicit LoginThrottle(Policy policy, Clock clock = {}, Sleep sleep = {});

    // An attempt's turn: held while its password is checked.
    class Turn
    {
    public:
        Turn(LoginThrottle &throttle, const QString &user, const QString &address);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

    private:
        LoginThrottle &m_throttle;
        QString m_key; // empty when the attempt did not queue
    };

    // Waits as long as earlier failures of `user` or from `address` (may
    // be empty) ask for; answers how long that was in milliseconds. Call it
    // while holding the attempt's Turn.
    qint64 wait(const QString &user, const QString &address);
    // The delay the next attempt would get now.
    qint64 delayFor(const QString &user, const QString &address);
    void failed(const QString &user, const QString &address);
    void succeeded(const QString &user, const QString &address);
    // Forgets every failure (tests, and an administrator's reset).
    void clear();

    // The one throttle of the process, shared by every way of logging in.
    static LoginThrottle &shared();

private:
    struct Failures {
        int count = 0;
        qint64 last = 0;
    };
    qint64 delayOf(QHash<QString, Failures> &table, const QString &key, qint64 cap, qint64 now);
    // Under the lock: `user` logged in from `address` before.
    bool knownLocked(const QString &user, const QString &address) const;
    void count(QHash<QString, Failures> &table, const QString &key, qint64 now);
    static QString userKey(const QString &user);

    Policy m_policy;
    Clock m_clock;
    Sleep m_sleep;
    QMutex m_mutex;
    QHash<QString, Failures> m_users;
    QHash<QString, Failures> m_addresses;
    QHash<QString, QStringList> m_known; // user -> addresses of its last successes
    QSet<QString> m_turns;               // users whose attempt is being checked
    QWaitCondition m_turnEnded;
};

} // namespace tessaro::server
