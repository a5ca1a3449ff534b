/*
 * Turns the [Storage] section of the configuration file into a storage driver, and into an opened
 * Storage. configuredDriver chooses SQLite or PostgreSQL by the Driver entry and validates that
 * driver's entries. openConfiguredStorage adds the pool size and touches the company databases so
 * that a storage that cannot be reached fails at start. Every bad entry raises Exception through
 * fail, prefixed with the configuration file's name, and relative paths are resolved against the
 * folder of that file.
 */
#include "daemon/StorageConfig.h"
#include "storage/PostgresDriver.h"
#include "storage/SqliteDriver.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessaro::server {

namespace {
const QString Section = QStringLiteral("Storage");

// For example, with /etc/t/app.ini and Folder=data the result is /etc/t/data; an absolute path is
// kept.
QString pathBeside(const QString &configFile, const QString &path)
{
    return QFileInfo(path).isAbsolute() ? path : QFileInfo(configFile).absoluteDir().filePath(path);
}
// Marked noreturn, so callers need no value after it, as in configuredDriver's last line.
[[noreturn]] void fail(const QString &configFile, const QString &message)
{
    throw Exception(QStringLiteral("%1: %2").arg(configFile, message));
}

// The password from a file (its first line) or an environment variable, so
// that the configuration file itself holds no secret.
QString postgresPassword(const IniFile &ini, const QString &configFile)
{
    const QString fileName = ini.value(Section, QStringLiteral("PasswordFile")).trimmed();
    const QString variable = ini.value(Section, QStringLiteral("PasswordVariable")).trimmed();
    // The Password key is refused even when PasswordFile or PasswordVariable is also given.
    if (ini.contains(Section, QStringLiteral("Password")))
        fail(configFile, QStringLiteral("a password may not stand in the file: use PasswordFile or PasswordVariable in [Storage]"));
    // PasswordFile wins over PasswordVariable when both are set.
    if (!fileName.isEmpty()) {
        QFile file(pathBeside(configFile, fileName));
        if (!file.open(QIODevice::ReadOnly))
            fail(configFile, QStringLiteral("cannot read the PasswordFile %1: %2").arg(file.fileName(), file.errorString()));
        // Only the first line is used, with CR and LF removed, so a file saved with Windows line
        // endings still gives the bare password.
        return QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    }
    if (!variable.isEmpty()) {
        if (!qEnvironmentVariableIsSet(variable.toLocal8Bit().constData()))
            fail(configFile, QStringLiteral("the environment variable %1 named by PasswordVariable is not set").arg(variable));
        // A variable that is set but empty yields an empty password.
        return qEnvironmentVariable(variable.toLocal8Bit().constData());
    }
    return {}; // e.g. peer or trust authentication
}

// A whole number of seconds from [Storage], `fallback` when the entry is absent.
int seconds(const IniFile &ini, const QString &configFile, const QString &key, int fallback, int low, int high)
{
    // An absent or blank entry gives the fallback; the range check is inclusive, so LockTimeout=0
    // is accepted and LockTimeout=abc fails.
    const QString text = ini.value(Section, key).trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        fail(configFile,
            QStringLiteral("%1 in [Storage] must be a number of seconds from %2 to %3, not \"%4\"")
                .arg(key)
                .arg(low)
                .arg(high)
                .arg(text));
    return value;
}

PostgresSettings postgresSettings(const IniFile &ini, const QString &configFile)
{
    PostgresSettings s;
    // Each entry not given keeps the default from PostgresSettings.
    s.host = ini.value(Section, QStringLiteral("Host"), s.host).trimmed();
    const QString port = ini.value(Section, QStringLiteral("Port"), QString::number(s.port));
    bool ok = false;
    s.port = port.toInt(&ok);
    if (!ok || s.port < 1 || s.port > 65535)
        fail(configFile, QStringLiteral("Port in [Storage] must be a number from 1 to 65535, not \"%1\"").arg(port));
    s.database = ini.value(Section, QStringLiteral("Database")).trimmed();
    s.user = ini.value(Section, QStringLiteral("User")).trimmed();
    s.readerUser = ini.value(Section, QStringLiteral("ReaderUser")).trimmed();
    if (s.database.isEmpty() || s.user.isEmpty())
        fail(configFile, QStringLiteral("PostgreSQL storage needs Database and User in [Storage]"));
    s.password = postgresPassword(ini, configFile);
    // Stored in milliseconds: LockTimeout=10 gives 10000.
    s.lockTimeoutMs = 1000 * seconds(ini, configFile, QStringLiteral("LockTimeout"), s.lockTimeoutMs / 1000, 0, 3600);
    s.idleInTransactionMs = 1000
        * seconds(ini, configFile, QStringLiteral("IdleTransactionTimeout"), s.idleInTransactionMs / 1000, 0, 3600);
    s.keepAliveIdleS = seconds(ini, configFile, QStringLiteral("KeepAlive"), s.keepAliveIdleS, 0, 7200);
    // Keeps the probe interval between 1 and the idle time: KeepAlive=0 gives 1, and KeepAlive=3
    // caps it at 3.
    s.keepAliveIntervalS = qMax(1, qMin(s.keepAliveIntervalS, s.keepAliveIdleS));
    return s;
}

} // namespace

std::unique_ptr<StorageDriver> configuredDriver(const IniFile &ini, const QString &configFile)
{
    // Trimmed and lowercased, so "SQLite" is accepted; without the entry, sqlite is used.
    const QString driver = ini.value(Section, QStringLiteral("Driver"), QStringLiteral("sqlite")).trimmed().toLower();
    if (driver == QLatin1String("sqlite")) {
        const QString folder = ini.value(Section, QStringLiteral("Folder")).trimmed();
        if (folder.isEmpty())
            fail(configFile, QStringLiteral("Folder in [Storage] names no folder"));
        return std::make_unique<SqliteDriver>(pathBeside(configFile, folder));
    }
    if (driver == QLatin1String("postgres"))
        return std::make_unique<PostgresDriver>(postgresSettings(ini, configFile));
    // The message quotes the lowercased value.
    fail(configFile, QStringLiteral("Driver in [Storage] must be sqlite or postgres, not \"%1\"").arg(driver));
}

std::shared_ptr<Storage> openConfiguredStorage(const IniFile &ini, const QString &configFile)
{
    auto storage = std::make_shared<Storage>(configuredDriver(ini, configFile));
    // Without a PoolSize entry, Storage keeps its own default.
    const QString poolSize = ini.value(Section, QStringLiteral("PoolSize")).trimmed();
    if (!poolSize.isEmpty()) {
        bool ok = false;
        const int size = poolSize.toInt(&ok);
        if (!ok || size < 1 || size > 1000)
            fail(configFile, QStringLiteral("PoolSize in [Storage] must be a number from 1 to 1000, not \"%1\"").arg(poolSize));
        storage->setPoolSize(size);
    }
    // Fails now, with the reason, rather than at the first login.
    storage->companyDatabases();
    return storage;
}

} // namespace tessaro::server
