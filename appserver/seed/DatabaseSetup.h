#pragma once

#include <QSqlDatabase>
#include <QString>

namespace tessaro::server {

class Storage;

// Builds the system database and the demo company database from the schema
// and seed files of a data folder (the repository's data/):
//   schema/system.sql, schema/company.sql   tables
//   seed/system.sql, seed/messages.sql      system rows
//   seed/company.sql                        company rows
//   seed/demo.ini                           company, demo candidates, users' passwords
class DatabaseSetup
{
public:
    struct Options {
        QString dataFolder;      // holds schema/ and seed/
        QString demoSettings;    // demo.ini; empty: <dataFolder>/seed/demo.ini
        int candidateCount = -1; // -1: as demo.ini says
    };

    DatabaseSetup(Storage &storage, Options options);

    // Creates and fills both databases; raises StorageError. A database that
    // exists already is an error: nothing is overwritten.
    void run();

    QString companyDatabase() const { return m_database; }
    int candidates() const { return m_candidates; }
    int interviews() const { return m_interviews; }

private:
    QString readFile(const QString &relativePath) const;
    void installLayouts(QSqlDatabase &system, const QString &companyId) const;

    Storage &m_storage;
    Options m_options;
    QString m_database;
    int m_candidates = 0;
    int m_interviews = 0;
};

// Moves every file of the folder `from` into the folder `to` (created
// owner-only when missing). Nothing is moved when a file of that name is in
// `to` already, and what was moved goes back when a later move fails, so
// `to` gets all the files or none. Raises StorageError.
void moveInPlace(const QString &from, const QString &to);

// The data folder of this build: $TESSARO_DATA_DIR, else the repository's.
QString defaultDataFolder();

} // namespace tessaro::server
