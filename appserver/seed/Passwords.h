#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QSqlDatabase;

namespace tessaro::server {

// Password hashes (libsodium crypto_pwhash_str): salted, with the cost
// parameters inside the hash text. Plain passwords are never stored.
namespace Passwords {
QByteArray hash(const QString &password); // raises StorageError when out of memory
bool verify(const QByteArray &hash, const QString &password);
// Stores the hash of `password` for `user` in the credentials table.
void set(QSqlDatabase &db, const QString &user, const QString &password);
// True when `user` exists, is active and `password` matches its hash.
bool check(QSqlDatabase &db, const QString &user, const QString &password);
// The two halves of check(), so that the slow second one runs without a
// database connection: the hash of an active user (none for an unknown or
// inactive one) ...
std::optional<QByteArray> storedHash(QSqlDatabase &db, const QString &user);
// ... and whether `password` matches it. Without a hash a dummy one is
// checked, so that the time of the answer does not tell which user ids
// exist. Only a few checks run at once (each takes a core and 64 MB);
// the others wait their turn.
bool matches(const std::optional<QByteArray> &hash, const QString &password);
} // namespace Passwords

} // namespace tessaro::server
