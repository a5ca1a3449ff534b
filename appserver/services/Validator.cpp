/*
 * Runs the checks, numbering and number release that the host asks for, against the session's
 * database. check looks up a stored check definition, runs its SQL with the client's values and
 * writes rows, a counted row or one row back into the caller's result argument. queryMaxSeq and
 * releaseSeq share numberRequest, which enforces the add right and works out the table, key
 * column, document type and stored date. Numbering then takes or gives back the number inside a
 * write transaction.
 */
#include "services/Validator.h"
#include "objects/Numbering.h"
#include "services/Definitions.h"
#include "services/Refusals.h"
#include "services/ServiceSession.h"
#include "services/SqlRows.h"
#include "storage/SqlNames.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QDate>

namespace tessaro::server {

namespace {
// The text written into the result when no number could be given.
const QString Unknown = QStringLiteral("unKnow");
} // namespace

Validator::Validator(ServiceSession &session)
    : m_session(session)
{
}

void Validator::setOptions(int productId, const QString &baseLimited)
{
    m_productId = productId;
    m_baseLimited = baseLimited;
}

bool Validator::check(VariantList &args)
{
    if (args.size() < 5)
        throw Exception(QStringLiteral("A check needs table, check id, database, values and result."));
    // Only the database is checked against the session, since a check names no company.
    m_session.requireOwn({}, args.at(2).toString());
    const QString table = args.at(0).toString();
    const QString id = args.at(1).toString();
    const std::optional<CheckDefinition> definition = CheckDefinition::read(m_session.storage(), table, id);
    if (!definition)
        throw Exception(QStringLiteral("There is no check %1/%2.").arg(table.trimmed(), id.trimmed()));

    QSqlQuery q = runDefinition(m_session.storage(), m_session.database(), definition->sql, args.at(3),
                                QStringLiteral("Check %1/%2 failed").arg(table.trimmed(), id.trimmed()));
    QList<VariantList> found;
    // Every row is kept only for the Rows answer; the other answers stop after the first row.
    while (q.next() && (found.isEmpty() || definition->answer == CheckDefinition::Answer::Rows))
        found.append(SqlRows::row(q.record(), definition->columns));

    switch (definition->answer) {
    case CheckDefinition::Answer::Rows:
        args[4] = SqlRows::rows(found);
        break;
    case CheckDefinition::Answer::Counted: {
        // The count is the number of columns in the first row, followed by its values: a first row
        // (a, b) gives [2, a, b], and no row gives [0].
        VariantList answer{found.isEmpty() ? 0 : int(found.first().size())};
        if (!found.isEmpty())
            answer += found.first();
        args[4] = Variant::fromList(answer);
        break;
    }
    case CheckDefinition::Answer::Row:
        // No row gives an empty list.
        args[4] = Variant::fromList(found.isEmpty() ? VariantList{} : found.first());
        break;
    }
    return !found.isEmpty();
}

bool Validator::queryMaxSeq(VariantList &args)
{
    if (args.size() < 7)
        throw Exception(QStringLiteral("QueryMaxSeq needs table, keys, key values, date, program, database and result."));
    // Any Exception becomes a log warning, the result unKnow and false, so the client never sees
    // the reason.
    try {
        const QString number = nextNumber(args);
        // An empty number also answers unKnow with false.
        args[6] = number.isEmpty() ? Unknown : number;
        return !number.isEmpty();
    } catch (const Exception &e) {
        qWarning("QueryMaxSeq: %s", qPrintable(e.message()));
        args[6] = Unknown;
        return false;
    }
}

bool Validator::releaseSeq(VariantList &args)
{
    if (args.size() < 7)
        throw Exception(
            QStringLiteral("ReleaseSeq needs table, keys, key values, date, program, database and number."));
    try {
        const NumberRequest request = numberRequest(args);
        Storage &storage = m_session.storage();
        QSqlDatabase db = storage.connection();
        WriteTransaction transaction(storage, db);
        // The number to give back is the seventh argument, trimmed; the transaction commits only
        // when giveBack returned without raising.
        const bool given = Numbering(storage, db, m_session.database())
                               .giveBack(request.table, request.keyField, request.type, request.date,
                                   args.at(6).toString().trimmed());
        transaction.commit();
        return given;
    } catch (const Exception &e) {
        qWarning("ReleaseSeq: %s", qPrintable(e.message()));
        return false;
    }
}

Validator::NumberRequest Validator::numberRequest(const VariantList &args)
{
    // The sixth argument must be the session's database, and the fifth names the program whose add
    // right is required.
    m_session.requireOwn({}, args.at(5).toString());
    const QString program = args.at(4).toString().trimmed().toUpper();
    if (!m_session.rightsFor(program).canAdd())
        throw Exception(Refusals::noRight(m_session.storage(), m_session.language(), program));
    Storage &storage = m_session.storage();
    NumberRequest request;
    request.table = checkedName(args.at(0).toString(), QStringLiteral("table"));
    QStringList keys;
    // Keys come as a comma list; only the last key is numbered, and it must be a column of the
    // table, compared without regard to case.
    const QStringList keyTexts = args.at(1).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &k : keyTexts)
        keys.append(checkedName(k, QStringLiteral("key column")));
    if (keys.isEmpty())
        throw Exception(QStringLiteral("No key column to number."));
    QSqlDatabase db = storage.connection();
    bool known = false;
    const QList<ColumnInfo> columns = storage.columns(m_session.database(), request.table);
    for (const ColumnInfo &c : columns)
        known = known || c.name.compare(keys.constLast(), Qt::CaseInsensitive) == 0;
    if (!known)
        throw Exception(QStringLiteral("%1 has no column %2.").arg(request.table, keys.constLast()));
    request.keyField = keys.constLast();

