#include "storage/ClientScope.h"
#include "storage/StorageDriver.h"
#include "storage/StorageError.h"

namespace tessaro::server {

QList<ScopedTable> clientSystemTables(const QString &p, const QString &database)
{
    // The name goes into view text: only a valid database name may.
    if (!isValidDatabaseName(database))
        throw StorageError(QStringLiteral("Invalid database name \"%1\"").arg(database));
    const QString ofDatabase = QStringLiteral("upper(MB003) = upper('%1')").arg(database);
    const QString companies = QStringLiteral("(SELECT MB001 FROM %1ORVMB WHERE %2)").arg(p, ofDatabase);
    QList<ScopedTable> tables;
    // Catalogues without anything of a company or user in them.
    for (const char *table : { "ADMMB", "ADMMR", "ADMMD", "ADMMS", "NUMFD", "WARRANT" })
        tables.append({ QLatin1String(table), QStringLiteral("SELECT * FROM %1%2").arg(p, QLatin1String(table)) });
    tables.append({ QStringLiteral("ORVMB"),
        QStringLiteral("SELECT MB001, MB002, MB003 FROM %1ORVMB WHERE %2").arg(p, ofDatabase) });
    // The company's users, by name; not the other companies they work in.
    tables.append({ QStringLiteral("ORVMA"),
        QStringLiteral("SELECT MA001, MA002, MA003, MA004, MA005 FROM %1ORVMA WHERE EXISTS (SELECT 1 FROM %2 AS c "
                       "WHERE (',' || replace(MA006, ' ', '') || ',') LIKE ('%,' || c.MB001 || ',%'))")
            .arg(p, companies) });
    // What the company's records have attached, never the files themselves.
    tables.append({ QStringLiteral("ATTACH"),
        QStringLiteral("SELECT Parent, CompanyID, KeyValues, SeqNo, UserID, Type, FileName, DocID, Revision, AddDate, "
                       "AddTime, KeyFields, Status, DocName, DocType, Description FROM %1ATTACH WHERE CompanyID IN %2")
            .arg(p, companies) });
    return tables;
}

} // namespace tessaro::server
