/*
 * Wraps a pugixml document behind a private pointer and answers queries on it in the current
 * display language. Load parses Qt text as UTF-8 and falls back to the built-in default document
 * when it cannot. It also makes sure a "Components" element exists, so later queries can assume
 * it. The entry lists (Components, GridFields) and the single-setting queries (ComponentSetting,
 * GridFieldSetting) all filter setting elements by their Lang attribute. In that filter, a
 * language-specific element overrides a language-neutral one of the same name.
 */
#include "settings/LayoutDoc.h"

#include <QSet>

#include <pugixml.hpp>

namespace {

const char *const ComponentsName = "Components";

QString utf(const char *text)
{
    return QString::fromUtf8(text);
}

QString idOf(const pugi::xml_node &node)
{
    return utf(node.attribute("ID").value());
}

// The language a setting element is written for; empty for every language.
QString languageOf(const pugi::xml_node &element)
{
    return utf(element.attribute("Lang").value()).trimmed();
}

bool appliesTo(const pugi::xml_node &element, const QString &language)
{
    const QString own = languageOf(element);
    // Languages compare without regard to case, so Lang="eng" applies when the language is "ENG".
    return own.isEmpty() || own.compare(language, Qt::CaseInsensitive) == 0;
}

// Element children only; comments and text between them are not settings.
// A setting written for the language replaces the one for every language,
// wherever either stands.
QList<TMT_Doc::Setting> settingsOf(const pugi::xml_node &node, const QString &language)
{
    // The first pass collects the names that have an element written for the current language.
    QSet<QString> ownLanguage;
    for (const pugi::xml_node &child : node.children()) {
        if (child.type() == pugi::node_element && !languageOf(child).isEmpty() && appliesTo(child, language))
            ownLanguage.insert(utf(child.name()));
    }
    QList<TMT_Doc::Setting> settings;
    for (const pugi::xml_node &child : node.children()) {
        if (child.type() != pugi::node_element || !appliesTo(child, language))
            continue;
        const QString name = utf(child.name());
        // For example, with <Caption>A</Caption><Caption Lang="ENG">B</Caption>, language ENG
        // yields only B, and language CHS yields only A.
        if (languageOf(child).isEmpty() && ownLanguage.contains(name))
            continue;
        settings.append({ name, utf(child.text().get()) });
    }
    return settings;
}

pugi::xml_node childWithId(const pugi::xml_node &parent, const char *elementName, const QString &id)
{
    for (const pugi::xml_node &child : parent.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (elementName && qstrcmp(child.name(), elementName) != 0)
            continue;
        // An element without an ID attribute never matches, whatever the requested ID is.
        if (child.attribute("ID") && idOf(child) == id)
            return child;
    }
    return {};
}

// The setting written for the language, else the first one for every language.
QString settingOf(const pugi::xml_node &node, const QString &property, const QString &language)
{
    if (!node)
        return TMT_Doc::Missing;
    const QByteArray name = property.toUtf8();
    pugi::xml_node found;
    for (const pugi::xml_node &element : node.children(name.constData())) {
        if (!appliesTo(element, language))
            continue;
        // The first element written for the language wins at once. A neutral element is only kept
        // in case no language-specific one follows.
        if (!languageOf(element).isEmpty())
            return utf(element.text().get());
        if (!found)
            found = element;
    }
    return found ? utf(found.text().get()) : TMT_Doc::Missing;
}

} // namespace

const QString TMT_Doc::Missing = QString(2, QChar(0));

struct TMT_Doc::Private {
    pugi::xml_document xml;

    pugi::xml_node root() const { return xml.document_element(); }
    pugi::xml_node components() const { return root().child(ComponentsName); }
};

TMT_Doc::TMT_Doc()
    : d(std::make_unique<Private>())
{
    LoadDefault();
}

TMT_Doc::~TMT_Doc() = default;
TMT_Doc::TMT_Doc(TMT_Doc &&) noexcept = default;
TMT_Doc &TMT_Doc::operator=(TMT_Doc &&) noexcept = default;

