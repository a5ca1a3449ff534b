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
    qsizetype index;
    QString column;
    QString message;
};
struct Cancelled {
};

QString key(const QString &value)
{
    return value.trimmed().toUpper();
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
        settings.moneyDigits = -1;
    }
    return settings;
}

void CandidateImport::addCompanyCaptions(ServerSession &session, QSqlDatabase db, CndImport::ColumnSet &columns)
{
    Storage &storage = session.storage();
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
    if (!layout.next())
        return;
    const QByteArray text = layout.value(0).toString().toUtf8();
    pugi::xml_document document;
    if (!document.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default, pugi::encoding_utf8))
        return;
    for (const pugi::xpath_node &node : document.select_nodes("//gdHead/Field")) {
        const QString column = QString::fromUtf8(node.node().attribute("ID").value());
        const QString label = QString::fromUtf8(node.node().child_value("DisplayLabel")).trimmed();
        if (!label.isEmpty())
            columns.addCaption(column, label);
    }
}

std::optional<CandidateImport::Stored> CandidateImport::storedBy(QSqlQuery &query, const QString &value)
{
    if (value.isEmpty())
        return std::nullopt;
    query.addBindValue(value);
    if (!query.exec())
        throw StorageError(QStringLiteral("Cannot look the candidates up"), query.lastError());
    std::optional<Stored> found;
    if (query.next())
        found = Stored { query.value(0).toString().trimmed(), query.value(1).toDouble(), query.value(2).toString(),
            query.value(3).toString() };
    query.finish();
    return found;
}

QString CandidateImport::referenceName(const QString &table, const QString &code)
{
    const QString cacheKey = table + QLatin1Char('\x1f') + code;
    auto it = m_references.find(cacheKey);
    if (it == m_references.end()) {
        QSqlQuery q = execQuery(m_db,
            m_session.storage().resolve(
                QStringLiteral("SELECT MV002 FROM $$%1 WHERE MV001 = ?").arg(table), m_session.database()),
            { code });
        it = m_references.insert(cacheKey, q.next() ? std::optional<QString>(q.value(0).toString()) : std::nullopt);
    }
    return it->has_value() ? **it : QString(QChar(0));
}

