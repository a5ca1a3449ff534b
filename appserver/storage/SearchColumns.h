#pragma once

#include <QString>
#include <QStringList>

namespace tessaro::server {

// The columns clerks search by every day, per table: each has an index for
// equality and prefixes, and a trigram index for "contains".
struct SearchedTable {
    QString table;
    QStringList columns;
};
const QList<SearchedTable> &searchedTables();
const SearchedTable *searchedTable(const QString &table);

// The SQLite trigram table that mirrors a searched table's columns, row for
// row under the same rowid, kept in step by triggers.
QString trigramTable(const QString &table);

// Gives each term "TABLE.COLUMN LIKE 'pattern'" of `condition` on a searched
// column of `table` a second test that an index serves: ranges of the
// column for a prefix without Latin letters or too short for trigrams (a
// range per case of its letters), else the trigram table's rows when the
// pattern holds three characters in a row. The term
// itself stays, so the answer is the same rows; terms in any other form
// are left as they are. `trigrams` names the trigram table as SQL reaches it.
QString withSqliteSearch(const QString &condition, const SearchedTable &table, const QString &trigrams);

} // namespace tessaro::server
