#include "seed/DatabaseSetup.h"
#include "seed/DemoData.h"
#include "seed/Passwords.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>

namespace tessaro::server {

QString defaultDataFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("TESSARO_DATA_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(TESSARO_SOURCE_DATA_DIR);
}

DatabaseSetup::DatabaseSetup(Storage &storage, Options options)
    : m_storage(storage)
    , m_options(std::move(options))
{
    if (m_options.demoSettings.isEmpty())
        m_options.demoSettings = QDir(m_options.dataFolder).filePath(QStringLiteral("seed/demo.ini"));
}

QString DatabaseSetup::readFile(const QString &relativePath) const
{
    QFile file(QDir(m_options.dataFolder).filePath(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
    return QString::fromUtf8(file.readAll());
}

void DatabaseSetup::run()
{
    if (!QFile::exists(m_options.demoSettings))
        throw StorageError(QStringLiteral("No demo settings at %1").arg(m_options.demoSettings));
    const QSettings demo(m_options.demoSettings, QSettings::IniFormat);
    const QString companyId = demo.value(QStringLiteral("company/id")).toString();
    m_database = demo.value(QStringLiteral("company/database"), companyId).toString();
    if (!isValidDatabaseName(m_database))
        throw StorageError(QStringLiteral("Invalid company database name \"%1\"").arg(m_database));
    m_candidates = m_options.candidateCount >= 0 ? m_options.candidateCount
                                                 : demo.value(QStringLiteral("candidates/count"), 300).toInt();
    const quint32 seed = demo.value(QStringLiteral("candidates/seed"), 1).toUInt();

    const QString schemaSystem = readFile(QStringLiteral("schema/system.sql"));
    const QString schemaCompany = readFile(QStringLiteral("schema/company.sql"));
    const QString seedSystem = readFile(QStringLiteral("seed/system.sql"));
    const QString seedMessages = readFile(QStringLiteral("seed/messages.sql"));
    const QString seedCompany = readFile(QStringLiteral("seed/company.sql"));

    StorageDriver &driver = m_storage.driver();
    driver.createCompany(m_database);
    const QString setupName = QStringLiteral("tessaro-setup-") + m_database;
    {
        QSqlDatabase company = driver.openCompany(setupName, m_database);
        runScript(m_storage, company, schemaCompany);
        runScript(m_storage, company, seedCompany);
        driver.finishCreate(company, m_database);
        m_interviews = DemoData(seed, companyId).generate(company, m_candidates);
    }
    Storage::releaseConnection(setupName);

    driver.createSystem();
    const QString systemName = QStringLiteral("tessaro-setup-system");
    {
        QSqlDatabase system = driver.open(systemName, {}, false);
        runScript(m_storage, system, schemaSystem);
        runScript(m_storage, system, seedSystem);
        runScript(m_storage, system, seedMessages);
        driver.finishCreate(system, QString());
        QSettings users(m_options.demoSettings, QSettings::IniFormat);
        users.beginGroup(QStringLiteral("users"));
        const QStringList names = users.childKeys();
        for (const QString &user : names)
            Passwords::set(system, user, users.value(user).toString());
        // Numbering goes on after the demo numbers.
        QSqlQuery counters(system);
        counters.prepare(QStringLiteral("INSERT INTO ADMNR (NR001, NR002, NR003, NR004) VALUES (?, 'CNDTA', ?, ?)"));
        QSqlDatabase company = driver.openCompany(setupName, m_database);
        QSqlQuery months(company);
        if (!months.exec(QStringLiteral("SELECT substr(TA001, 1, 6), max(substr(TA001, 7)) FROM CNDTA GROUP BY 1")))
            throw StorageError(QStringLiteral("Cannot read the demo numbers"), months.lastError());
        while (months.next()) {
            counters.addBindValue(m_database);
            counters.addBindValue(months.value(0).toString());
            counters.addBindValue(months.value(1).toInt());
            if (!counters.exec())
                throw StorageError(QStringLiteral("Cannot store the numbering counters"), counters.lastError());
        }
    }
    Storage::releaseConnection(setupName);
    Storage::releaseConnection(systemName);
}

} // namespace tessaro::server
