/*
 * Builds the demo databases from a data folder, and moves prepared files into place. run() reads
 * demo.ini and every schema and seed file first. It then creates and fills the main company
 * database, then each company of [more-companies], and last the system database. The system
 * database gets the layouts, the further companies, the users' passwords and numbering counters
 * read back from the main company's candidates. Each database is opened under its own setup
 * connection name inside a block, so its QSqlDatabase object is gone before
 * Storage::releaseConnection drops that name. moveInPlace stands apart: it moves one folder's
 * files into another, all of them or none.
 */
#include "seed/DatabaseSetup.h"
#include "seed/DemoData.h"
#include "seed/Passwords.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlQuery>

namespace tessaro::server {

QString defaultDataFolder()
{
    // A non-empty TESSARO_DATA_DIR wins; otherwise the folder fixed when the program was built is
    // used.
    const QString fromEnvironment = qEnvironmentVariable("TESSARO_DATA_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(TESSARO_SOURCE_DATA_DIR);
}

void moveInPlace(const QString &from, const QString &to)
{
    const QDir source(from);
    QDir target(to);
    // Only plain files, hidden and system ones included, are listed; subfolders of from stay where
    // they are.
    const QStringList files = source.entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Every name is checked before the first move, so a collision raises with nothing moved yet.
    for (const QString &file : files) {
        if (QFileInfo::exists(target.filePath(file)))
            throw StorageError(QStringLiteral("%1 exists already").arg(target.filePath(file)));
    }
    if (!target.exists()) {
        if (!target.mkpath(QStringLiteral(".")))
            throw StorageError(QStringLiteral("Cannot create the folder %1").arg(to));
        // Only a folder made here is set to owner read, write and search; an existing folder keeps
        // its permissions.
        QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QStringList moved;
    for (const QString &file : files) {
        // On a failed rename the files moved so far are renamed back under the same names before
        // the error is raised.
        if (!QFile::rename(source.filePath(file), target.filePath(file))) {
            for (const QString &back : std::as_const(moved))
                QFile::rename(target.filePath(back), source.filePath(back));
            throw StorageError(QStringLiteral("Cannot move %1 into %2").arg(file, to));
        }
        moved.append(file);
    }
}

DatabaseSetup::DatabaseSetup(Storage &storage, Options options)
    : m_storage(storage)
    , m_options(std::move(options))
{
    // An empty demo path falls back to seed/demo.ini under the data folder, and run() then checks
    // for that file.
    if (m_options.demoSettings.isEmpty())
        m_options.demoSettings = QDir(m_options.dataFolder).filePath(QStringLiteral("seed/demo.ini"));
}

QString DatabaseSetup::readFile(const QString &relativePath) const
{
    // Paths are relative to the data folder; the whole file is read and decoded as UTF-8.
    QFile file(QDir(m_options.dataFolder).filePath(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
    return QString::fromUtf8(file.readAll());
}

void DatabaseSetup::installLayouts(QSqlDatabase &system, const QString &companyId) const
{
    // The demo's own layouts ([layouts] program=file); they replace the seed's.
    QSettings layouts(m_options.demoSettings, QSettings::IniFormat);
    layouts.beginGroup(QStringLiteral("layouts"));
    const QStringList programs = layouts.childKeys();
    // Each key is a program code and its value a file path relative to the data folder. The code
    // is trimmed and upper-cased, so "cand" and "CAND" store under the same row.
    for (const QString &program : programs) {
        const QString text = readFile(layouts.value(program).toString().trimmed());
        const QString code = program.trimmed().toUpper();
        // Deleting first lets the insert replace a row the seed scripts stored for the same
        // company and program.
        execQuery(system, QStringLiteral("DELETE FROM ADMLY WHERE LY001 = ? AND LY002 = ?"), {companyId, code},
                  QStringLiteral("Cannot store the layouts"));
        execQuery(system, QStringLiteral("INSERT INTO ADMLY (LY001, LY002, LY003) VALUES (?, ?, ?)"),
                  {companyId, code, text}, QStringLiteral("Cannot store the layouts"));
    }
}

void DatabaseSetup::run()
{
    // The file must exist: QSettings would read a missing file as empty and go on with defaults.
    if (!QFile::exists(m_options.demoSettings))
        throw StorageError(QStringLiteral("No demo settings at %1").arg(m_options.demoSettings));
    const QSettings demo(m_options.demoSettings, QSettings::IniFormat);
    const QString companyId = demo.value(QStringLiteral("company/id")).toString();
    // The database name defaults to the company id and must pass isValidDatabaseName before
    // anything is created.
    m_database = demo.value(QStringLiteral("company/database"), companyId).toString();
    if (!isValidDatabaseName(m_database))
        throw StorageError(QStringLiteral("Invalid company database name \"%1\"").arg(m_database));
    // A candidateCount of zero or more overrides demo.ini; -1 reads candidates/count, or 300 when
    // that key is missing.
    m_candidates = m_options.candidateCount >= 0 ? m_options.candidateCount
                                                 : demo.value(QStringLiteral("candidates/count"), 300).toInt();
    const quint32 seed = demo.value(QStringLiteral("candidates/seed"), 1).toUInt();

    // All five files are read before any database is created, so a missing file fails without a
    // half-built database.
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
        // The order is schema, then seed rows, then finishCreate, and only then the generated
        // candidates and the search preparation.
        runScript(m_storage, company, schemaCompany);
        runScript(m_storage, company, seedCompany);
        driver.finishCreate(company, m_database);
        // Only the main company's interviews go into m_interviews.
        m_interviews = DemoData(seed, companyId).generate(company, m_candidates);
        driver.prepareSearch(company, QString());
    }
    // The block has closed, so no copy of the setupName connection is left when the name is
    // released.
    Storage::releaseConnection(setupName);

    // Further companies (section [more-companies], id=database), each with
    // a few candidates: a server holds many, and each sees only its own.
    QSettings more(m_options.demoSettings, QSettings::IniFormat);
    more.beginGroup(QStringLiteral("more-companies"));
    QList<QPair<QString, QString>> others;
    const QStringList otherIds = more.childKeys();
    for (const QString &id : otherIds) {
        const QString database = more.value(id).toString().trimmed();
        // A further database must be valid and differ, without regard to case, from the main one.
        if (!isValidDatabaseName(database) || database.compare(m_database, Qt::CaseInsensitive) == 0)
            throw StorageError(QStringLiteral("Invalid company database name \"%1\"").arg(database));
        others.append({id, database});
        driver.createCompany(database);
        const QString name = QStringLiteral("tessaro-setup-") + database;
        {
            QSqlDatabase company = driver.openCompany(name, database);
            runScript(m_storage, company, schemaCompany);
            runScript(m_storage, company, seedCompany);
            driver.finishCreate(company, database);
            // Further companies draw from seed + 1 with their own id and get three candidates
            // each; their interviews are not counted.
            DemoData(seed + 1, id).generate(company, 3);
            driver.prepareSearch(company, QString());
        }
        Storage::releaseConnection(name);
    }

    // The system database comes after all companies, so its rows can list the further companies
    // gathered in others.
    driver.createSystem();
    const QString systemName = QStringLiteral("tessaro-setup-system");
    {
        QSqlDatabase system = driver.open(systemName, {}, false);
        runScript(m_storage, system, schemaSystem);
        runScript(m_storage, system, seedSystem);
        runScript(m_storage, system, seedMessages);
        installLayouts(system, companyId);
        for (const auto &other : std::as_const(others))
            execQuery(system, QStringLiteral("INSERT INTO ORVMB (MB001, MB002, MB003) VALUES (?, ?, ?)"),
                      {other.first, other.first, other.second}, QStringLiteral("Cannot store the companies"));
        driver.finishCreate(system, QString());
        QSettings users(m_options.demoSettings, QSettings::IniFormat);
        users.beginGroup(QStringLiteral("users"));
        const QStringList names = users.childKeys();
        for (const QString &user : names)
            Passwords::set(system, user, users.value(user).toString());
        // Numbering goes on after the demo numbers.
        QSqlQuery counters(system);
        counters.prepare(QStringLiteral("INSERT INTO ADMNR (NR001, NR002, NR003, NR004) VALUES (?, 'CNDTA', ?, ?)"));
        // setupName was released above and is opened again on the main company database, which is
        // why it is released a second time below.
        QSqlDatabase company = driver.openCompany(setupName, m_database);
        QSqlQuery months(company);
        // Months are the first six characters of TA001 and the counter is the highest rest.
        // Numbers 20250100001 to 20250100017 give a row for the month 202501 with counter 17. The
        // text max works because that rest has a fixed five-digit width.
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
    // Both names are released after the block, once the system and company connections above have
    // gone out of scope.
    Storage::releaseConnection(setupName);
    Storage::releaseConnection(systemName);
}

} // namespace tessaro::server