    // The document type is the first key when the number is not the only
    // key, else the program's own type.
    const VariantList keyValues = args.at(2).isArray() ? args.at(2).toList() : VariantList{};
    // With keys "TA001,TA002" the type is the first key value; with a single key, or an empty
    // first value, the program's SEQ_DOC_TYPE setting is used.
    request.type = keys.size() > 1 ? keyValues.value(0).toString().trimmed() : QString();
    if (request.type.isEmpty()) {
        QSqlQuery q = execQuery(db, QStringLiteral("SELECT SV003 FROM ADMSV WHERE SV001 = ? AND SV002 = 'SEQ_DOC_TYPE'"),
                                {program});
        request.type = q.next() ? q.value(0).toString().trimmed() : QString();
    }
    if (request.type.isEmpty())
        throw Exception(QStringLiteral("%1 has no document type to number by.").arg(program));
    // The date text is read in the company's date order.
    request.date = storedDate(args.at(3).toString(), dateOrder());
    return request;
}

QString Validator::nextNumber(const VariantList &args)
{
    const NumberRequest request = numberRequest(args);
    Storage &storage = m_session.storage();
    QSqlDatabase db = storage.connection();
    // The number is used up at once, so that two sessions never get the same.
    WriteTransaction transaction(storage, db);
    const QString number = Numbering(storage, db, m_session.database())
                               .next(request.table, request.keyField, request.type, request.date, true);
    transaction.commit();
    return number;
}

int Validator::dateOrder() const
{
    // Setting SYS001 for the session company gives the date order; a missing row or a non-numeric
    // value falls back to 1.
    QSqlQuery q = execQuery(m_session.storage().connection(),
                            QStringLiteral("SELECT SS003 FROM ADMSS WHERE SS001 = ? AND SS002 = 'SYS001'"), {m_session.company()});
    bool ok = false;
    const int order = q.next() ? q.value(0).toString().trimmed().toInt(&ok) : 1;
    return ok ? order : 1;
}

QString Validator::storedDate(const QString &text, int dateOrder)
{
    // Only digits are kept, so separators of any kind are ignored.
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits += c;
    int y = 0, m = 0, d = 0;
    auto part = [&digits](int from, int length) { return digits.mid(from, length).toInt(); };
    // Order 2 reads MMDDYYYY and order 3 reads DDMMYYYY, each from exactly eight digits.
    if (dateOrder == 2 && digits.size() == 8) {
        m = part(0, 2), d = part(2, 2), y = part(4, 4);
    } else if (dateOrder == 3 && digits.size() == 8) {
        d = part(0, 2), m = part(2, 2), y = part(4, 4);
    } else if ((dateOrder == 4 && digits.size() == 6) || (dateOrder == 5 && digits.size() == 7)) {
        const int yearLength = int(digits.size()) - 4;
        y = part(0, yearLength) + 1911, m = part(yearLength, 2), d = part(yearLength + 2, 2);
    } else if (digits.size() == 8) {
        y = part(0, 4), m = part(4, 2), d = part(6, 2);
    }
    const QDate date(y, m, d);
    // An impossible date, such as month 13, gives an empty text.
    return date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")) : QString();
}

} // namespace tessaro::server
