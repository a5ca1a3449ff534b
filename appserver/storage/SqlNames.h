#pragma once

#include <QString>

namespace tessaro::server {

// The name of a key list entry ("TA001", "TA001 desc") or of a setting that
// must be a plain SQL name; raises tessaro::Exception otherwise.
QString checkedName(const QString &name, const QString &what);

} // namespace tessaro::server
