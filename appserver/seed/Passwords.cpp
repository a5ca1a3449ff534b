/*
 * Hashes and verifies passwords in libsodium's crypto_pwhash string format and keeps the hashes in
 * ADMPW, one row per user in PW001. storedHash reads a hash only for a user whose ORVMA row has
 * MA005 = 'Y', and matches then verifies it without touching the database; check simply chains the
 * two. Every path that hashes or verifies initialises libsodium first. matches also caps how many
 * verifications run at once through one semaphore shared by all callers.
 */
#include "seed/Passwords.h"
#include "storage/StorageError.h"

#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>
#include <sodium.h>

namespace tessaro::server::Passwords {

namespace {
void ensureSodium()
{
    // sodium_init answers 0 on first success and 1 when already initialised, so only a negative
    // result is a failure and calling it before every use costs little.
    if (sodium_init() < 0)
        throw StorageError(QStringLiteral("libsodium cannot be initialised"));
}
} // namespace

QByteArray hash(const QString &password)
{
    ensureSodium();
    const QByteArray plain = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.constData(), quint64(plain.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw StorageError(QStringLiteral("Not enough memory to hash a password"));
    // crypto_pwhash_str writes a NUL-terminated string into out, and the QByteArray copy stops at
    // that NUL.
    return QByteArray(out);
}

bool verify(const QByteArray &hash, const QString &password)
{
    ensureSodium();
    const QByteArray plain = password.toUtf8();
    // crypto_pwhash_str_verify reads the hash as a C string, so an explicit terminator is appended
    // to the stored bytes.
    const QByteArray terminated = hash + '\0';
    return crypto_pwhash_str_verify(terminated.constData(), plain.constData(), quint64(plain.size())) == 0;
}

void set(QSqlDatabase &db, const QString &user, const QString &password)
{
    const QByteArray h = hash(password);
    QSqlQuery q(db);
    // The old row is deleted before the insert, so a user keeps at most one hash row however often
    // set runs.
    q.prepare(QStringLiteral("DELETE FROM ADMPW WHERE PW001 = ?"));
    q.addBindValue(user);
    if (!q.exec())
        throw StorageError(QStringLiteral("Cannot store the password of %1").arg(user), q.lastError());
    q.prepare(QStringLiteral("INSERT INTO ADMPW (PW001, PW002) VALUES (?, ?)"));
    q.addBindValue(user);
    q.addBindValue(QString::fromLatin1(h));
    if (!q.exec())
        throw StorageError(QStringLiteral("Cannot store the password of %1").arg(user), q.lastError());
}

std::optional<QByteArray> storedHash(QSqlDatabase &db, const QString &user)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT PW002 FROM ADMPW JOIN ORVMA ON MA001 = PW001 "
                             "WHERE PW001 = ? AND MA005 = 'Y'"));
    q.addBindValue(user);
    if (!q.exec())
        throw StorageError(QStringLiteral("Cannot read the credentials"), q.lastError());
    if (q.next())
        return q.value(0).toString().toLatin1();
    return std::nullopt;
}

bool matches(const std::optional<QByteArray> &stored, const QString &password)
{
    static QSemaphore running(qMax(2, QThread::idealThreadCount()));
    // Built once, on the first call, from a random number, so no caller knows a password for it;
    // it exists only to give an unknown user a verify of the same cost.
    static const QByteArray dummy = hash(QString::fromLatin1(QByteArray::number(randombytes_random())));
    running.acquire();
    const QSemaphoreReleaser turn(running);
    const bool ok = verify(stored.value_or(dummy), password);
    // verify has already run by now in both cases, so an unknown or inactive user is answered only
    // after the same work as a real one.
    return ok && stored.has_value();
}

bool check(QSqlDatabase &db, const QString &user, const QString &password)
{
    return matches(storedHash(db, user), password);
}

} // namespace tessaro::server::Passwords
