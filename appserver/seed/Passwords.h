#pragma once

#include <QByteArray>
#include <QString>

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
} // namespace Passwords

} // namespace tessaro::server
