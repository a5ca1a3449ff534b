#pragma once

#include "core/Variant.h"

#include <QSqlQuery>
#include <QStringList>
#include <optional>

namespace tessaro::server {

class Storage;

// Checks, queries and lookups are data of the system database: a check or
// query (ADMCK) is SQL with "?" for the caller's values, the columns it
// answers and the shape of the answer; a lookup (ADMLK) is SQL with its
// columns and their captions. "$$" in the SQL names the company database.
struct CheckDefinition {
    enum class Answer {
        Row,     // R: the found row [c1, ..., cn]
        Counted, // N: [n, c1, ..., cn], [0] when nothing is found
        Rows,    // Q: every row, [[c1, ..., cn], ...]
    };
    QString sql;
    QStringList columns;
    Answer answer = Answer::Row;

    // Raises StorageError; nullopt when there is no such definition.
    static std::optional<CheckDefinition> read(Storage &storage, const QString &table, const QString &id);
};

struct LookupDefinition {
    QString sql;
    QStringList columns, captions;

    static std::optional<LookupDefinition> read(Storage &storage, const QString &name, const QString &id);
};

// Runs a definition's SQL against the company database `database` with the
// caller's values (one value or an array) in place of its "?".
QSqlQuery runDefinition(Storage &storage, const QString &database, const QString &sql, const Variant &values,
                        const QString &what);

} // namespace tessaro::server
