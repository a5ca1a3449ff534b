/*
 * Imports candidate rows into the candidate master table batch by batch. begin prepares the
 * lookups by number, card and passport and, when storing, one insert statement and a transaction.
 * add validates a batch and looks up its stored candidates all at once. It then decides for each
 * row whether to add, update, skip or refuse it, and writes the batch. finish commits or drops the
 * transaction and clears every per-import cache, and run drives these three over a whole list in
 * batches of 4096. The first write failure marks the import failed, rolls everything back, and
 * leaves later batches only checked.
 */
#include "services/CandidateImport.h"
#include "objects/Numbering.h"
#include "objects/ServerSession.h"
#include "services/Refusals.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QDateTime>
#include <QSqlQuery>
#include <cmath>

#include <pugixml.hpp>

namespace tessaro::server {

namespace {

using CndImport::CandidateRow;
using CndImport::Kind;

// Refuses the row under store; the transaction then rolls back.
struct RowRefusal {
    // The row's place in the batch passed to add, not its file row; add uses it to index its
    // results.
    qsizetype index;
    QString column;
    QString message;
};

QString key(const QString &value)
{
    // Card and passport keys are compared trimmed and in upper case: " ab12 " and "AB12" are the
    // same key.
    return value.trimmed().toUpper();
}

// Column names of the candidate number, card and passport keys and of the version flag.
const QString Number = QStringLiteral("TA001");
const QString Card = QStringLiteral("TA008");
const QString Passport = QStringLiteral("TA036");
const QString Flag = QStringLiteral("FLAG");

// The code columns named by code whose names are filled in beside them, with their tables.
const std::pair<QString, QString> References[] = {
    { QStringLiteral("TA010"), QStringLiteral("CNDMV") },
    { QStringLiteral("TA011"), QStringLiteral("CMSMV") },
};

// Keys looked up by one statement.
constexpr int LookupKeys = 256;

// Number and money columns are bound as doubles; all others as text.
bool numeric(const CndImport::ColumnSpec &column)
{
    return column.kind == Kind::Number || column.kind == Kind::Money;
}

// Defaults of a new candidate, as the window gives them.
const std::pair<const char *, const char *> NewDefaults[] = {
    { "TA032", "CND" },
    { "TA040", "2" },
    { "TA009", "1" },
    { "TA017", "2" },
    { "TA042", "N" },
    { "TA035", "1" },
};

} // namespace

CandidateImport::CandidateImport(ServerSession &session, QSqlDatabase db, DocumentTables tables)
    : m_session(session)
    , m_db(std::move(db))
    , m_tables(std::move(tables))
    , m_columns(CndImport::ColumnSet::candidates())
{
}

CandidateImport::~CandidateImport() = default;

CndImport::Settings CandidateImport::companySettings(ServerSession &session, QSqlDatabase db, int codePage)
{
    CndImport::Settings settings;
    settings.language = session.language();
    settings.codePage = codePage;
    auto system = [&](const char *name) {
        QSqlQuery q = execQuery(db, QStringLiteral("SELECT SS003 FROM ADMSS WHERE SS001 = ? AND SS002 = ?"),
            { session.company(), QLatin1String(name) });
        return q.next() ? q.value(0).toString().trimmed() : QString();
    };
    bool ok = false;
    // SYS001 gives the date order, with 1 when it is missing or not a number; SYS002 gives the
    // separator.
    const int order = system("SYS001").toInt(&ok);
    settings.dateOrder = ok ? order : 1;
    settings.dateSeparator = system("SYS002");
    const QString currency = system("SYS003");
    settings.moneyDigits = 0;
    if (!currency.isEmpty()) {
        QSqlQuery q = execQuery(db,
            session.storage().resolve(QStringLiteral("SELECT MF004 FROM $$CMSMF WHERE MF001 = ?"), session.database()),
            { currency });
        // A currency the table does not know has no decimals, as in the window.
        settings.moneyDigits = q.next() ? q.value(0).toInt() : 0;
    } else {
        // No company currency gives -1, which is kept apart from 0, the value for a currency that
        // CMSMF does not know.
        settings.moneyDigits = -1;
    }
    return settings;
}

void CandidateImport::addCompanyCaptions(ServerSession &session, QSqlDatabase db, CndImport::ColumnSet &columns)
{
    Storage &storage = session.storage();
    // The company's user-defined fields of CNDTA, added in UF002 order.
    QSqlQuery udf = execQuery(db,
        storage.resolve(
            QStringLiteral("SELECT UF002, UF003, UF004 FROM $$ADMUF WHERE upper(UF001) = 'CNDTA' ORDER BY UF002"),
            session.database()),
        {});
    while (udf.next())
        columns.addUserColumn(
            udf.value(0).toString(), { udf.value(1).toString().trimmed(), udf.value(2).toString().trimmed() });
    // The company's layout may give the grid (and so the export) other labels.
    QSqlQuery layout = execQuery(db, QStringLiteral("SELECT LY003 FROM ADMLY WHERE LY001 = ? AND LY002 = ?"),
        { session.company(), session.program() });
    // Without a layout row, or with XML that does not parse, the captions gathered so far stay as
    // they are.
    if (!layout.next())
        return;
    const QByteArray text = layout.value(0).toString().toUtf8();
    pugi::xml_document document;
    if (!document.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default, pugi::encoding_utf8))
        return;
    // Every Field under any gdHead counts; a field without a display label keeps its caption.
    for (const pugi::xpath_node &node : document.select_nodes("//gdHead/Field")) {
        const QString column = QString::fromUtf8(node.node().attribute("ID").value());
        const QString label = QString::fromUtf8(node.node().child_value("DisplayLabel")).trimmed();
        if (!label.isEmpty())
            columns.addCaption(column, label);
    }
}

