/*
 * Stores the user's preference sections as XML documents in ADMUD, one row per company, user and
 * scope. A read loads the all-programs document and the program's document, copies the common
 * section, and overlays the program's attributes and child elements by name. A write loads, edits
 * and saves one scope's document inside a write transaction. For the all-programs scope it also
 * removes the same section or key from each of the user's program documents, so the common value
 * shows through. Section and key names must match a restricted XML-name pattern before they reach
 * pugixml.
 */
#include "services/Preferences.h"
#include "services/ServiceSession.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QRegularExpression>
#include <pugixml.hpp>
#include <sstream>

namespace tessaro::server {

namespace {

const char *const RootName = "UserDefine";

bool isName(const QString &name)
{
    // A letter or underscore followed by at most 63 letters, digits, '_', '.' or '-';
    // "Grid.Layout" passes, "1Grid" fails.
    static const QRegularExpression xmlName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]{0,63}$"));
    return xmlName.match(name).hasMatch();
}

std::string utf8(const QString &text)
{
    // QString::toStdString encodes as UTF-8, which pugixml reads by default.
    return text.toStdString();
}

QString textOf(const pugi::xml_node &node)
{
    std::ostringstream out;
    // format_raw adds no indentation or line breaks, so the stored and answered text is compact.
    node.print(out, "", pugi::format_raw);
    return QString::fromStdString(out.str());
}

// A stored document; a missing or unreadable one starts empty.
struct Document {
    pugi::xml_document xml;
    bool stored = false;

    // An empty document gets its root element on first use, so callers can always add children; an
    // existing root keeps its name.
    pugi::xml_node root()
    {
        pugi::xml_node r = xml.document_element();
        return r ? r : xml.append_child(RootName);
    }
};

void load(Document &doc, QSqlDatabase db, const QStringList &key)
{
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT UD004 FROM ADMUD WHERE UD001 = ? AND UD002 = ? AND UD003 = ?"),
                            {key.at(0), key.at(1), key.at(2)}, QStringLiteral("Cannot read the preferences"));
    if (q.next()) {
        doc.stored = true;
        // Marks that the row exists, so save updates it instead of inserting; this holds whether
        // or not the text parsed.
        doc.xml.load_string(q.value(0).toString().toStdString().c_str());
    }
}

void save(Document &doc, QSqlDatabase db, const QStringList &key)
{
    // The document comes first and the key after, matching the placeholder order of both
    // statements.
    const QVariantList values{textOf(doc.root()), key.at(0), key.at(1), key.at(2)};
    if (doc.stored)
        execQuery(db, QStringLiteral("UPDATE ADMUD SET UD004 = ? WHERE UD001 = ? AND UD002 = ? AND UD003 = ?"), values,
                  QStringLiteral("Cannot store the preferences"));
    else
        execQuery(db, QStringLiteral("INSERT INTO ADMUD (UD004, UD001, UD002, UD003) VALUES (?, ?, ?, ?)"), values,
                  QStringLiteral("Cannot store the preferences"));
}

// Children and attributes of `over` replace those of the same name in `base`.
void overlay(pugi::xml_node base, const pugi::xml_node &over)
{
    for (const pugi::xml_attribute &a : over.attributes()) {
        // An existing attribute takes the new value; a missing one is appended.
        pugi::xml_attribute target = base.attribute(a.name());
        (target ? target : base.append_attribute(a.name())).set_value(a.value());
    }
    for (const pugi::xml_node &child : over.children()) {
        // Only elements are overlaid; text and comments of `over` are skipped.
        if (child.type() != pugi::node_element)
            continue;
        if (pugi::xml_node old = base.child(child.name()))
            base.remove_child(old);
        // A same-named child is replaced whole and moves to the end; its own children are not
        // merged.
        base.append_copy(child);
    }
}

} // namespace

Preferences::Preferences(ServiceSession &session)
    : m_session(session)
{
}

