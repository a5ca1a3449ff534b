#pragma once

#include <QString>

// Where the host finds its shipped files: $TESSARO_DATA_DIR when set, else
// <prefix>/share/tessaro of an installed host, else the data folder of the
// source tree it was built from.
namespace HostPaths {

QString dataDir();
QString helpDir();
// The demo start's settings (company, user, password of the demo data).
QString demoLoginFile();

} // namespace HostPaths
