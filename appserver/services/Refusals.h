#pragma once

#include "core/Variant.h"

#include <functional>

namespace tessaro::server {

class Storage;

// What a client is told when the database failed under a request: the
// database's own words (which may name its host, port, user and tables) go
// to the server log; the client gets the catalogue's message in the
// session's `language`.
namespace Refusals {

// Runs `call`; a StorageError it raises is logged with `what` and raised
// again as that message. Other errors pass unchanged.
Variant withoutDriverText(
    Storage &storage, const QString &language, const QString &what, const std::function<Variant()> &call);
// The message itself, for errors reported inside an answer.
QString driverFailure(Storage &storage, const QString &language);
// The catalogue's "no right" message naming `program`.
QString noRight(Storage &storage, const QString &language, const QString &program);
// Logs a driver failure of `what`.
void log(const QString &what, const QString &detail);

} // namespace Refusals

} // namespace tessaro::server