QList<std::optional<CandidateImport::Stored>> CandidateImport::storedBy(QSqlQuery &query, const QStringList &values)
{
    QList<std::optional<Stored>> found(values.size());
    // Values are looked up LookupKeys at a time. The first answered column is a value's place
    // within its chunk. With 600 values the chunks start at 0, 256 and 512. The last chunk binds
    // 88 values and 168 nulls, and an answer of 5 in it fills found[517].
    for (qsizetype first = 0; first < values.size(); first += LookupKeys) {
        // The places left over take a null, which matches nothing.
        for (int i = 0; i < LookupKeys; ++i)
            query.bindValue(i,
                first + i < values.size() ? QVariant(values.at(first + i)) : QVariant(QMetaType::fromType<QString>()));
        if (!query.exec())
            throw StorageError(QStringLiteral("Cannot look the candidates up"), query.lastError());
        while (query.next()) {
            const qsizetype at = first + query.value(0).toInt();
            // Only the first match for a place is kept, and a place past the end is ignored.
            if (at < found.size() && !found.at(at))
                found[at] = Stored { query.value(1).toString().trimmed(), query.value(2).toDouble(),
                    m_options.updateExisting ? query.value(3).toString() : QString(),
                    m_options.updateExisting ? query.value(4).toString() : QString() };
        }
        // finish releases the results, so the same prepared query can run again for the next
        // chunk.
        query.finish();
    }
    return found;
}

QList<CandidateImport::Found> CandidateImport::lookUp(const QList<CandidateRow> &rows, const QList<Keys> &keys)
{
    // Each kind's keys with the rows that give them.
    struct Wanted {
        QStringList values;
        QList<qsizetype> rows;
    };
    Wanted numbers, cards, passports;
    // Empty keys are never looked up. wanted.rows keeps, for each value, the row that gave it, so
    // answers can go back to their rows.
    auto collect = [](Wanted &wanted, const QString &value, qsizetype row) {
        if (value.isEmpty())
            return;
        wanted.values.append(value);
        wanted.rows.append(row);
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).problems.isEmpty())
            continue;
        collect(numbers, keys.at(i).number, i);
        collect(cards, keys.at(i).card, i);
        collect(passports, keys.at(i).passport, i);
    }
    QList<Found> found(rows.size());
    // `by` selects which member of Found the lookup fills, so one helper serves all three keys.
    auto place = [&](QSqlQuery &query, const Wanted &wanted, std::optional<Stored> Found::*by) {
        const QList<std::optional<Stored>> stored = storedBy(query, wanted.values);
        for (qsizetype k = 0; k < stored.size(); ++k)
            found[wanted.rows.at(k)].*by = stored.at(k);
    };
    place(*m_byNumber, numbers, &Found::byNumber);
    place(*m_byCard, cards, &Found::byCard);
    place(*m_byPassport, passports, &Found::byPassport);
    return found;
}

