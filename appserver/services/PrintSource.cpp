/*
 * Builds the data a host needs to print one record for a print code. It finds the program that
 * prints with the code and checks the session user's rights, then reads the code's formats, the
 * program's head record and, when the program names a detail table, that table's rows. Program
 * settings in ADMSV name the head and detail tables and their key columns. captionedColumns
 * decides which columns go out and under what captions. The session must be bound before document
 * is called, because every table is read through the session's database and the rights are the
 * session user's.
 */
#include "services/PrintSource.h"
#include "services/Refusals.h"
#include "services/ServiceSession.h"
#include "services/SqlRows.h"
#include "storage/SqlNames.h"
#include "storage/Storage.h"

#include "core/Exception.h"

namespace tessaro::server {

namespace {

// Splits a comma list of key column names and drops empty entries, so "A,,B" gives two names; each
// name goes through checkedName under the label "key column", which may raise.
QStringList names(const QString &list)
{
    QStringList result;
    const QStringList parts = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        result.append(checkedName(part, QStringLiteral("key column")));
    return result;
}

// Joins the first member of each pair with commas to make a SELECT list, so the order of the pairs
// is the order of the values in the answer.
QString selectText(const QList<QPair<QString, QString>> &columns)
{
    QStringList list;
    for (const auto &c : columns)
        list.append(c.first);
    return list.join(QStringLiteral(", "));
}

// Tests only the first `count` keys, so keys [A, B, C] with count 2 give "A = ? AND B = ?";
// `count` must not exceed the list's size.
QString equalities(const QStringList &keys, int count)
{
    QStringList tests;
    for (int i = 0; i < count; ++i)
        tests.append(keys.at(i) + QStringLiteral(" = ?"));
    return tests.join(QStringLiteral(" AND "));
}

} // namespace

PrintSource::PrintSource(ServiceSession &session)
    : m_session(session)
{
}

// Returns the first ADMSV value for the program and setting name, trimmed, or an empty text when
// there is no row.
QString PrintSource::setting(const QString &program, const QString &name) const
{
    QSqlQuery q = execQuery(m_session.storage().connection(), QStringLiteral("SELECT SV003 FROM ADMSV WHERE SV001 = ? AND SV002 = ?"),
                            {program, name}, QStringLiteral("Cannot read the program settings"));
    return q.next() ? q.value(0).toString().trimmed() : QString();
}

QList<QPair<QString, QString>> PrintSource::captionedColumns(const QString &table) const
{
    Storage &storage = m_session.storage();
    QSqlDatabase db = storage.connection();
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT MD002, MD003 FROM ADMMD WHERE MD001 = ?"), {table},
                            QStringLiteral("Cannot read the captions"));
    // Captions are keyed by the upper-cased column name, so the dictionary's spelling need not
    // match the storage's case.
    QHash<QString, QString> captions;
    while (q.next())
        captions.insert(q.value(0).toString().toUpper(), q.value(1).toString());
    // `result` keeps only the captioned columns and `all` keeps every column with its own name as
    // caption; both follow the storage's column order.
    QList<QPair<QString, QString>> result, all;
    const QList<ColumnInfo> columns = storage.columns(m_session.database(), table);
    for (const ColumnInfo &c : columns) {
        all.append({c.name, c.name});
        if (captions.contains(c.name.toUpper()))
            result.append({c.name, captions.value(c.name.toUpper())});
    }
    return result.isEmpty() ? all : result;
}