QString TMT_Doc::DefaultText()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n"
                          "<!--User layout of the program-->\n"
                          "<MT_User CompanyID=\"\" ProgID=\"\"><Components /></MT_User>");
}

void TMT_Doc::LoadDefault()
{
    const QByteArray text = DefaultText().toUtf8();
    // The default is parsed with the same flags as loaded text, so its declaration and comment are
    // kept in the tree.
    d->xml.load_buffer(text.constData(), size_t(text.size()),
        pugi::parse_default | pugi::parse_declaration | pugi::parse_comments, pugi::encoding_utf8);
    m_default = true;
}

bool TMT_Doc::Load(const QString &text)
{
    // Blank or oversized text is not parsed; the default is taken and reported as false.
    if (text.trimmed().isEmpty() || text.size() > MaxTextLength) {
        LoadDefault();
        return false;
    }
    // The text is Unicode already; the declared encoding does not apply.
    const QByteArray bytes = text.toUtf8();
    // encoding_utf8 forces UTF-8 decoding of the converted bytes, overriding any encoding the
    // declaration names.
    const pugi::xml_parse_result parsed = d->xml.load_buffer(bytes.constData(), size_t(bytes.size()),
        pugi::parse_default | pugi::parse_declaration | pugi::parse_comments, pugi::encoding_utf8);
    // A parse error, or a document with no root element, falls back to the default, so d->root()
    // is never empty afterwards.
    if (!parsed || !d->root()) {
        LoadDefault();
        return false;
    }
    if (!d->components())
        d->root().append_child(ComponentsName);
    // Only a successfully loaded document clears the default flag; every fallback path sets it
    // through LoadDefault.
    m_default = false;
    return true;
}

QString TMT_Doc::Text() const
{
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void *data, size_t size) override
        {
            out.append(static_cast<const char *>(data), qsizetype(size));
        }
    } writer;
    // The output has no indentation and no XML declaration, so the text carries no encoding claim.
    d->xml.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromUtf8(writer.out);
}

QList<TMT_Doc::Entry> TMT_Doc::Components() const
{
    QList<Entry> entries;
    for (const pugi::xml_node &child : d->components().children()) {
        // Children without an ID attribute are skipped, so every entry has an ID.
        if (child.type() == pugi::node_element && child.attribute("ID"))
            entries.append({ idOf(child), settingsOf(child, m_language) });
    }
    return entries;
}

QList<TMT_Doc::Entry> TMT_Doc::GridFields(const QString &gridName) const
{
    QList<Entry> entries;
    if (gridName.isEmpty())
        return entries;
    const QByteArray name = gridName.toUtf8();
    // If the root has no element named after the grid, the null node has no children and the list
    // stays empty.
    for (const pugi::xml_node &child : d->root().child(name.constData()).children("Field")) {
        if (child.attribute("ID"))
            entries.append({ idOf(child), settingsOf(child, m_language) });
    }
    return entries;
}

QString TMT_Doc::RequiredList(const QString &path) const
{
    QStringList names;
    try {
        const QByteArray query = path.toUtf8();
        // The path is evaluated relative to the root element.
        const pugi::xpath_node_set nodes = d->root().select_nodes(query.constData());
        for (const pugi::xpath_node &node : nodes) {
            if (node.node())
                names.append(idOf(node.node()).right(5));
        }
    } catch (const pugi::xpath_exception &) {
        // An invalid path gives an empty list instead of an exception.
        return {};
    }
    return names.join(QLatin1Char(','));
}

QString TMT_Doc::ComponentSetting(const QString &componentId, const QString &property) const
{
    return settingOf(childWithId(d->components(), nullptr, componentId), property, m_language);
}

QString TMT_Doc::GridFieldSetting(const QString &gridName, const QString &fieldId, const QString &property) const
{
    if (gridName.isEmpty())
        return Missing;
    const QByteArray name = gridName.toUtf8();
    return settingOf(childWithId(d->root().child(name.constData()), "Field", fieldId), property, m_language);
}