QString CandidateImport::referenceName(const QString &table, const QString &code)
{
    // A control character joins table and code, so pairs such as "AB"+"C" and "A"+"BC" get
    // different cache keys.
    const QString cacheKey = table + QLatin1Char('\x1f') + code;
    auto it = m_references.find(cacheKey);
    if (it == m_references.end()) {
        QSqlQuery q = execQuery(m_db,
            m_session.storage().resolve(
                QStringLiteral("SELECT MV002 FROM $$%1 WHERE MV001 = ?").arg(table), m_session.database()),
            { code });
        // A miss is cached too, as no value, so an unknown code is queried once per import.
        it = m_references.insert(cacheKey, q.next() ? std::optional<QString>(q.value(0).toString()) : std::nullopt);
    }
    // An unknown code answers a single NUL character, which check compares against to tell "not
    // found" apart from an empty name.
    return it->has_value() ? **it : QString(QChar(0));
}

qint64 CandidateImport::ownRow(const QString &number) const
{
    // Only a storing import has its own rows in the database; a checking import always answers -1.
    if (!m_transaction)
        return -1;
    const auto given = m_givenNumbers.constFind(number);
    if (given != m_givenNumbers.cend())
        return *given;
    // Numbers the numbering gave are found by block. With prefix "C", width 7 and first 1000, the
    // number "C001003" gives 1003 - 1000 = 3, so the row is fileRows[3].
    for (const NumberBlock &block : m_blocks) {
        if (number.size() != block.width || !number.startsWith(block.prefix))
            continue;
        const qint64 n = number.mid(block.prefix.size()).toLongLong() - block.first;
        if (n >= 0 && n < block.fileRows.size())
            return block.fileRows.at(n);
    }
    return -1;
}

void CandidateImport::match(RowResult &result, const Found &stored)
{
    const CndImport::RowChecker &checker = *m_checker;
    const Stored *byNumber = stored.byNumber ? &*stored.byNumber : nullptr;
    const Stored *byCard = stored.byCard ? &*stored.byCard : nullptr;
    const Stored *byPassport = stored.byPassport ? &*stored.byPassport : nullptr;
    // A candidate this import stored from an earlier batch is a repeat.
    const std::pair<const Stored *, QString> lookups[]
        = { { byNumber, Number }, { byCard, Card }, { byPassport, Passport } };
    // A stored candidate found by any key that this very import inserted makes the row a repeat of
    // that earlier file row.
    for (const auto &[candidate, column] : lookups) {
        const qint64 first = candidate ? ownRow(candidate->number) : -1;
        if (first >= 0) {
            result.action = Action::Refused;
            result.column = column;
            result.message = checker.message("repeats", { checker.caption(column), QString::number(first) });
            return;
        }
    }
    const Stored *found = nullptr;
    // Every key that found a candidate must find the same number; the first disagreement refuses
    // the row.
    for (const Stored *s : { byNumber, byCard, byPassport }) {
        if (!s)
            continue;
        if (found && found->number != s->number) {
            result.action = Action::Refused;
            result.message = byNumber && byCard && byNumber->number != byCard->number
                ? checker.message("exists", { checker.caption(Card), byCard->number })
                : byNumber && byPassport && byNumber->number != byPassport->number
                ? checker.message("exists", { checker.caption(Passport), byPassport->number })
                : checker.message("conflict", { byCard->number, byPassport->number });
            // The card is blamed when it disagrees with the number match or there is no number
            // match; otherwise the passport.
            result.column = byCard && (!byNumber || byNumber->number != byCard->number) ? Card : Passport;
            return;
        }
        found = s;
    }
    // No stored candidate means a new one, which still needs the add right.
    if (!found) {
        result.action = Action::New;
        if (!m_session.rights().canAdd()) {
            result.action = Action::Refused;
            result.message = checker.message("noAdd");
        }
        return;
    }
    result.number = found->number;
    result.version = found->version;
    // When existing candidates are not to be updated, the row is skipped, but it keeps the found
    // number and version.
    if (!m_options.updateExisting) {
        result.action = Action::Skip;
        result.message = checker.message("existing", { found->number });
        return;
    }
    result.action = Action::Update;
    if (!m_session.rights().canChange(found->creator, found->group)) {
        result.action = Action::Refused;
        result.message = checker.message("noChange", { found->number });
        return;
    }
    // An update is refused as well when the found candidate lies outside the base-data limit.
    if (!m_tables.limit.isEmpty() && m_tables.masterLimited
        && !m_tables.master.rowsOutside(m_tables.limit, m_tables.master.keyFields(), { found->number }, 1).isEmpty()) {
        result.action = Action::Refused;
        result.message = checker.message("outside", { found->number });
    }
}

