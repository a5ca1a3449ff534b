/*
 * Resolves the host's data folder in three steps and builds the help and demo-login paths under
 * it; each call reads the environment and the file system again, with nothing cached.
 */
#include "HostPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace HostPaths {

QString dataDir()
{
    // A non-empty variable wins without any check that the folder exists.
    const QString configured = qEnvironmentVariable("TESSARO_DATA_DIR");
    if (!configured.isEmpty())
        return configured;
    // Installed: the programs in <prefix>/lib/tessaro, the data in <prefix>/share/tessaro.
    if (QCoreApplication::instance()) {
        // Only tried when an application object exists, since applicationDirPath needs one; a
        // "client" subfolder marks the installed data folder.
        const QString installed
            = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../share/tessaro"));
        if (QFileInfo::exists(QDir(installed).filePath(QStringLiteral("client"))))
            return QDir::cleanPath(installed);
    }
    // The last fallback is a path fixed when the host was built.
    return QStringLiteral(TESSARO_SOURCE_DATA_DIR);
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
