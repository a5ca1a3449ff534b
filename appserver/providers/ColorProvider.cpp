#include "providers/ColorProvider.h"
#include "core/Exception.h"
#include "objects/ServerSession.h"
#include "providers/SqlCursor.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <pugixml.hpp>

namespace tessaro::server {

Q_LOGGING_CATEGORY(lcColour, "tessaro.appserver.colour")

ColorProvider::ColorProvider(std::shared_ptr<ServerSession> session, QString nestedField)
    : TableProvider(std::move(session), std::move(nestedField))
{
}

ApplyResult ColorProvider::applyUpdates(const Delta &, int)
{
    throw Exception(QStringLiteral("Colour rows cannot be changed"));
}

QList<ColorProvider::Component> ColorProvider::components(const QString &section) const
{
    pugi::xml_document doc;
    const QByteArray text = m_document.toUtf8();
    if (text.trimmed().isEmpty() || !doc.load_buffer(text.constData(), std::size_t(text.size())))
        return {};
    const QByteArray path = "//colormanager/" + section.toUtf8() + "/component[@enable=\"Y\"]";
    QList<Component> result;
    for (const pugi::xpath_node &node : doc.select_nodes(path.constData())) {
        Component component;
        component.name = QString::fromUtf8(node.node().attribute("name").value());
        for (const pugi::xml_node &condition : node.node().children("condition")) {
            Condition c;
            c.value = QString::fromUtf8(condition.attribute("value").value()).trimmed();
            static const char *const names[] = {"colorx", "bkcolor", "bold", "italic", "msg"};
            for (const char *name : names) {
                const QString v = QString::fromUtf8(condition.attribute(name).value());
                if (!v.isEmpty())
                    c.attributes += QLatin1String(name) + QLatin1Char('=') + v + QLatin1Char(';');
            }
            if (!c.value.isEmpty())
                component.conditions.append(c);
        }
        if (!checkedName(component.name, QStringLiteral("component name")).isEmpty())
            result.append(component);
    }
    return result;
}

QList<ColumnSpec> ColorProvider::colourColumns(const QString &section, const QString &from) const
{
    Storage &storage = session().storage();
    QList<ColumnSpec> result;
    const QList<Component> list = components(section);
    // Each condition is tried alone first, on the same guarded cursor as
    // the rows: a broken one marks nothing and leaves the others working.
    std::unique_ptr<SqlCursor> probe;
    for (const Component &component : list) {
        QStringList parts;
        for (const Condition &c : component.conditions) {
            QString literal = c.attributes;
            literal.replace(QLatin1Char('\''), QStringLiteral("''"));
            const QString part = QStringLiteral("CASE WHEN (%1) THEN '%2' ELSE '' END")
                                     .arg(storage.resolve(c.value, session().database()), literal);
            try {
                if (!probe)
                    probe = std::make_unique<SqlCursor>(storage, session().database(), session().language());
                probe->open(QStringLiteral("SELECT %1 FROM %2 WHERE 1=0").arg(part, from), {});
            } catch (const Exception &e) {
                qCWarning(lcColour).noquote()
                    << "colour condition of" << session().program() << section << component.name
                    << "left out:" << e.message() << "-" << c.value.left(200);
                continue;
            }
            parts.append(part);
        }
        ColumnSpec spec;
        spec.def.name = component.name;
        spec.def.type = FieldType::String;
        spec.def.size = 255;
        spec.expression = parts.isEmpty() ? QStringLiteral("''") : parts.join(QStringLiteral(" || "));
        result.append(spec);
    }
    return result;
}

LevelSpec ColorProvider::masterSpec()
{
    session().requireQueryRight();
    // Read once per open, so that changed colours show at the next query.
    QSqlDatabase db = session().storage().connection();
    QSqlQuery q(db);
    q.prepare(session().storage().resolve(QStringLiteral("SELECT NH003 FROM $$ADMNH WHERE NH001 = ?"),
                                          session().database()));
    q.addBindValue(session().program());
    if (!q.exec())
        throw StorageError(QStringLiteral("Cannot read the colour document"), q.lastError());
    m_document = q.next() ? q.value(0).toString() : QString();

    const Names n = names();
    LevelSpec spec;
    spec.from = fromText(n.masterDatabase, n.masterTable);
    const QList<ColumnSpec> all = tableColumns(n.masterDatabase, n.masterTable, n.masterKeys);
    for (const ColumnSpec &c : all) {
        if (c.def.has(FieldDef::Key)) {
            ColumnSpec key = c;
            key.expression = n.masterTable + QLatin1Char('.') + c.def.name;
            spec.columns.append(key);
        }
    }
    spec.columns += colourColumns(QStringLiteral("head"), spec.from);
    spec.order = n.masterKeys.join(QStringLiteral(", "));
    return spec;
}

std::optional<DetailSpec> ColorProvider::detailSpec()
{
    std::optional<DetailSpec> d = TableProvider::detailSpec();
    if (!d)
        return d;
    QList<ColumnSpec> keys;
    for (const ColumnSpec &c : std::as_const(d->level.columns)) {
        if (c.def.has(FieldDef::Key))
            keys.append(c);
    }
    d->level.columns = keys + colourColumns(QStringLiteral("body"), d->level.from);
    return d;
}

} // namespace tessaro::server