void CandidateImport::begin(const Options &options, const QStringList &columns)
{
    m_options = options;
    m_totals = {};
    m_failed = false;
    // Captions are added before the checker is built, because the checker is built from these
    // columns.
    addCompanyCaptions(m_session, m_db, m_columns);
    m_checker.emplace(m_columns, companySettings(m_session, m_db, options.codePage));
    const QString table = m_tables.master.sqlName();
    auto prepare = [this](const QString &sql) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw StorageError(sql, q.lastError());
        return q;
    };
    // A batch's keys a few hundred a statement, each coming back with the
    // place of its key; whose a candidate is matters only to change it.
    const QString answered = options.updateExisting ? QStringLiteral("c.TA001, c.FLAG, c.CREATOR, c.USR_GROUP")
                                                    : QStringLiteral("c.TA001, c.FLAG");
    const StorageDriver &driver = m_session.storage().driver();
    auto lookup = [&](const QString &compared, const QString &condition) {
        return prepare(driver.keyLookup(table, answered, compared, condition, LookupKeys));
    };
    m_byNumber = lookup(QStringLiteral("c.TA001"), QString());
    // The same expressions as the unique indexes, so that they are used.
    m_byCard = lookup(QStringLiteral("UPPER(TRIM(c.TA008))"), QStringLiteral("TRIM(c.TA008) <> ''"));
    m_byPassport = lookup(QStringLiteral("UPPER(TRIM(c.TA036))"), QStringLiteral("TRIM(c.TA036) <> ''"));
    if (options.store) {
        // One statement for every new row: the columns the file fills, the
        // defaults of a new candidate, the names beside codes and the audit
        // columns; a column the row leaves empty gets the table's default.
        QStringList names { Number, QStringLiteral("TA002") };
        for (const auto &[column, value] : NewDefaults)
            names.append(QLatin1String(column));
        for (const QString &c : columns) {
            const CndImport::ColumnSpec *spec = m_columns.find(c);
            if (spec && !names.contains(spec->name))
                names.append(spec->name);
        }
        for (const char *extra : { "TA010C", "TA011C", "TA029", "COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE" })
            names.append(QLatin1String(extra));
        names.append(Flag);
        m_now = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        m_insertColumns.clear();
        QStringList sqlNames;
        for (const QString &n : std::as_const(names)) {
            // Names without a table column are skipped and duplicate SQL names are dropped, so
            // bind position i is sqlNames[i] and m_insertColumns[i].
            const QString c = m_tables.master.column(n);
            if (c.isEmpty() || sqlNames.contains(c))
                continue;
            sqlNames.append(c);
            InsertColumn column;
            column.name = c.toUpper();
            const CndImport::ColumnSpec *spec = m_columns.find(column.name);
            column.numeric = spec && numeric(*spec);
            auto mapped = [&columns](const char *name) { return columns.contains(QLatin1String(name)); };
            // Only candidate columns come from the file; audit columns are the session's.
            column.perRow = column.name == Number || (spec && columns.contains(column.name))
                || (column.name == QLatin1String("TA029") && mapped("TA027"))
                || (column.name == QLatin1String("TA010C") && mapped("TA010"))
                || (column.name == QLatin1String("TA011C") && mapped("TA011"));
            // The fallback starts as 0 or an empty text by kind; a new-candidate default, and then
            // an audit value, replace it when the name matches.
            column.fallback = column.numeric ? QVariant(0.0) : QVariant(QStringLiteral(""));
            for (const auto &[name, value] : NewDefaults) {
                if (column.name == QLatin1String(name))
                    column.fallback = QString::fromLatin1(value);
            }
            // TA002 takes the yyyyMMdd part of the stamp, CREATE_DATE the whole yyyyMMddHHmmsszzz
            // stamp, and FLAG starts at 1.
            const std::pair<QString, QVariant> audit[] = { { QStringLiteral("TA002"), m_now.left(8) },
                { QStringLiteral("COMPANY"), m_session.company() }, { QStringLiteral("CREATOR"), m_session.user() },
                { QStringLiteral("USR_GROUP"), m_session.userGroup() }, { QStringLiteral("CREATE_DATE"), m_now },
                { Flag, 1.0 } };
            for (const auto &[name, value] : audit) {
                if (column.name == name)
                    column.fallback = value;
            }
            m_insertColumns.append(column);
        }
        const QStringList marks(sqlNames.size(), QStringLiteral("?"));
        m_insert = prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, sqlNames.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        // What is the same for every row is bound once: bound values stay.
        for (int i = 0; i < m_insertColumns.size(); ++i) {
            if (!m_insertColumns.at(i).perRow)
                m_insert->bindValue(i, m_insertColumns.at(i).fallback);
        }
        // The transaction exists only when storing, and its presence is how the other methods tell
        // that rows are written.
        m_transaction.emplace(m_session.storage(), m_db);
    }
    m_started = true;
}

