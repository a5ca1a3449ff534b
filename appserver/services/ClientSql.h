#pragma once

#include "core/Variant.h"

#include <QString>

namespace tessaro::server {

class Storage;

// Runs SQL text that came from a client ("SimpleSql", "QueryUDFData"): table
// prefixes resolved against the session's database, a leading "TOP n" taken
// as a row limit, and the statement run on a read-only connection scoped to
// the session's company (see SqlCursor). A refused or failed statement
// raises tessaro::Exception with a catalogue message.
class ClientSql
{
public:
    // Refusals and failures raise catalogue messages in `language`.
    ClientSql(Storage &storage, QString database, QString language = QString());

    // Rows with the columns of `columns` (comma-separated) in that order;
    // every column of the statement when empty.
    Variant rows(const QString &sql, const QString &columns, const VariantList &parameters = {}) const;

    // "SELECT [DISTINCT] TOP n ..." becomes "SELECT [DISTINCT] ... LIMIT n".
    static QString limitTop(const QString &sql);

private:
    Storage &m_storage;
    QString m_database;
    QString m_language;
};

} // namespace tessaro::server
