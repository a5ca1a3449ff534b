/*
 * Builds the set of candidate columns an import can fill and matches a file's header texts to
 * them. candidates() loads the fixed column table and code lists. addUserColumn(), addCaption(),
 * addCodeCaption() and loadLanguages() then add more columns, captions and code captions. Columns
 * live in m_columns, which is indexed two ways: by m_byName, sorted for binary search, and by
 * m_byHeader, which maps the headerKey of each name or caption to its column. mapHeaders() turns a
 * header row into a per-column mapping, and mappingText() and applyMappingText() keep such a
 * mapping as text and lay it back over the automatic one.
 */
#include "import/ImportColumns.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <pugixml.hpp>

#include <algorithm>

namespace CndImport {

namespace {

// One fixed column. size is the text width and is 0 for the Number and Money rows.
struct Definition {
    const char *name;
    const char *caption;
    Kind kind;
    int size;
};

// The shown master columns, in the window's order.
const Definition Definitions[] = {
    { "TA001", "人才编号", Kind::Text, 11 },
    { "TA002", "建立日期", Kind::Date, 8 },
    { "TA003", "姓名", Kind::Text, 10 },
    { "TA007", "出生日期", Kind::Date, 8 },
    { "TA045", "工作年资", Kind::Number, 0 },
    { "TA008", "身份证号", Kind::Text, 18 },
    { "TA046", "目前年薪", Kind::Money, 0 },
    { "TA044", "户口信息", Kind::Text, 60 },
    { "TA009", "性别", Kind::Code, 1 },
    { "TA015", "联络电话一", Kind::Text, 20 },
    { "TA016", "联络电话二", Kind::Text, 20 },
    { "TA037", "电子邮件", Kind::Text, 255 },
    { "TA004", "应聘项目一", Kind::Text, 20 },
    { "TA033", "应聘项目二", Kind::Text, 20 },
    { "TA034", "应聘项目三", Kind::Text, 20 },
    { "TA010", "来源", Kind::Text, 6 },
    { "TA010C", "来源名称", Kind::Text, 20 },
    { "TA047", "民族", Kind::Text, 10 },
    { "TA048", "政治面貌", Kind::Text, 10 },
    { "TA012", "期望工资", Kind::Money, 0 },
    { "TA013", "期望工作地区", Kind::Text, 40 },
    { "TA014", "开始上班时间", Kind::Date, 8 },
    { "TA011", "介绍人", Kind::Text, 10 },
    { "TA011C", "员工姓名", Kind::Text, 10 },
    { "TA017", "婚姻状况", Kind::Code, 1 },
    { "TA042", "是否应届毕业生", Kind::YesNo, 1 },
    { "TA043", "预计毕业日期", Kind::Date, 8 },
    { "TA035", "身份别", Kind::Code, 1 },
    { "TA036", "护照号码", Kind::Text, 20 },
    { "TA022", "英文姓名", Kind::Text, 30 },
    { "TA023", "血型", Kind::Text, 2 },
    { "TA026", "户籍邮政编码", Kind::Text, 10 },
    { "TA027", "户籍地址", Kind::Text, 72 },
    { "TA028", "通讯邮政编码", Kind::Text, 10 },
    { "TA029", "通讯地址", Kind::Text, 72 },
    { "TA031", "备注", Kind::Text, 255 },
    { "TA024", "身高", Kind::Number, 0 },
    { "TA025", "体重", Kind::Number, 0 },
    { "TA030", "公司E-MAIL", Kind::Text, 255 },
};

// Several rows may share a column and code; candidates() merges them into one CodeItem holding
// each caption, as the TA042 rows show.
struct CodeDefinition {
    const char *column;
    const char *code;
    const char *caption;
};

// The window's code lists, with the captions its controls show.
const CodeDefinition Codes[] = {
    { "TA009", "1", "男" },
    { "TA009", "2", "女" },
    { "TA017", "1", "已婚" },
    { "TA017", "2", "未婚" },
    { "TA035", "1", "1.国内人士" },
    { "TA035", "2", "2.国外人士" },
    { "TA042", "Y", "是" },
    { "TA042", "Y", "Yes" },
    { "TA042", "Y", "True" },
    { "TA042", "Y", "1" },
    { "TA042", "N", "否" },
    { "TA042", "N", "No" },
    { "TA042", "N", "False" },
    { "TA042", "N", "0" },
};

// "1.国内人士" is also written "国内人士".
QString withoutNumberPrefix(const QString &caption)
{
    // Only a prefix of one or two digits before a dot is dropped: "12.x" gives "x", while ".x",
    // "123.x" and "A.x" come back unchanged.
    const qsizetype dot = caption.indexOf(QLatin1Char('.'));
    if (dot <= 0 || dot > 2)
        return caption;
    for (qsizetype i = 0; i < dot; ++i) {
        if (!caption.at(i).isDigit())
            return caption;
    }
    return caption.mid(dot + 1);
}

bool loadPackage(pugi::xml_document &document, const QString &fileName)
{
    QFile file(fileName);
    // A file over 16 MiB is refused before it is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (16 << 20))
        return false;
    const QByteArray bytes = file.readAll();
    // Packages name their encoding; anything but UTF-8 is decoded first.
    static const QRegularExpression declared(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
    // The first 200 bytes are read as Latin-1 only to find the encoding name in the declaration;
    // with no declaration UTF-8 is assumed.
    const QRegularExpressionMatch match = declared.match(QString::fromLatin1(bytes.left(200)));
    const QString encoding = match.hasMatch() ? match.captured(1).toLower() : QStringLiteral("utf-8");
    QString text;
    if (encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8")) {
        text = QString::fromUtf8(bytes);
    } else {
        // An encoding name the system does not know, or bytes that do not decode in it, fail the
        // load.
        QStringDecoder decoder(encoding.toLatin1().constData());
        if (!decoder.isValid())
            return false;
        text = decoder.decode(bytes);
        if (decoder.hasError())
            return false;
    }
    const QByteArray utf8 = text.toUtf8();
    // The declaration's encoding no longer holds for the converted text.
    return document.load_buffer(
        utf8.constData(), size_t(utf8.size()), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
}

// Orders m_byName by exact, case-sensitive QString comparison, for std::lower_bound.
bool nameBefore(const std::pair<QString, qsizetype> &entry, const QString &name)
{
    return entry.first < name;
}

} // namespace

ColumnSet ColumnSet::candidates()
{
    ColumnSet set;
    for (const Definition &d : Definitions) {
        ColumnSpec c;
        c.name = QLatin1String(d.name);
        c.kind = d.kind;
        c.size = d.size;
        c.captions.append(QString::fromUtf8(d.caption));
        // addName() must run before the append, because the index it records is the position the
        // column is about to take.
        set.addName(c.name, set.m_columns.size());
        set.m_columns.append(c);
        // Both the stored name and the first caption become header keys, so a file header of
        // either one maps to the column.
        set.m_byHeader.insert(headerKey(c.name), c.name);
        set.m_byHeader.insert(headerKey(c.captions.constFirst()), c.name);
    }
    // Codes are added after all columns, because addCodeCaption() ignores a column that is not yet
    // in the set.
    for (const CodeDefinition &d : Codes)
        set.addCodeCaption(QLatin1String(d.column), QLatin1String(d.code), QString::fromUtf8(d.caption));
    return set;
}

void ColumnSet::addName(const QString &name, qsizetype index)
{
    // Inserting at the lower bound keeps m_byName sorted, which is what find() relies on.
    const auto at = std::lower_bound(m_byName.cbegin(), m_byName.cend(), name, nameBefore);
    m_byName.insert(at - m_byName.cbegin(), { name, index });
}

const ColumnSpec *ColumnSet::find(const QString &name) const
{
    // Names mostly come spelled as stored; only the others need folding.
    const auto it = std::lower_bound(m_byName.cbegin(), m_byName.cend(), name, nameBefore);
    // The result points into m_columns, so it should not be held across addUserColumn(), which
    // appends to that list.
    if (it != m_byName.cend() && it->first == name)
        return &m_columns.at(it->second);
    // The fallback scan ignores case, so "ta003" finds TA003, at the cost of a pass over every
    // column.
    for (const ColumnSpec &c : m_columns) {
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

QString ColumnSet::headerKey(const QString &text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        // Spaces and control characters are dropped wherever they stand, and the rest is
        // case-folded: " Name\t" and "NAME" both give "name".
        if (c.isSpace() || c.category() == QChar::Other_Control)
            continue;
        key += c;
    }
    return key.toCaseFolded();
}

void ColumnSet::addCaption(const QString &column, const QString &caption)
{
    const QString key = headerKey(caption);
    // A caption of only blanks or control characters would give an empty key, so it is ignored.
    if (key.isEmpty())
        return;
    // The column is matched ignoring case; a column that is not in the set adds nothing.
    for (ColumnSpec &c : m_columns) {
        if (c.name.compare(column, Qt::CaseInsensitive) != 0)
            continue;
        if (!c.captions.contains(caption))
            c.captions.append(caption);
        // The first column a caption names keeps it.
        if (!m_byHeader.contains(key))
            m_byHeader.insert(key, c.name);
        return;
    }
}

void ColumnSet::addCodeCaption(const QString &column, const QString &code, const QString &caption)
{
    for (ColumnSpec &c : m_columns) {
        if (c.name.compare(column, Qt::CaseInsensitive) != 0)
            continue;
        for (CodeItem &item : c.codes) {
            // Codes compare exactly. A new caption for a known code joins that code's list; an
            // unknown code becomes a new item.
            if (item.code == code) {
                if (!item.captions.contains(caption))
                    item.captions.append(caption);
                return;
            }
        }
        c.codes.append(CodeItem { code, { caption } });
        return;
    }
}

void ColumnSet::addUserColumn(const QString &name, const QStringList &captions)
{
    const QString upper = name.trimmed().toUpper();
    // The name is trimmed and upper-cased first, so " udf05" becomes UDF05. A name that is already
    // a column, or that lacks the UDF prefix, is left alone.
    if (find(upper) || !upper.startsWith(QLatin1String("UDF")))
        return;
    // toInt() gives 0 when the rest is not a number: UDF52 becomes a Number of size 0, while UDF03
    // and UDFX become Text of width 255.
    const int number = upper.mid(3).toInt();
    ColumnSpec c;
    c.name = upper;
    c.kind = number >= 51 ? Kind::Number : Kind::Text;
    c.size = number >= 51 ? 0 : 255;
    addName(c.name, m_columns.size());
    m_columns.append(c);
    // Unlike addCaption(), this insert is unconditional and may take over a key that an earlier
    // column held.
    m_byHeader.insert(headerKey(upper), upper);
    for (const QString &caption : captions)
        addCaption(upper, caption);
}

bool ColumnSet::loadLanguages(const QString &folder)
{
    bool any = false;
    const QString languages[] = { QStringLiteral("CHT"), QStringLiteral("ENG") };
    for (const QString &language : languages) {
        // CHT captions go to m_traditional and ENG captions to m_english.
        QHash<QString, QString> &captions = language == QLatin1String("ENG") ? m_english : m_traditional;
        pugi::xml_document columns;
        if (loadPackage(columns, folder + QLatin1Char('/') + language + QStringLiteral("/TdmCndI02.Lng"))) {
            any = true;
            // Column captions are child elements named "s" plus the column name, with the text in
            // Msg. Unknown columns and empty texts are skipped, so user columns must be added
            // before this call to receive captions.
            for (const pugi::xml_node &node : columns.document_element().children()) {
                const QString key = QString::fromUtf8(node.name());
                if (!key.startsWith(QLatin1Char('s')))
                    continue;
                const QString column = key.mid(1);
                const QString text = QString::fromUtf8(node.attribute("Msg").value());
                if (!find(column) || text.isEmpty())
                    continue;
                captions.insert(column.toUpper(), text);
                addCaption(column, text);
            }
        }
        pugi::xml_document window;
        if (loadPackage(window, folder + QLatin1Char('/') + language + QStringLiteral("/TfrmCndI02.Lng"))) {
            any = true;
            // The grids' drop-downs: "caption TAB code" per line.
            for (const pugi::xml_node &node : window.document_element().children()) {
                const QString name = QString::fromUtf8(node.name());
                if (!name.startsWith(QLatin1String("cbo")) || !name.endsWith(QLatin1Char('G')))
                    continue;
                // Strips the "cbo" prefix and the trailing "G": "cboTA009G" gives TA009. A column
                // that is not in the set adds nothing.
                const QString column = name.mid(3, name.size() - 4);
                const QStringList items = QString::fromUtf8(node.attribute("Items").value()).split(QLatin1Char('\n'));
                for (const QString &item : items) {
                    const qsizetype tab = item.indexOf(QLatin1Char('\t'));
                    // tab > 0 skips lines with no tab and lines whose caption part is empty.
                    if (tab > 0)
                        addCodeCaption(column, item.mid(tab + 1).trimmed(), item.left(tab).trimmed());
                }
            }
        }
    }
    // True when any of the four files loaded, even if it held nothing usable.
    return any;
}

QString ColumnSet::caption(const QString &column, const QString &language) const
{
    const QString upper = column.toUpper();
    // Package captions are keyed by upper-cased name, as loadLanguages() stored them.
    if (language == QLatin1String("ENG") && m_english.contains(upper))
        return m_english.value(upper);
    if (language == QLatin1String("CHT") && m_traditional.contains(upper))
        return m_traditional.value(upper);
    // Any other language, or a column the package lacks, falls back to the first caption, and then
    // to the column name itself.
    const ColumnSpec *c = find(column);
    return c && !c->captions.isEmpty() ? c->captions.constFirst() : column;
}

QString ColumnSet::columnOfHeader(const QString &header) const
{
    // QHash::value() gives an empty string for an unknown key, which callers read as no column.
    return m_byHeader.value(headerKey(header));
}

QString ColumnSet::codeOf(const ColumnSpec &column, const QString &text) const
{
    // Texts compare by headerKey, so "yes", "YES " and "Yes" are equal; a blank cell names no
    // code.
    const QString key = headerKey(text);
    if (key.isEmpty())
        return {};
    // Codes are tried before any caption, so text equal to a code wins. For TA009 the text "1" is
    // the code 1 itself; for TA042 "1" is no code and matches a caption of Y.
    for (const CodeItem &item : column.codes) {
        if (headerKey(item.code) == key)
            return item.code;
    }
    for (const CodeItem &item : column.codes) {
        for (const QString &caption : item.captions) {
            if (headerKey(caption) == key || headerKey(withoutNumberPrefix(caption)) == key)
                return item.code;
        }
    }
    return {};
}

QStringList mapHeaders(const ColumnSet &columns, const QStringList &headers)
{
    QStringList mapping;
    QStringList taken;
    // The result has one entry per header, empty for an unmatched one. taken never holds an empty
    // name, so unmatched headers never block one another.
    for (const QString &header : headers) {
        QString column = columns.columnOfHeader(header);
        // A second column of the same name fills nothing.
        if (taken.contains(column))
            column.clear();
        if (!column.isEmpty())
            taken.append(column);
        mapping.append(column);
    }
    return mapping;
}

QString mappingText(const QStringList &headers, const QStringList &mapping)
{
    QString text;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        QString header = headers.at(i);
        // Line breaks and '=' become spaces so each line has a single '='. headerKey drops spaces,
        // so the saved text still keys to the original header.
        header.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('='), QLatin1Char(' '));
        text += header + QLatin1Char('=') + mapping.value(i) + QLatin1Char('\n');
    }
    return text;
}

QStringList applyMappingText(
    const QStringList &headers, QStringList mapping, const QString &text, const ColumnSet &columns)
{
    QHash<QString, QString> kept;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // The last '=' splits the line, just as mappingText() wrote it.
        const qsizetype eq = line.lastIndexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString column = line.mid(eq + 1).trimmed();
        // A line that names an unknown column is dropped, so its header keeps the automatic match;
        // a line with an empty column is kept and unmaps that header.
        if (!column.isEmpty() && !columns.find(column))
            continue;
        kept.insert(ColumnSet::headerKey(line.left(eq)), column.toUpper());
    }
    // Padding lets a mapping shorter than the headers be indexed for each header.
    while (mapping.size() < headers.size())
        mapping.append(QString());
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QString key = ColumnSet::headerKey(headers.at(i));
        if (!kept.contains(key))
            continue;
        const QString column = kept.value(key);
        // The column moves here from wherever the automatic match put it.
        if (!column.isEmpty()) {
            // Clearing every other entry first keeps each column on one header; when two kept
            // lines name the same column, the later header gets it.
            for (QString &m : mapping) {
                if (m == column)
                    m.clear();
            }
        }
        mapping[i] = column;
    }
    return mapping;
}

} // namespace CndImport