CandidateImport::Keys CandidateImport::keysOf(const CandidateRow &row)
{
    return { row.values.value(Number).trimmed(), key(row.values.value(Card)), key(row.values.value(Passport)) };
}

CandidateImport::RowResult CandidateImport::check(CandidateRow &row, const Keys &keys)
{
    const CndImport::RowChecker &checker = *m_checker;
    RowResult result;
    result.fileRow = row.fileRow;
    checker.validate(row);
    // Within the file: the first row with a value keeps it.
    auto repeats = [&](QHash<Seen, qint64> &seen, const QString &column, const QString &value) {
        if (value.isEmpty())
            return;
        // Two hashes of the value with different seeds form the key, so two values are taken as
        // equal only when both hashes agree.
        const Seen k { quint64(qHash(value, size_t(0x9e3779b97f4a7c15ULL))), quint64(qHash(value, size_t(0x51ed27))) };
        const auto it = seen.constFind(k);
        if (it == seen.constEnd()) {
            // The first file row with a value is remembered; each later row with that value is
            // refused, naming that first row.
            seen.insert(k, row.fileRow);
            return;
        }
        row.problems.append({ row.fileRow, column,
            checker.message("repeats", { checker.caption(column), QString::number(it.value()) }) });
    };
    repeats(m_numbers, Number, keys.number);
    repeats(m_cards, Card, keys.card);
    repeats(m_passports, Passport, keys.passport);
    for (const auto &[column, table] : References) {
        const QString code = row.values.value(column).trimmed();
        if (code.isEmpty())
            continue;
        const QString name = referenceName(table, code);
        // The NUL text from referenceName means the code has no row in its table.
        if (name == QString(QChar(0)))
            row.problems.append(
                { row.fileRow, column, checker.message("notFound", { checker.caption(column), code }) });
        else if (row.values.value(column + QLatin1Char('C')).isEmpty())
            row.values.insert(column + QLatin1Char('C'), name);
    }
    if (!row.problems.isEmpty()) {
        result.action = Action::Refused;
        // The refusal names the column of the first problem and joins all messages with "; ".
        result.column = row.problems.constFirst().column;
        QStringList messages;
        for (const CndImport::Problem &p : std::as_const(row.problems))
            messages.append(p.message);
        result.message = messages.join(QStringLiteral("; "));
    }
    return result;
}

