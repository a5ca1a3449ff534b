#include "HostPaths.h"

#include <QDir>

namespace HostPaths {

QString dataDir()
{
    const QString configured = qEnvironmentVariable("TESSARO_DATA_DIR");
    return configured.isEmpty() ? QStringLiteral(TESSARO_SOURCE_DATA_DIR) : configured;
}

QString helpDir()
{
    return QDir(dataDir()).filePath(QStringLiteral("help"));
}

QString demoLoginFile()
{
    return QDir(dataDir()).filePath(QStringLiteral("demo/login.ini"));
}

} // namespace HostPaths
