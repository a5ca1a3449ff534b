/*
 * Answers the host's lookup windows from the system tables. f2Rows reads a lookup definition and
 * runs its SQL against the company database with the request's values. It pairs the rows with the
 * definition's captions and with English captions from the field dictionary (ADMMD). Phrases are
 * read per user, falling back to a common list, and are rewritten whole in one write transaction.
 * Addresses are matched by substring, with every address as the fallback. Special characters come
 * in their stored order.
 */
#include "services/LookupLists.h"
#include "services/Definitions.h"
#include "services/ServiceSession.h"
#include "services/SqlRows.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QHash>

namespace tessaro::server {

namespace {

// Owner key of the phrases shared by all users; read only when the user has none of their own.
const QString CommonPhrases = QStringLiteral("*");

// Reads the first `columns` values of each row as text, in query order.
QList<VariantList> textRows(QSqlQuery &q, int columns)
{
    QList<VariantList> rows;
    while (q.next()) {
        VariantList row;
        for (int i = 0; i < columns; ++i)
            row.append(q.value(i).toString());
        rows.append(row);
    }
    return rows;
}

} // namespace

LookupLists::LookupLists(ServiceSession &session)
    : m_session(session)
{
}

Variant LookupLists::f2Rows(const Variant &request) const
{
    // Positions up to 6 are read below, so a request shorter than 7 is refused.
    if (!request.isArray() || request.length() < 7)
        throw Exception(QStringLiteral("F2GetData needs a request of 19 elements."));
    m_session.requireOwn(request.at(5).toString(), request.at(6).toString());
    const QString name = request.at(0).toString();
    const QString id = request.at(1).toString();
    const std::optional<LookupDefinition> definition = LookupDefinition::read(m_session.storage(), name, id);
    if (!definition)
        throw Exception(QStringLiteral("There is no lookup %1/%2.").arg(name.trimmed(), id.trimmed()));
    QSqlQuery q = runDefinition(m_session.storage(), m_session.database(), definition->sql, request.at(2),
                                QStringLiteral("Lookup %1/%2 failed").arg(name.trimmed(), id.trimmed()));
    QList<VariantList> rows;
    while (q.next())
        rows.append(SqlRows::row(q.record(), definition->columns));
    // The field dictionary names the lookup's table (column '') and its
    // columns in English; the window shows what fits the interface language.
    QHash<QString, std::pair<QString, QString>> dictionary;
    QSqlQuery names = execQuery(m_session.storage().connection(),
        QStringLiteral("SELECT MD002, MD003, MD004 FROM ADMMD WHERE MD001 = ?"), {name.trimmed().toUpper()},
        QStringLiteral("Cannot read the field dictionary"));
    // Keys are column names upper-cased and trimmed, with '' for the table; on duplicate keys the
    // last row read wins.
    while (names.next())
        dictionary.insert(names.value(0).toString().trimmed().toUpper(),
            {names.value(1).toString().trimmed(), names.value(2).toString().trimmed()});
    VariantList captions;
    VariantList englishCaptions;
    for (qsizetype i = 0; i < definition->captions.size(); ++i) {
        const QString caption = definition->captions.at(i).trimmed();
        // Matched by position: caption i takes the English text of column i, and keeps its own
        // text when the dictionary has none. A caption past the end of the column list looks up
        // the '' key, the table's entry.
        const QString english = dictionary.value(definition->columns.value(i).trimmed().toUpper()).second;
        captions.append(caption);
        englishCaptions.append(english.isEmpty() ? caption : english);
    }
    // With no table entry both titles come back empty.
    const std::pair<QString, QString> title = dictionary.value(QString());
    return Variant::fromList({Variant::fromList(captions), SqlRows::rows(rows), title.first,
        Variant::fromList(englishCaptions), title.second});
}

Variant LookupLists::phrases(const QString &company, const QString &user) const
{
    m_session.requireOwnUser(company, user);
    QSqlDatabase db = m_session.storage().connection();
    // The user's own phrases first, then the common ones; the first owner that has any rows wins,
    // else the answer is empty.
    for (const QString &owner : {m_session.user(), CommonPhrases}) {
        QSqlQuery q = execQuery(db, QStringLiteral("SELECT PH003 FROM ADMPH WHERE PH001 = ? ORDER BY PH002"), {owner},
                                QStringLiteral("Cannot read the phrases"));
        const QList<VariantList> rows = textRows(q, 1);
        if (!rows.isEmpty())
            return SqlRows::rows(rows);
    }
    return SqlRows::rows({});
}

void LookupLists::savePhrases(const QString &company, const QString &user, const Variant &rows)
{
    m_session.requireOwnUser(company, user);
    QStringList phrases;
    const VariantList list = rows.isArray() ? rows.toList() : VariantList{};
    for (const Variant &row : list) {
        // A row may be [phrase] or a bare phrase. Length is checked before blanks are dropped, so
        // one overlong phrase stops the save before anything is written.
        const QString phrase = (row.isArray() ? row.toList().value(0) : row).toString().trimmed();
        if (phrase.size() > MaxPhraseLength)
            throw Exception(QStringLiteral("A phrase may have at most %1 characters.").arg(MaxPhraseLength));
        if (!phrase.isEmpty())
            phrases.append(phrase);
    }
    Storage &storage = m_session.storage();
    QSqlDatabase db = storage.connection();
    // The delete and the inserts share one transaction; commit is reached only when every
    // statement succeeded.
    WriteTransaction transaction(storage, db);
    execQuery(db, QStringLiteral("DELETE FROM ADMPH WHERE PH001 = ?"), {m_session.user()}, QStringLiteral("Cannot store the phrases"));
    // PH002 numbers the phrases from 1 in the given order, which is the order phrases() reads them
    // back in.
    for (int i = 0; i < phrases.size(); ++i)
        execQuery(db, QStringLiteral("INSERT INTO ADMPH (PH001, PH002, PH003) VALUES (?, ?, ?)"),
                  {m_session.user(), i + 1, phrases.at(i)}, QStringLiteral("Cannot store the phrases"));
    transaction.commit();
}

Variant LookupLists::addresses(const QString &filter) const
{
    m_session.require();
    QSqlDatabase db = m_session.storage().connection();
    QString pattern = filter.trimmed();
    // Backslashes are escaped first so the escapes added for % and _ are not doubled; "10%_a"
    // becomes "10\%\_a" and is searched as "%10\%\_a%".
    pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT AD004 FROM ADMAD WHERE AD004 LIKE ? ESCAPE '\\' ORDER BY AD001"),
                            {QLatin1Char('%') + pattern + QLatin1Char('%')}, QStringLiteral("Cannot read the addresses"));
    QList<VariantList> rows = textRows(q, 1);
    // A filter that matches nothing falls back to the full list.
    if (rows.isEmpty()) {
        q = execQuery(db, QStringLiteral("SELECT AD004 FROM ADMAD ORDER BY AD001"), {}, QStringLiteral("Cannot read the addresses"));
        rows = textRows(q, 1);
    }
    return SqlRows::rows(rows);
}

Variant LookupLists::characters() const
{
    QSqlQuery q = execQuery(m_session.storage().connection(), QStringLiteral("SELECT CH002, CH003 FROM ADMCH ORDER BY CH001"), {},
                            QStringLiteral("Cannot read the special characters"));
    return SqlRows::rows(textRows(q, 2));
}

} // namespace tessaro::server