QList<CandidateImport::RowResult> CandidateImport::add(QList<CandidateRow> rows)
{
    if (!m_started)
        throw StorageError(QStringLiteral("No import was begun"));
    // Only a storing import clears the keys; a checking one keeps them across batches, so repeats
    // anywhere in the file are still found.
    if (m_transaction) {
        // Earlier batches are in the database by now and are found there;
        // only this batch's keys are kept.
        m_numbers.clear();
        m_cards.clear();
        m_passports.clear();
    }
    QList<RowResult> results;
    results.reserve(rows.size());
    QList<Keys> keys;
    keys.reserve(rows.size());
    for (CandidateRow &row : rows) {
        keys.append(keysOf(row));
        results.append(check(row, keys.constLast()));
    }
    // The rows that passed are matched with the stored candidates, looked up
    // for the batch at once: nothing is written before all are matched.
    const QList<Found> found = lookUp(rows, keys);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).problems.isEmpty())
            match(results[i], found.at(i));
    }
    // Rows are written only while storing and before any failure.
    if (m_transaction && !m_failed) {
        try {
            write(rows, results);
        } catch (const RowRefusal &refusal) {
            RowResult &result = results[refusal.index];
            result.action = Action::Refused;
            result.column = refusal.column;
            result.message = refusal.message;
            m_totals.failure = refusal.message;
            m_failed = true;
        } catch (const StorageError &e) {
            Refusals::log(QStringLiteral("import of candidates"), e.message());
            m_totals.failure = m_session.message(QStringLiteral("E"), QStringLiteral("000008"));
            m_failed = true;
        }
    }
    for (const RowResult &r : std::as_const(results)) {
        m_totals.added += r.action == Action::New;
        m_totals.updated += r.action == Action::Update;
        m_totals.skipped += r.action == Action::Skip;
        m_totals.refused += r.action == Action::Refused;
    }
    if (m_failed) {
        // Nothing of the file is stored: the numbers given out are back too,
        // and later batches are only checked (PostgreSQL reads nothing more
        // in a transaction that failed).
        m_transaction.reset();
        // New rows report only the number the file gave; numbers taken from the numbering are
        // withdrawn from the results.
        for (qsizetype i = 0; i < results.size(); ++i) {
            if (results.at(i).action == Action::New)
                results[i].number = rows.at(i).values.value(Number);
        }
    }
    return results;
}