QString Preferences::read(const QString &program, const QString &section) const
{
    m_session.require();
    const QString name = section.trimmed();
    if (!isName(name))
        throw Exception(QStringLiteral("Invalid preference section \"%1\".").arg(section));
    QSqlDatabase db = m_session.storage().connection();
    Document common, own;
    load(common, db, {m_session.company(), m_session.user(), AllPrograms});
    load(own, db, {m_session.company(), m_session.user(), program.trimmed().toUpper()});
    const pugi::xml_node commonSection = common.root().child(utf8(name).c_str());
    const pugi::xml_node ownSection = own.root().child(utf8(name).c_str());
    // When neither document has the section, the answer is empty text.
    if (!commonSection && !ownSection)
        return {};
    pugi::xml_document merged;
    // Common <Grid><Width>10</Width><Font>A</Font></Grid> with own <Grid><Width>12</Width></Grid>
    // gives <Grid><Font>A</Font><Width>12</Width></Grid>.
    pugi::xml_node result = commonSection ? merged.append_copy(commonSection) : merged.append_child(utf8(name).c_str());
    if (ownSection)
        overlay(result, ownSection);
    return textOf(result);
}

QString Preferences::write(const QString &scopeText, const QString &keyPath, const QString &value)
{
    m_session.require();
    // The all-programs scope is kept as given; any other scope is upper-cased, the same way read()
    // upper-cases the program.
    const QString scope = scopeText.trimmed() == AllPrograms ? AllPrograms : scopeText.trimmed().toUpper();
    if (scope.isEmpty() || scope.size() > 20)
        return QStringLiteral("Invalid preference scope \"%1\".").arg(scopeText);

    // What to write: a section element, or one key of a section.
    QString section, key;
    pugi::xml_document given;
    // Empty parts are dropped, so "Grid//Width" counts as two parts, while "Grid/Width/X" is
    // refused.
    const QStringList parts = keyPath.trimmed().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (keyPath.trimmed() == QLatin1String(".")) {
        // In the "." form the value is the whole section, and its root element's name becomes the
        // section name.
        if (!given.load_string(utf8(value).c_str()) || !given.document_element())
            return QStringLiteral("The preference document is not well-formed XML.");
        section = QString::fromUtf8(given.document_element().name());
    } else if (parts.size() == 2) {
        section = parts.at(0).trimmed();
        key = parts.at(1).trimmed();
    } else {
        return QStringLiteral("Invalid preference key \"%1\".").arg(keyPath);
    }
    // Both names are checked after trimming; in the "." form the root element's name is checked
    // too.
    if (!isName(section) || (!key.isEmpty() && !isName(key)))
        return QStringLiteral("Invalid preference key \"%1\".").arg(keyPath);
    const std::string sectionName = utf8(section), keyName = utf8(key);

    try {
        Storage &storage = m_session.storage();
        QSqlDatabase db = storage.connection();
        // Every load and save runs in this transaction. A raised Exception is caught below and
        // returned as the reason, and commit is not reached then.
        WriteTransaction transaction(storage, db);
        Document doc;
        const QStringList docKey{m_session.company(), m_session.user(), scope};
        load(doc, db, docKey);
        pugi::xml_node root = doc.root();
        pugi::xml_node target = root.child(sectionName.c_str());
        if (key.isEmpty()) {
            // A whole-section write replaces the scope's section with the given root element.
            if (target)
                root.remove_child(target);
            root.append_copy(given.document_element());
        } else {
            if (!target)
                target = root.append_child(sectionName.c_str());
            pugi::xml_node element = target.child(keyName.c_str());
            if (!element)
                element = target.append_child(keyName.c_str());
            // Replaces any text the key element already had.
            element.text().set(utf8(value).c_str());
        }
        save(doc, db, docKey);

        if (scope == AllPrograms) {
            // Lists every other scope row of this user in this company, that is, the program
            // documents.
            QSqlQuery q = execQuery(db, QStringLiteral("SELECT UD003 FROM ADMUD WHERE UD001 = ? AND UD002 = ? AND UD003 <> ?"),
                                    {m_session.company(), m_session.user(), AllPrograms});
            QStringList programs;
            while (q.next())
                programs.append(q.value(0).toString());
            for (const QString &program : programs) {
                Document own;
                const QStringList ownKey{m_session.company(), m_session.user(), program};
                load(own, db, ownKey);
                pugi::xml_node ownSection = own.root().child(sectionName.c_str());
                if (!ownSection)
                    continue;
                // A whole-section write drops the program's section; a key write drops only that
                // key element.
                if (key.isEmpty())
                    own.root().remove_child(ownSection);
                else
                    ownSection.remove_child(keyName.c_str());
                save(own, db, ownKey);
            }
        }
        transaction.commit();
        return {};
    } catch (const Exception &e) {
        // The error text is returned instead of raised, fitting the empty-or-reason contract.
        return e.message();
    }
}

} // namespace tessaro::server