Variant PrintSource::document(const QString &company, const QString &database, const QString &printCode,
                              const Variant &keys) const
{
    m_session.requireOwn(company, database);
    Storage &storage = m_session.storage();
    QSqlDatabase db = storage.connection();
    // The code is trimmed and upper-cased to compare with UPPER(MB003); when several programs
    // share the code, ORDER BY makes the lowest MB001 win.
    const QString code = printCode.trimmed().toUpper();
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT MB001 FROM ADMMB WHERE UPPER(MB003) = ? ORDER BY MB001"), {code},
                            QStringLiteral("Cannot read the programs"));
    // An empty code is refused even when a program row matched it.
    if (code.isEmpty() || !q.next())
        throw Exception(QStringLiteral("No program prints with the code %1.").arg(code));
    const QString program = q.value(0).toString().trimmed().toUpper();
    const Rights rights = m_session.rightsFor(program);
    if (!rights.canRun())
        throw Exception(Refusals::noRight(m_session.storage(), m_session.language(), program));

    QList<VariantList> formats;
    // The formats are every WARRANT row whose NT001 contains the code anywhere, through LIKE
    // %code%; NT002 fills both the first and the second field of each format.
    q = execQuery(db, QStringLiteral("SELECT NT002, NT004, NT005 FROM WARRANT WHERE UPPER(NT001) LIKE ? ORDER BY NT002"),
                  {QLatin1Char('%') + code + QLatin1Char('%')}, QStringLiteral("Cannot read the print formats"));
    while (q.next())
        formats.append({q.value(0).toString(), q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});

    const QString masterTable = checkedName(setting(program, QStringLiteral("M11_TABLE")), QStringLiteral("table"));
    const QStringList masterKeys = names(setting(program, QStringLiteral("M11_KEY")));
    // A single non-array key becomes a one-element list, and there must be at least as many values
    // as head key columns.
    const VariantList keyList = keys.isArray() ? keys.toList() : VariantList{keys};
    if (masterKeys.isEmpty() || keyList.size() < masterKeys.size())
        throw Exception(QStringLiteral("Printing %1 needs the values of %2.").arg(program, masterKeys.join(QLatin1Char(','))));
    // The head key values close the request, whatever comes before them.
    QVariantList keyValues;
    // Takes the last masterKeys.size() values: with keys [X, Y, A, B] and two key columns, i
    // starts at 2 and the values are [A, B].
    for (qsizetype i = keyList.size() - masterKeys.size(); i < keyList.size(); ++i)
        keyValues.append(keyList.at(i).toString());

    const auto headColumns = captionedColumns(masterTable);
    // The values bind to the equalities in key-column order; the table name comes from the
    // driver's companyTable for the session's database.
    q = execQuery(db,
                  QStringLiteral("SELECT %1, CREATOR, USR_GROUP FROM %2 WHERE %3")
                          .arg(selectText(headColumns), storage.driver().companyTable(m_session.database(), masterTable),
                               equalities(masterKeys, int(masterKeys.size()))),
                  keyValues, QStringLiteral("Cannot read the record to print"));
    if (!q.next())
        throw Exception(QStringLiteral("The record %1 was not found.").arg(QVariant(keyValues).toStringList().join(QLatin1Char('-'))));
    // Only the first n result columns, the captioned ones, go into the head, and their positions
    // match headColumns.
    const int n = int(headColumns.size());
    // The print right is checked only after the record was found, so a missing record is reported
    // ahead of a missing print right.
    if (!rights.canPrint())
        throw Exception(Refusals::noRight(m_session.storage(), m_session.language(), program));
    QList<VariantList> head;
    for (int i = 0; i < n; ++i)
        head.append({headColumns.at(i).first, headColumns.at(i).second, SqlRows::cell(q.value(i)).toString()});

    VariantList answer{SqlRows::rows(formats), SqlRows::rows(head)};
    // The detail part is added only when D11_TABLE is set and D11_KEY names at least as many
    // columns as the head key, because the detail rows are matched on the first masterKeys.size()
    // detail keys with the head's values.
    const QString bodyTableText = setting(program, QStringLiteral("D11_TABLE"));
    const QStringList bodyKeys = names(setting(program, QStringLiteral("D11_KEY")));
    if (!bodyTableText.isEmpty() && bodyKeys.size() >= masterKeys.size()) {
        const QString bodyTable = checkedName(bodyTableText, QStringLiteral("table"));
        const auto bodyColumns = captionedColumns(bodyTable);
        // Rows come back ordered by every detail key, including those the WHERE does not test.
        q = execQuery(db,
                      QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                              .arg(selectText(bodyColumns), storage.driver().companyTable(m_session.database(), bodyTable),
                                   equalities(bodyKeys, int(masterKeys.size())), bodyKeys.join(QStringLiteral(", "))),
                      keyValues, QStringLiteral("Cannot read the rows to print"));
        QList<VariantList> rows;
        while (q.next()) {
            VariantList row;
            for (int i = 0; i < bodyColumns.size(); ++i)
                row.append(SqlRows::cell(q.value(i)).toString());
            rows.append(row);
        }
        VariantList columns, captions;
        for (const auto &c : bodyColumns) {
            columns.append(c.first);
            captions.append(c.second);
        }
        // With a detail table the answer has three elements; without one it has two.
        answer.append(Variant::fromList({Variant::fromList(columns), Variant::fromList(captions), SqlRows::rows(rows)}));
    }
    return Variant::fromList(answer);
}

} // namespace tessaro::server