void CandidateImport::write(QList<CandidateRow> &rows, QList<RowResult> &results)
{
    Numbering numbering(m_session.storage(), m_db, m_session.database());
    const QString today = m_now.left(8);
    // New candidates without a number take theirs from the type's
    // numbering, a block per number prefix.
    QMap<QString, QList<qsizetype>> unnumbered;
    QHash<QString, QPair<QString, QString>> prefixSource; // prefix -> (type, date)
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (results.at(i).action != Action::New || !rows.at(i).values.value(Number).trimmed().isEmpty())
            continue;
        // The type and date default to "CND" and today, as a new candidate gets them.
        const QString type = rows.at(i).values.value(QStringLiteral("TA032"), QStringLiteral("CND"));
        const QString date = rows.at(i).values.value(QStringLiteral("TA002"), today);
        // Prefixes are cached per type and date. Rows are then grouped per type and prefix, so
        // dates sharing a prefix take numbers from one block.
        const QString group = type + QLatin1Char('\x1f') + date;
        auto cached = m_prefixes.constFind(group);
        if (cached == m_prefixes.cend())
            cached = m_prefixes.insert(group, numbering.prefixOf(type, date));
        const QString &prefix = *cached;
        // A type without a prefix cannot number the row, so the number is asked of the file
        // instead.
        if (prefix.isEmpty())
            throw RowRefusal { i, Number, m_checker->message("required", { m_checker->caption(Number) }) };
        const QString block = type + QLatin1Char('\x1f') + prefix;
        unnumbered[block].append(i);
        prefixSource.insert(block, { type, date });
    }
    QHash<qsizetype, QString> numbers;
    for (auto it = unnumbered.cbegin(); it != unnumbered.cend(); ++it) {
        const auto &[type, date] = prefixSource.value(it.key());
        // The table is looked at once per prefix: the import holds the
        // numbering until it ends, so the next batch follows this one.
        auto last = m_lastTaken.find(it.key());
        if (last == m_lastTaken.end())
            last = m_lastTaken.insert(it.key(), numbering.last(m_tables.master.name(), Number, type, date));
        // With capacity 9999, 9990 already taken and 12 rows waiting, free is 9. The refusal then
        // names the tenth row, it->at(9), the first that would get no number; qMax keeps a
        // negative free at the first row.
        const qint64 free = numbering.capacity(type, date) - *last;
        if (free < it->size())
            throw RowRefusal { it->at(qMax<qint64>(0, free)), Number,
                m_checker->message(
                    "usedUp", { numbering.prefixOf(type, date), QString::number(numbering.capacity(type, date)) }) };
        const QStringList taken = numbering.takeAfter(m_tables.master.name(), type, date, *last, int(it->size()));
        *last += taken.size();
        for (qsizetype n = 0; n < it->size() && n < taken.size(); ++n)
            numbers.insert(it->at(n), taken.at(n));
        // The block ties each taken number to its file row, by its distance from the first number,
        // for ownRow.
        if (!taken.isEmpty()) {
            NumberBlock block;
            block.prefix = numbering.prefixOf(type, date);
            block.first = taken.constFirst().mid(block.prefix.size()).toLongLong();
            block.width = int(taken.constFirst().size());
            block.fileRows.reserve(taken.size());
            for (qsizetype n = 0; n < taken.size(); ++n)
                block.fileRows.append(qint32(rows.at(it->at(n)).fileRow));
            m_blocks.append(std::move(block));
        }
    }
    const bool limited = !m_tables.limit.isEmpty() && m_tables.masterLimited;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        RowResult &result = results[i];
        if (result.action == Action::New) {
            // A number from the numbering comes first; otherwise the file's own number is used,
            // trimmed.
            const QString number = numbers.value(i, rows.at(i).values.value(Number).trimmed());
            try {
                insert(rows.at(i), number);
            } catch (const StorageError &e) {
                // A duplicate-key error becomes a refusal naming the column. Any other storage
                // error is thrown on and fails the import.
                const QString column = m_session.storage().driver().duplicateColumn(e.detail(), e.code());
                if (column.isEmpty())
                    throw;
                throw RowRefusal { i, column.toUpper(),
                    m_session.message(QStringLiteral("E"), QStringLiteral("000002"), column.toUpper()) };
            }
            // The limit is tested after the insert, inside the transaction, so a row outside it is
            // refused and the whole import rolls back.
            if (limited
                && !m_tables.master.rowsOutside(m_tables.limit, m_tables.master.keyFields(), { number }, 1).isEmpty())
                throw RowRefusal { i, QString(),
                    m_session.message(QStringLiteral("E"), QStringLiteral("000095"), number) };
            result.number = number;
            // Numbers from the file are remembered here; numbers from the numbering are found
            // through the blocks.
            if (!numbers.contains(i))
                m_givenNumbers.insert(number, rows.at(i).fileRow);
        } else if (result.action == Action::Update) {
            update(rows.at(i), result, i);
        }
    }
}

void CandidateImport::insert(const CandidateRow &row, const QString &number)
{
    QSqlQuery &q = *m_insert;
    for (int i = 0; i < m_insertColumns.size(); ++i) {
        const InsertColumn &column = m_insertColumns.at(i);
        // Columns that are not per row keep the values bound once in begin.
        if (!column.perRow)
            continue;
        if (column.name == Number) {
            q.bindValue(i, number);
            continue;
        }
        auto it = row.values.constFind(column.name);
        // The postal address follows the registered one when it is not given.
        if ((it == row.values.cend() || it->isEmpty()) && column.name == QLatin1String("TA029"))
            it = row.values.constFind(QStringLiteral("TA027"));
        // A missing or empty cell takes the fallback: a new-candidate default, or 0 or an empty
        // text.
        if (it == row.values.cend() || it->isEmpty())
            q.bindValue(i, column.fallback);
        else
            q.bindValue(i, column.numeric ? QVariant(it->toDouble()) : QVariant(*it));
    }
    if (!q.exec())
        throw StorageError(QStringLiteral("Cannot store the candidate"), q.lastError());
}

