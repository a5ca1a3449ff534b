#pragma once

#include <QString>

namespace tessaro::server {

// Writes a database failure of `what` to the server log, never to a client.
void logStorageFailure(const QString &what, const QString &detail);

} // namespace tessaro::server
