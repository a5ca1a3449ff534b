#include "daemon/StorageConfig.h"
#include "storage/SqliteDriver.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QDir>
#include <QFileInfo>

namespace tessaro::server {

namespace {
const QString Section = QStringLiteral("Storage");

QString pathBeside(const QString &configFile, const QString &path)
{
    return QFileInfo(path).isAbsolute() ? path : QFileInfo(configFile).absoluteDir().filePath(path);
}
} // namespace

std::unique_ptr<StorageDriver> configuredDriver(const IniFile &ini, const QString &configFile)
{
    const QString driver = ini.value(Section, QStringLiteral("Driver"), QStringLiteral("sqlite")).trimmed().toLower();
    if (driver == QLatin1String("sqlite")) {
        const QString folder = ini.value(Section, QStringLiteral("Folder")).trimmed();
        if (folder.isEmpty())
            throw Exception(QStringLiteral("%1: Folder in [Storage] names no folder").arg(configFile));
        return std::make_unique<SqliteDriver>(pathBeside(configFile, folder));
    }
    throw Exception(QStringLiteral("%1: Driver in [Storage] must be sqlite or postgres, not \"%2\"")
                            .arg(configFile, driver));
}

std::shared_ptr<Storage> openConfiguredStorage(const IniFile &ini, const QString &configFile)
{
    auto storage = std::make_shared<Storage>(configuredDriver(ini, configFile));
    // Fails now, with the reason, rather than at the first login.
    storage->companyDatabases();
    return storage;
}

} // namespace tessaro::server