void CandidateImport::match(
    CandidateRow &row, RowResult &result, const Options &options, const CndImport::RowChecker &checker)
{
    const std::optional<Stored> byNumber = storedBy(*m_byNumber, row.values.value(QStringLiteral("TA001")).trimmed());
    const std::optional<Stored> byCard = storedBy(*m_byCard, key(row.values.value(QStringLiteral("TA008"))));
    const std::optional<Stored> byPassport = storedBy(*m_byPassport, key(row.values.value(QStringLiteral("TA036"))));
    std::optional<Stored> found;
    for (const std::optional<Stored> *s : { &byNumber, &byCard, &byPassport }) {
        if (!s->has_value())
            continue;
        if (found && found->number != (*s)->number) {
            result.action = Action::Refused;
            result.message = byNumber && byCard && byNumber->number != byCard->number
                ? checker.message("exists", { checker.caption(QStringLiteral("TA008")), byCard->number })
                : byNumber && byPassport && byNumber->number != byPassport->number
                ? checker.message("exists", { checker.caption(QStringLiteral("TA036")), byPassport->number })
                : checker.message("conflict", { byCard->number, byPassport->number });
            result.column = byCard && (!byNumber || byNumber->number != byCard->number) ? QStringLiteral("TA008")
                                                                                        : QStringLiteral("TA036");
            return;
        }
        found = **s;
    }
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
    if (!options.updateExisting) {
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
    if (!m_tables.limit.isEmpty() && m_tables.masterLimited
        && !m_tables.master.rowsOutside(m_tables.limit, m_tables.master.keyFields(), { found->number }, 1).isEmpty()) {
        result.action = Action::Refused;
        result.message = checker.message("outside", { found->number });
    }
}

CandidateImport::Outcome CandidateImport::run(
    QList<CandidateRow> rows, const Options &options, const Progress &progress)
{
    Outcome outcome;
    addCompanyCaptions(m_session, m_db, m_columns);
    m_checker.emplace(m_columns, companySettings(m_session, m_db, options.codePage));
    const CndImport::RowChecker &checker = *m_checker;
    const QString table = m_tables.master.sqlName();
    auto prepare = [this, &table](const QString &where) {
        QSqlQuery q(m_db);
        const QString sql = QStringLiteral("SELECT TA001, FLAG, CREATOR, USR_GROUP FROM %1 WHERE %2").arg(table, where);
        if (!q.prepare(sql))
            throw StorageError(sql, q.lastError());
        return q;
    };
    m_byNumber = prepare(QStringLiteral("TA001 = ?"));
    // The same expressions as the unique indexes, so that they are used.
    m_byCard = prepare(QStringLiteral("UPPER(TRIM(TA008)) = ? AND TRIM(TA008) <> ''"));
    m_byPassport = prepare(QStringLiteral("UPPER(TRIM(TA036)) = ? AND TRIM(TA036) <> ''"));

    QHash<QString, qint64> numbers, cards, passports;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        CandidateRow &row = rows[i];
        if (progress && i % 256 == 0 && !progress(i, rows.size() * (options.store ? 2 : 1))) {
            outcome.cancelled = true;
            outcome.failure = QStringLiteral("cancelled");
            return outcome;
        }
        RowResult result;
        result.fileRow = row.fileRow;
        checker.validate(row);
        // Within the file: the first row with a number keeps it.
        auto repeats = [&](QHash<QString, qint64> &seen, const QString &column, bool upper) {
            const QString value = upper ? key(row.values.value(column)) : row.values.value(column).trimmed();
            if (value.isEmpty())
                return;
            const auto it = seen.constFind(value);
            if (it == seen.constEnd()) {
                seen.insert(value, row.fileRow);
                return;
            }
            row.problems.append({ row.fileRow, column,
                checker.message("repeats", { checker.caption(column), QString::number(it.value()) }) });
        };
        repeats(numbers, QStringLiteral("TA001"), false);
        repeats(cards, QStringLiteral("TA008"), true);
        repeats(passports, QStringLiteral("TA036"), true);
        for (const char *reference : { "TA010", "TA011" }) {
            const QString column = QLatin1String(reference);
            const QString code = row.values.value(column).trimmed();
            if (code.isEmpty())
                continue;
            const QString name = referenceName(
                column == QLatin1String("TA010") ? QStringLiteral("CNDMV") : QStringLiteral("CMSMV"), code);
            if (name == QString(QChar(0)))
                row.problems.append(
                    { row.fileRow, column, checker.message("notFound", { checker.caption(column), code }) });
            else if (row.values.value(column + QLatin1Char('C')).isEmpty())
                row.values.insert(column + QLatin1Char('C'), name);
        }
        if (!row.problems.isEmpty()) {
            result.action = Action::Refused;
            result.column = row.problems.constFirst().column;
            QStringList messages;
            for (const CndImport::Problem &p : std::as_const(row.problems))
                messages.append(p.message);
            result.message = messages.join(QStringLiteral("; "));
        } else {
            match(row, result, options, checker);
        }
        outcome.rows.append(result);
    }
    for (const RowResult &r : std::as_const(outcome.rows)) {
        outcome.added += r.action == Action::New;
        outcome.updated += r.action == Action::Update;
        outcome.skipped += r.action == Action::Skip;
        outcome.refused += r.action == Action::Refused;
    }
    if (!options.store)
        return outcome;
    if (outcome.refused > 0 && !options.skipRefused) {
        outcome.failure = QStringLiteral("refused rows");
        return outcome;
    }
    store(rows, outcome, progress);
    return outcome;
}

QVariantMap CandidateImport::insertValues(const CandidateRow &row, const QString &now)
{
    QVariantMap values;
    for (const auto &[column, value] : NewDefaults)
        values.insert(QLatin1String(column), QLatin1String(value));
    values.insert(QStringLiteral("TA002"), now.left(8));
    for (auto it = row.values.cbegin(); it != row.values.cend(); ++it) {
        const CndImport::ColumnSpec *column = m_columns.find(it.key());
        if (!column)
            continue;
        if (column->kind == Kind::Number || column->kind == Kind::Money)
            values.insert(column->name, it.value().toDouble());
        else
            values.insert(column->name, it.value());
    }
    // The postal address follows the registered one when it is not given.
    if (values.value(QStringLiteral("TA029")).toString().isEmpty() && values.contains(QStringLiteral("TA027")))
        values.insert(QStringLiteral("TA029"), values.value(QStringLiteral("TA027")));
    values.insert(QStringLiteral("COMPANY"), m_session.company());
    values.insert(QStringLiteral("CREATOR"), m_session.user());
    values.insert(QStringLiteral("USR_GROUP"), m_session.userGroup());
    values.insert(QStringLiteral("CREATE_DATE"), now);
    values.insert(QStringLiteral("FLAG"), 1.0);
    return values;
}