void CandidateImport::update(const CandidateRow &row, const RowResult &result, qsizetype index)
{
    QVariantMap values;
    for (auto it = row.values.cbegin(); it != row.values.cend(); ++it) {
        const CndImport::ColumnSpec *column = m_columns.find(it.key());
        // Only known, non-empty columns are changed; the candidate number never is.
        if (!column || column->name == Number || it.value().isEmpty())
            continue;
        values.insert(column->name, numeric(*column) ? QVariant(it.value().toDouble()) : QVariant(it.value()));
    }
    const QString checked = row.values.value(Flag);
    // A FLAG given in the file is taken as the version the user saw; otherwise the stored one is
    // used. updateVersion refuses the row when it has changed since.
    const double version = checked.isEmpty() ? result.version : checked.toDouble();
    values.insert(QStringLiteral("MODIFIER"), m_session.user());
    values.insert(QStringLiteral("MODI_DATE"), m_now);
    // The version wraps at 1000, so 999 becomes 0.
    values.insert(Flag, std::fmod(version + 1, 1000.0));
    const QVariantMap key { { Number, result.number } };
    if (!m_tables.master.updateVersion(key, version, values))
        throw RowRefusal { index, QString(), m_checker->message("stale", { result.number }) };
}

CandidateImport::Outcome CandidateImport::finish(bool cancel)
{
    Outcome outcome = m_totals;
    outcome.cancelled = cancel;
    // A cancel always fails the import. Refused rows fail it too unless skipRefused is set, and an
    // earlier write failure is kept.
    if (cancel)
        outcome.failure = QStringLiteral("cancelled");
    else if (outcome.failure.isEmpty() && outcome.refused > 0 && !m_options.skipRefused)
        outcome.failure = QStringLiteral("refused rows");
    if (m_transaction && outcome.failure.isEmpty()) {
        try {
            m_transaction->commit();
            outcome.committed = true;
        } catch (const StorageError &e) {
            Refusals::log(QStringLiteral("import of candidates"), e.message());
            outcome.failure = m_session.message(QStringLiteral("E"), QStringLiteral("000008"));
        }
    }
    // Every statement, cache and block is dropped, so begin can start a fresh import on the same
    // object.
    m_transaction.reset();
    m_byNumber.reset();
    m_byCard.reset();
    m_byPassport.reset();
    m_insert.reset();
    m_prefixes.clear();
    m_lastTaken.clear();
    m_blocks.clear();
    m_givenNumbers.clear();
    m_numbers.clear();
    m_cards.clear();
    m_passports.clear();
    m_started = false;
    // When storing without a commit, nothing was added or updated, so those counts are reported as
    // 0; the refused and skipped counts stay.
    if (m_options.store && !outcome.committed)
        outcome.added = outcome.updated = 0;
    return outcome;
}

CandidateImport::Outcome CandidateImport::run(
    QList<CandidateRow> rows, const Options &options, const Progress &progress)
{
    // The union of all rows' columns, in first-seen order, decides which columns the insert
    // statement fills.
    QStringList columns;
    for (const CandidateRow &row : std::as_const(rows)) {
        for (auto it = row.values.cbegin(); it != row.values.cend(); ++it) {
            if (!columns.contains(it.key()))
                columns.append(it.key());
        }
    }
    begin(options, columns);
    QList<RowResult> results;
    constexpr qsizetype Batch = 4096;
    for (qsizetype start = 0; start < rows.size(); start += Batch) {
        // progress is called before each batch with the rows done and the total; answering false
        // cancels, and that outcome carries no row results.
        if (progress && !progress(start, rows.size()))
            return finish(true);
        results.append(add(rows.mid(start, Batch)));
    }
    Outcome outcome = finish();
    outcome.rows = std::move(results);
    return outcome;
}

} // namespace tessaro::server
