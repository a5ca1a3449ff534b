/*
 * Runs SQL text sent by a client against one company database and returns all its rows at once.
 * Storage resolves the text for that database, limitTop turns a leading TOP n into a trailing
 * LIMIT n, and a SqlCursor binds the parameters and reads each record. A refusal from resolve is
 * logged and reaches the client only as the catalogue's refused message in the session language.
 */
#include "services/ClientSql.h"
#include "providers/SqlCursor.h"
#include "services/SqlRows.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include "storage/StorageError.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcClientSqlText, "tessaro.appserver.sql.text")

namespace tessaro::server {

ClientSql::ClientSql(Storage &storage, QString database, QString language)
    : m_storage(storage)
    , m_database(std::move(database))
    , m_language(std::move(language))
{
}

QString ClientSql::limitTop(const QString &sql)
{
    // Matches a leading SELECT, an optional DISTINCT and TOP with its count. For example, "select
    // top 5 A from T;" becomes "SELECT A from T LIMIT 5", and "SELECT DISTINCT TOP 3 X FROM T"
    // becomes "SELECT DISTINCT X FROM T LIMIT 3".
    static const QRegularExpression top(QStringLiteral("^\\s*SELECT\\s+(DISTINCT\\s+)?TOP\\s+(\\d+)\\s+"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = top.match(sql);
    // Text without a leading TOP is returned as given, trailing semicolons included.
    if (!m.hasMatch())
        return sql;
    QString rest = sql.mid(m.capturedEnd()).trimmed();
    // Semicolons are dropped so that LIMIT does not land after the end of the statement.
    while (rest.endsWith(QLatin1Char(';')))
        rest.chop(1);
    return QStringLiteral("SELECT ") + m.captured(1) + rest + QStringLiteral(" LIMIT ") + m.captured(2);
}

Variant ClientSql::rows(const QString &sql, const QString &columns, const VariantList &parameters) const
{
    // Blank text is refused before it is resolved.
    if (sql.trimmed().isEmpty())
        throw Exception(QStringLiteral("No SQL text was given."));
    QString statement;
    try {
        statement = limitTop(m_storage.resolve(sql, m_database));
    } catch (const StorageError &e) {
        // Another company's "NAME.." prefix.
        qCWarning(lcClientSqlText).noquote() << "client SQL on" << m_database << "refused -" << e.message();
        throw Exception(SqlCursor::message(m_storage, ClientFailure::Refused, m_language));
    }
    // The requested column names pick the fields that SqlRows::row keeps from each record.
    const QStringList wanted = SqlRows::columnList(columns);
    // Read whole at once, on a connection that no open browse holds back.
    SqlCursor cursor(m_storage, m_database, m_language, false, true);
    cursor.open(statement, SqlRows::parameters(statement, parameters));
    QList<VariantList> result;
    while (const std::optional<QSqlRecord> record = cursor.next())
        result.append(SqlRows::row(*record, wanted));
    return SqlRows::rows(result);
}

} // namespace tessaro::server
