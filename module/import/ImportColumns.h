#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The candidate columns a file may fill, with their kinds, widths, code
// lists and captions in every interface language, and the matching of a
// file's header texts to them.
namespace CndImport {

enum class Kind { Text, Date, Number, Money, Code, YesNo };

struct CodeItem {
    QString code;
    QStringList captions; // every language, as the window shows them
};

struct ColumnSpec {
    QString name; // TA003
    Kind kind = Kind::Text;
    int size = 0; // text bytes in the data code page
    QStringList captions; // [0] simplified Chinese, then what else names it
    QList<CodeItem> codes; // Code and YesNo columns
};

class ColumnSet
{
public:
    // The candidate's shown columns with their simplified Chinese captions.
    static ColumnSet candidates();

    const QList<ColumnSpec> &columns() const { return m_columns; }
    const ColumnSpec *find(const QString &name) const;

    // Another text that names a column (a caption in another language, a
    // layout's label, a user-defined column's caption).
    void addCaption(const QString &column, const QString &caption);
    void addCodeCaption(const QString &column, const QString &code, const QString &caption);
    // Adds a user-defined column (UDF01-UDF12 text, UDF51-UDF62 number).
    void addUserColumn(const QString &name, const QStringList &captions);
    // Captions and code captions of the ENG and CHT language packages under
    // `folder` (the client's MultiLanguage folder). False when none was read.
    bool loadLanguages(const QString &folder);
    // The caption to show: index 0 simplified Chinese, 1 traditional, 2 English.
    QString caption(const QString &column, const QString &language) const;

    // The column a header names; empty when none.
    QString columnOfHeader(const QString &header) const;
    // The code a cell's text stands for in a code column: the code itself,
    // or a caption in any language, with or without its "1." prefix. Empty
    // when it names none.
    QString codeOf(const ColumnSpec &column, const QString &text) const;

    // How header texts compare: case, blanks and control characters aside.
    static QString headerKey(const QString &text);

private:
    void addName(const QString &name, qsizetype index);

    QList<ColumnSpec> m_columns;
    // Name as stored -> index in m_columns, sorted by name: every value of
    // every row is looked up, and a few comparisons of short names cost
    // less than hashing one.
    QList<std::pair<QString, qsizetype>> m_byName;
    QHash<QString, QString> m_byHeader; // headerKey -> column
    // Captions per language for messages: CHT and ENG from the packages.
    QHash<QString, QString> m_traditional, m_english;
};

// The file's columns matched to candidate columns: for each file column the
// candidate column it fills, or empty. Automatic by the header row.
QStringList mapHeaders(const ColumnSet &columns, const QStringList &headers);
// A mapping kept as text: one line per header, "header=column".
QString mappingText(const QStringList &headers, const QStringList &mapping);
// Applies a kept mapping over the automatic one for the headers it names.
QStringList applyMappingText(
    const QStringList &headers, QStringList mapping, const QString &text, const ColumnSet &columns);

} // namespace CndImport
