/*
 * Adds colour columns to a program's master and detail levels, one string column per enabled
 * component of the colour document, whose expression concatenates the attribute text of every
 * condition a row meets. masterSpec reads the document into m_document before colourColumns parses
 * it through components(), so that order must hold. colourColumns compiles each component's
 * conditions against an empty result, drops the refused ones and records the rest in m_evaluated.
 * When fetching fails, getRecords has dropFailingConditions search m_evaluated for the conditions
 * that fail on real rows, adds them to m_dropped and reopens past the rows already sent. m_dropped
 * and m_delivered persist until the client's next reset.
 */
#include "providers/ColorProvider.h"
#include "core/Exception.h"
#include "objects/ServerSession.h"
#include "providers/SqlCursor.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlQuery>
#include <pugixml.hpp>

namespace tessaro::server {

// Every left-out component and condition is logged under this category.
Q_LOGGING_CATEGORY(lcColour, "tessaro.appserver.colour")

namespace {

// The tests joined by "||" as a balanced tree, so that a component of many
// conditions nests only as deep as their count's logarithm (SQLite refuses
// expressions nested past 1000 levels).
QString joined(const QStringList &tests, qsizetype first, qsizetype count)
{
    // No tests yields the empty SQL string, so a component left with no conditions still gets a
    // valid column that reads ''.
    if (count <= 0)
        return QStringLiteral("''");
    if (count == 1)
        return tests.at(first);
    // Example: five tests a..e give "((a || b) || (c || (d || e)))", three levels deep instead of
    // four.
    const qsizetype half = count / 2;
    return QLatin1Char('(') + joined(tests, first, half) + QStringLiteral(" || ")
        + joined(tests, first + half, count - half) + QLatin1Char(')');
}

// Each test yields '' when its condition is not met, so the concatenation holds only the texts of
// the met conditions, in document order.
template <typename T> QString expressionOf(const QList<T> &conditions)
{
    QStringList tests;
    tests.reserve(conditions.size());
    for (const T &c : conditions)
        tests.append(c.test);
    return joined(tests, 0, tests.size());
}

// The conditions among `conditions` for which `works` fails alone: halves
// are tried first, so a few bad ones among many cost few statements.
template <typename T>
void findFailing(const QList<T> &conditions, const std::function<bool(const QList<T> &)> &works, QList<T> &bad)
{
    // Each call costs one statement, and a list that works as a whole adds nothing, nor does an
    // empty list.
    if (conditions.isEmpty() || works(conditions))
        return;
    if (conditions.size() == 1) {
        bad.append(conditions.constFirst());
        return;
    }
    const qsizetype half = conditions.size() / 2;
    const qsizetype before = bad.size();
    // Example: eight conditions with one bad one take seven statements: the whole, then two halves
    // at each of three levels.
    findFailing(conditions.mid(0, half), works, bad);
    findFailing(conditions.mid(half), works, bad);
    // Each half works but not the whole: the whole goes.
    if (bad.size() == before)
        bad += conditions;
}

} // namespace

ColorProvider::ColorProvider(std::shared_ptr<ServerSession> session, QString nestedField)
    : TableProvider(std::move(session), std::move(nestedField))
{
}

ApplyResult ColorProvider::applyUpdates(const Delta &, int)
{
    // The provider is read-only: every delta is refused.
    throw Exception(QStringLiteral("Colour rows cannot be changed"));
}

QString ColorProvider::key(const Component &component, int index)
{
    // Gives "section/name/index", e.g. "head/STATUS/2"; the index counts conditions with an empty
    // value too, so it stays the same on every re-read of the document.
    return component.section + QLatin1Char('/') + component.name + QLatin1Char('/') + QString::number(index);
}

void ColorProvider::dropCondition(const Component &component, const Condition &condition, const QString &why)
{
    // Entered in m_dropped, so components() skips the condition at every later open until a reset;
    // the logged value is cut to 200 characters.
    m_dropped.insert(key(component, condition.index));
    qCWarning(lcColour).noquote() << "colour condition of" << session().program() << component.section << component.name
                                  << "left out:" << why << "-" << condition.value.left(200);
}

QList<ColorProvider::Component> ColorProvider::components(const QString &section, const QString &from) const
{
    pugi::xml_document doc;
    const QByteArray text = m_document.toUtf8();
    // An empty or unparsable document gives no components, so the level keeps only its key
    // columns.
    if (text.trimmed().isEmpty() || !doc.load_buffer(text.constData(), std::size_t(text.size())))
        return {};
    // The name becomes the column's: a plain SQL name, all of it.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,29}$"));
    // Only component elements marked enable="Y" under the given section are taken.
    const QByteArray path = "//colormanager/" + section.toUtf8() + "/component[@enable=\"Y\"]";
    Storage &storage = session().storage();
    QList<Component> result;
    for (const pugi::xpath_node &node : doc.select_nodes(path.constData())) {
        Component component;
        component.section = section;
        component.name = QString::fromUtf8(node.node().attribute("name").value()).trimmed();
        component.from = from;
        // Up to 30 characters: a letter or underscore, then letters, digits or underscores.
        if (!plainName.match(component.name).hasMatch()) {
            qCWarning(lcColour).noquote() << "colour component of" << session().program() << section
                                          << "left out: no plain name -" << component.name.left(60);
            continue;
        }
        // A name already taken, ignoring case, is skipped without a log; the first component of
        // that name wins.
        bool taken = false;
        for (const Component &c : std::as_const(result))
            taken = taken || c.name.compare(component.name, Qt::CaseInsensitive) == 0;
        if (taken)
            continue;
        int index = 0;
        for (const pugi::xml_node &condition : node.node().children("condition")) {
            Condition c;
            c.index = index++;
            c.value = QString::fromUtf8(condition.attribute("value").value()).trimmed();
            // Conditions with no value, or already dropped in this open, are skipped, but their
            // index still advances.
            if (c.value.isEmpty() || m_dropped.contains(key(component, c.index)))
                continue;
            QString attributes;
            // Only the attributes present are written, in this fixed order: colorx="255" and
            // msg="Late" give "colorx=255;msg=Late;".
            static const char *const names[] = { "colorx", "bkcolor", "bold", "italic", "msg" };
            for (const char *name : names) {
                const QString v = QString::fromUtf8(condition.attribute(name).value());
                if (!v.isEmpty())
                    attributes += QLatin1String(name) + QLatin1Char('=') + v + QLatin1Char(';');
            }
            // Quotes are doubled because the text is placed inside the '...' literal of the CASE.
            attributes.replace(QLatin1Char('\''), QStringLiteral("''"));
            try {
                // A value that cannot be resolved is logged and left out here but not entered in
                // m_dropped, so each open tries it again.
                c.test = QStringLiteral("CASE WHEN (%1) THEN '%2' ELSE '' END")
                             .arg(storage.resolve(c.value, session().database()), attributes);
            } catch (const Exception &e) {
                qCWarning(lcColour).noquote()
                    << "colour condition of" << session().program() << section << component.name
                    << "left out:" << e.message() << "-" << c.value.left(200);
                continue;
            }
            component.conditions.append(c);
        }
        // A component is kept even when none of its conditions is left.
        result.append(component);
    }
    return result;
}

QList<ColumnSpec> ColorProvider::colourColumns(const QString &section, const QString &from)
{
    QList<ColumnSpec> result;
    // Created on the first probe only and reused for every component and every split of the
    // search.
    std::unique_ptr<SqlCursor> probe;
    // Whether the database takes the conditions, on the same guarded cursor
    // as the rows; a refused one marks nothing and leaves the others working.
    const std::function<bool(const QList<Condition> &)> accepted = [&](const QList<Condition> &conditions) {
        try {
            if (!probe)
                probe = std::make_unique<SqlCursor>(session().storage(), session().database(), session().language());
            // With WHERE 1=0 no row is read, so this tests only that the database takes the
            // expressions, not that they run on the data.
            probe->open(QStringLiteral("SELECT %1 FROM %2 WHERE 1=0").arg(expressionOf(conditions), from), {});
            return true;
        } catch (const Exception &) {
            return false;
        }
    };
    QList<Component> list = components(section, from);
    for (Component &component : list) {
        QList<Condition> refused;
        findFailing(component.conditions, accepted, refused);
        for (const Condition &c : std::as_const(refused)) {
            dropCondition(component, c, QStringLiteral("refused by the database"));
            // The index is unique within a component, so this removes exactly the refused
            // condition.
            component.conditions.removeIf([&c](const Condition &kept) { return kept.index == c.index; });
        }
        ColumnSpec spec;
        spec.def.name = component.name;
        spec.def.type = FieldType::String;
        spec.def.size = 255;
        spec.expression = expressionOf(component.conditions);
        result.append(spec);
        // m_evaluated keeps the conditions as they went into the column, for dropFailingConditions
        // to test when the rows fail.
        m_evaluated.append(component);
    }
    return result;
}

bool ColorProvider::dropFailingConditions()
{
    // Run on every row of its table, each condition shows whether a row
    // makes it fail (the database stops at the first such row).
    SqlCursor probe(session().storage(), session().database(), session().language());
    bool dropped = false;
    for (const Component &component : std::as_const(m_evaluated)) {
        const std::function<bool(const QList<Condition> &)> runs = [&](const QList<Condition> &conditions) {
            try {
                probe.open(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE (%2) = '#'")
                               .arg(component.from, expressionOf(conditions)),
                    {});
                // The test counts as run only once its count row is fetched without error.
                probe.fetch();
                return true;
            } catch (const Exception &) {
                return false;
            }
        };
        QList<Condition> failing;
        // The failing conditions are only entered in m_dropped here; the reopen in getRecords
        // rebuilds the columns without them.
        findFailing(component.conditions, runs, failing);
        for (const Condition &c : std::as_const(failing))
            dropCondition(component, c, QStringLiteral("fails when run"));
        // False when no component has a failing condition; getRecords then rethrows the original
        // error.
        dropped = dropped || !failing.isEmpty();
    }
    return dropped;
}

DataPacket ColorProvider::getRecords(int count, bool reset)
{
    // A client's reset gives every condition another try and starts the row count anew.
    if (reset) {
        m_dropped.clear();
        m_delivered = 0;
    }
    bool reopen = reset;
    for (;;) {
        try {
            if (reopen) {
                // colourColumns appends to m_evaluated, so without this the components of earlier
                // opens would be searched again.
                m_evaluated.clear();
                if (m_delivered > 0) {
                    // Again with the conditions left, past the rows already sent.
                    SqlProvider::getRecords(int(m_delivered), true);
                    reopen = false;
                }
            }
            DataPacket packet = SqlProvider::getRecords(count, reopen);
            m_delivered += packet.rows.size();
            return packet;
        } catch (const Exception &e) {
            // A limit hit is no condition's fault, and the search would only hit it again.
            Storage &storage = session().storage();
            bool limit = false;
            for (const ClientFailure failure :
                { ClientFailure::TimedOut, ClientFailure::TooLarge, ClientFailure::TooMany })
                limit = limit || e.message() == SqlCursor::message(storage, failure, session().language());
            // Otherwise at least one condition has newly entered m_dropped, so each retry runs
            // fewer conditions, and once none fails alone the error is thrown.
            if (limit || !dropFailingConditions())
                throw;
            reopen = true;
        }
    }
}

LevelSpec ColorProvider::masterSpec()
{
    // The query right is required before anything is read.
    session().requireQueryRight();
    // Read once per open, so that changed colours show at the next query.
    // The statement ends here: the probes below give its connection back.
    {
        QSqlQuery q(session().storage().connection());
        q.prepare(session().storage().resolve(
            QStringLiteral("SELECT NH003 FROM $$ADMNH WHERE NH001 = ?"), session().database()));
        q.addBindValue(session().program());
        if (!q.exec())
            throw StorageError(QStringLiteral("Cannot read the colour document"), q.lastError());
        // No row for the program gives an empty document, and so no colour columns.
        m_document = q.next() ? q.value(0).toString() : QString();
    }

    const Names n = names();
    LevelSpec spec;
    spec.from = fromText(n.masterDatabase, n.masterTable);
    const QList<ColumnSpec> all = tableColumns(n.masterDatabase, n.masterTable, n.masterKeys);
    // Only the master's key columns are kept, each qualified by the table's name.
    for (const ColumnSpec &c : all) {
        if (c.def.has(FieldDef::Key)) {
            ColumnSpec key = c;
            key.expression = n.masterTable + QLatin1Char('.') + c.def.name;
            spec.columns.append(key);
        }
    }
    // Must follow the read of m_document above, which components() parses.
    spec.columns += colourColumns(QStringLiteral("head"), spec.from);
    spec.order = n.masterKeys.join(QStringLiteral(", "));
    return spec;
}

std::optional<DetailSpec> ColorProvider::detailSpec()
{
    std::optional<DetailSpec> d = TableProvider::detailSpec();
    // A program without a detail level gets no colour detail either.
    if (!d)
        return d;
    QList<ColumnSpec> keys;
    for (const ColumnSpec &c : std::as_const(d->level.columns)) {
        if (c.def.has(FieldDef::Key))
            keys.append(c);
    }
    // The detail keeps its key columns and gains the "body" components' colour columns.
    d->level.columns = keys + colourColumns(QStringLiteral("body"), d->level.from);
    return d;
}

} // namespace tessaro::server