void CandidateImport::store(QList<CandidateRow> &rows, Outcome &outcome, const Progress &progress)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    TableAccess &master = m_tables.master;
    try {
        WriteTransaction transaction(m_session.storage(), m_db);
        Numbering numbering(m_session.storage(), m_db, m_session.database());
        // New candidates without a number take theirs from the type's
        // numbering, a block per number prefix.
        QMap<QString, QList<qsizetype>> unnumbered;
        QHash<QString, QPair<QString, QString>> prefixSource; // prefix -> (type, date)
        QList<QVariantMap> inserts(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (outcome.rows.at(i).action != Action::New)
                continue;
            inserts[i] = insertValues(rows.at(i), now);
            if (!inserts.at(i).value(QStringLiteral("TA001")).toString().trimmed().isEmpty())
                continue;
            const QString type = inserts.at(i).value(QStringLiteral("TA032")).toString();
            const QString date = inserts.at(i).value(QStringLiteral("TA002")).toString();
            const QString prefix = numbering.prefixOf(type, date);
            if (prefix.isEmpty())
                throw RowRefusal { i, QStringLiteral("TA001"),
                    m_checker->message("required", { m_checker->caption(QStringLiteral("TA001")) }) };
            unnumbered[type + QLatin1Char('\x1f') + prefix].append(i);
            prefixSource.insert(type + QLatin1Char('\x1f') + prefix, { type, date });
        }
        for (auto it = unnumbered.cbegin(); it != unnumbered.cend(); ++it) {
            const auto &[type, date] = prefixSource.value(it.key());
            const QStringList taken
                = numbering.take(master.name(), QStringLiteral("TA001"), type, date, int(it->size()));
            for (qsizetype n = 0; n < it->size() && n < taken.size(); ++n)
                inserts[it->at(n)].insert(QStringLiteral("TA001"), taken.at(n));
        }
        const bool limited = !m_tables.limit.isEmpty() && m_tables.masterLimited;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (progress && i % 256 == 0 && !progress(rows.size() + i, rows.size() * 2))
                throw Cancelled {};
            RowResult &result = outcome.rows[i];
            if (result.action == Action::New) {
                const QVariantMap &values = inserts.at(i);
                const QString number = values.value(QStringLiteral("TA001")).toString();
                try {
                    master.insert(values);
                } catch (const StorageError &e) {
                    const QString column = m_session.storage().driver().duplicateColumn(e.detail(), e.code());
                    if (column.isEmpty())
                        throw;
                    throw RowRefusal { i, column.toUpper(),
                        m_session.message(QStringLiteral("E"), QStringLiteral("000002"), column.toUpper()) };
                }
                if (limited && !master.rowsOutside(m_tables.limit, master.keyFields(), { number }, 1).isEmpty())
                    throw RowRefusal { i, QString(),
                        m_session.message(QStringLiteral("E"), QStringLiteral("000095"), number) };
                result.number = number;
            } else if (result.action == Action::Update) {
                QVariantMap values;
                for (auto it = rows.at(i).values.cbegin(); it != rows.at(i).values.cend(); ++it) {
                    const CndImport::ColumnSpec *column = m_columns.find(it.key());
                    if (!column || column->name == QLatin1String("TA001") || it.value().isEmpty())
                        continue;
                    values.insert(column->name,
                        column->kind == Kind::Number || column->kind == Kind::Money ? QVariant(it.value().toDouble())
                                                                                    : QVariant(it.value()));
                }
                const QString checked = rows.at(i).values.value(QStringLiteral("FLAG"));
                const double version = checked.isEmpty() ? result.version : checked.toDouble();
                values.insert(QStringLiteral("MODIFIER"), m_session.user());
                values.insert(QStringLiteral("MODI_DATE"), now);
                values.insert(QStringLiteral("FLAG"), std::fmod(version + 1, 1000.0));
                QVariantMap key { { QStringLiteral("TA001"), result.number } };
                if (!master.updateVersion(key, version, values))
                    throw RowRefusal { i, QString(), m_checker->message("stale", { result.number }) };
            }
        }
        transaction.commit();
        outcome.committed = true;
    } catch (const RowRefusal &refusal) {
        RowResult &result = outcome.rows[refusal.index];
        result.action = Action::Refused;
        result.column = refusal.column;
        result.message = refusal.message;
        outcome.failure = refusal.message;
    } catch (const Cancelled &) {
        outcome.cancelled = true;
        outcome.failure = QStringLiteral("cancelled");
    } catch (const StorageError &e) {
        Refusals::log(QStringLiteral("import of candidates"), e.message());
        outcome.failure = m_session.message(QStringLiteral("E"), QStringLiteral("000008"));
    }
    if (!outcome.committed) {
        // Nothing of the file is stored; the numbers given out are back too.
        for (RowResult &r : outcome.rows) {
            if (r.action == Action::New)
                r.number = rows.value(&r - outcome.rows.data()).values.value(QStringLiteral("TA001"));
        }
        outcome.added = outcome.updated = 0;
    }
}

} // namespace tessaro::server
