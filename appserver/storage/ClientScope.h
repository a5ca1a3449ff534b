#pragma once

#include <QList>
#include <QString>

namespace tessaro::server {

// One system table as client SQL sees it: a view of the same name that
// keeps the rows (and columns) of one company database's companies.
struct ScopedTable {
    QString name;
    QString select;
};

// The system tables client SQL may read at all, as views over the system
// database's tables named `systemPrefix` + table ("main." or "public."),
// limited to the companies whose data is in `database`. Other system
// tables (credentials, rights, other users' settings, numbering) stay out
// of reach.
QList<ScopedTable> clientSystemTables(const QString &systemPrefix, const QString &database);

} // namespace tessaro::server
