/*
 * Rewrites a WHERE condition so that SQLite can narrow LIKE searches on listed columns. The
 * condition is split into tokens, and each stand-alone term of the form TABLE.COLUMN LIKE
 * 'pattern' on a listed column is found. That term is then ANDed with either key ranges for the
 * pattern's literal prefix or a lookup in a trigram table whose name the caller supplies. The
 * original term stays in place, so the added part can only remove rows. searchedTables holds the
 * columns, searchedTable finds a table's entry, and trigramTable forms the name of a table's
 * trigram table.
 */
#include "storage/SearchColumns.h"

#include <QList>

namespace tessaro::server {

namespace {

enum class Kind { Word, Qualified, String, Punct };

// A piece of the condition whose span [start, end) in the SQL text is used to copy unchanged text
// around a rewritten term; for a string, text holds the value with doubled quotes undone, and for
// a qualified name, qualifier holds the part before the dot.
struct Token {
    Kind kind;
    qsizetype start;
    qsizetype end;
    QString text; // a word's or string's value, a qualified name's column
    QString qualifier;
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Drops whitespace and both comment forms; an unclosed block comment or quote runs to the end of
// the text. A doubled quote character inside a quote stands for one, so 'it''s' gives the string
// it's. A word directly followed by a dot and a word becomes one Qualified token, so a.b.c yields
// a.b, a dot and c.
QList<Token> tokens(const QString &sql)
{
    QList<Token> out;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    const auto word = [&](qsizetype from) {
        qsizetype end = from;
        while (end < n && isWordChar(sql.at(end)))
            ++end;
        return end;
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            QString value;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        value += c;
                        ++j;
                        continue;
                    }
                    break;
                }
                value += sql.at(j);
            }
            // An unclosed quote leaves j at n, so the end is clamped to the text's length.
            const qsizetype end = qMin(j + 1, n);
            // A quoted name is never one of ours: it ends the pattern like punctuation.
            out.append({ c == QLatin1Char('\'') ? Kind::String : Kind::Punct, i, end, value, {} });
            i = end;
        } else if (isWordChar(c)) {
            const qsizetype end = word(i);
            if (end + 1 < n && sql.at(end) == QLatin1Char('.') && isWordChar(sql.at(end + 1))) {
                const qsizetype columnEnd = word(end + 1);
                out.append(
                    { Kind::Qualified, i, columnEnd, sql.mid(end + 1, columnEnd - end - 1), sql.mid(i, end - i) });
                i = columnEnd;
            } else {
                out.append({ Kind::Word, i, end, sql.mid(i, end - i), {} });
                i = end;
            }
        } else {
            out.append({ Kind::Punct, i, i + 1, QString(c), {} });
            ++i;
        }
    }
    return out;
}

bool isWord(const Token &t, const char *word)
{
    return t.kind == Kind::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isPunct(const Token &t, char c)
{
    return t.kind == Kind::Punct && t.text == QLatin1Char(c);
}

// Whether a term starting or ending at this neighbour stands alone: only
// AND, OR, NOT, brackets and commas bind more loosely than LIKE.
bool opensTerm(const QList<Token> &t, qsizetype i)
{
    if (i < 0)
        return true;
    return isPunct(t.at(i), '(') || isPunct(t.at(i), ',') || isWord(t.at(i), "AND") || isWord(t.at(i), "OR")
        || isWord(t.at(i), "NOT");
}

// NOT may open a term but cannot follow one, so it is not accepted here.
bool closesTerm(const QList<Token> &t, qsizetype i)
{
    if (i >= t.size())
        return true;
    return isPunct(t.at(i), ')') || isPunct(t.at(i), ',') || isWord(t.at(i), "AND") || isWord(t.at(i), "OR");
}

// Makes an SQL string literal, doubling each single quote.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

bool isWildcard(char32_t c)
{
    return c == U'%' || c == U'_';
}

// Length of the longest stretch without % or _; '%ab%cd%' gives 2, too short for a trigram lookup.
int longestLiteralRun(const QList<uint> &pattern)
{
    int longest = 0, run = 0;
    for (const uint c : pattern) {
        run = isWildcard(c) ? 0 : run + 1;
        longest = qMax(longest, run);
    }
    return longest;
}

// The spellings of `prefix` LIKE takes for the same (Latin letters in
// either case), each as a range of the column: [spelling, next).
QString prefixRanges(const QString &column, const QList<uint> &prefix)
{
    // Doubles the list at each Latin letter, taking lower case by setting bit 0x20 and upper case
    // by clearing it, so ab gives ab, aB, Ab and AB, and ab becomes col >= 'ab' AND col < 'ac'.
    // The upper bound raises the last character by one and jumps over the surrogate block; past
    // U+10FFFF there is no bound, and the range stays open. The prefix must not be empty, because
    // constLast needs a character.
    QList<QList<uint>> spellings { {} };
    for (const uint c : prefix) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        QList<QList<uint>> next;
        for (const QList<uint> &s : std::as_const(spellings)) {
            next.append(s + QList<uint> { letter ? (c | 0x20u) : c });
            if (letter)
                next.append(s + QList<uint> { c & ~0x20u });
        }
        spellings = next;
    }
    QStringList ranges;
    for (const QList<uint> &s : std::as_const(spellings)) {
        QString range = column + QStringLiteral(" >= ") + quoted(QString::fromUcs4(s.constData(), s.size()));
        uint last = s.constLast() + 1;
        if (last >= 0xD800 && last <= 0xDFFF)
            last = 0xE000;
        if (last <= 0x10FFFF) {
            QList<uint> bound = s;
            bound.last() = last;
            range += QStringLiteral(" AND ") + column + QStringLiteral(" < ")
                + quoted(QString::fromUcs4(bound.constData(), bound.size()));
        }
        ranges.append(range);
    }
    return QLatin1Char('(') + ranges.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// Four spellings at most.
constexpr int MaxRangeLetters = 2;

} // namespace

// Built once, on the first call; the returned reference stays valid for the rest of the run.
const QList<SearchedTable> &searchedTables()
{
    // Name, identity card, passport, both telephones, e-mail.
    static const QList<SearchedTable> tables { { QStringLiteral("CNDTA"),
        { QStringLiteral("TA003"), QStringLiteral("TA008"), QStringLiteral("TA036"), QStringLiteral("TA015"),
            QStringLiteral("TA016"), QStringLiteral("TA037") } } };
    return tables;
}

// Compares table names without regard to case and returns a pointer into the static list, or
// nullptr for a table that is not listed.
const SearchedTable *searchedTable(const QString &table)
{
    for (const SearchedTable &t : searchedTables()) {
        if (t.table.compare(table, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

QString trigramTable(const QString &table)
{
    return table + QStringLiteral("_TRIGRAMS");
}

// Scans each run of three tokens. A match must also sit between opensTerm and closesTerm
// neighbours, so a LIKE inside a larger expression is left alone. Returns the condition itself
// when no term was rewritten.
QString withSqliteSearch(const QString &condition, const SearchedTable &table, const QString &trigrams)
{
    const QList<Token> t = tokens(condition);
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 2 < t.size(); ++i) {
        const Token &column = t.at(i);
        if (column.kind != Kind::Qualified || column.qualifier.compare(table.table, Qt::CaseInsensitive) != 0
            || !table.columns.contains(column.text, Qt::CaseInsensitive) || !isWord(t.at(i + 1), "LIKE")
            || t.at(i + 2).kind != Kind::String || !opensTerm(t, i - 1) || !closesTerm(t, i + 3))
            continue;
        const Token &pattern = t.at(i + 2);
        const QList<uint> chars = pattern.text.toUcs4();
        // The prefix is every character before the first wildcard; for 'ab%' it is ab, with two
        // letters.
        qsizetype prefixEnd = 0;
        while (prefixEnd < chars.size() && !isWildcard(chars.at(prefixEnd)))
            ++prefixEnd;
        const QList<uint> prefix = chars.first(prefixEnd);
        int letters = 0;
        for (const uint c : prefix)
            letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 1 : 0;
        // columnText keeps the column as written, and term runs from the column to the end of the
        // pattern literal, so both are copied unchanged.
        const QString columnText = condition.mid(column.start, column.end - column.start);
        const QString term = condition.mid(column.start, pattern.end - column.start);
        QString narrowing;
        // A prefix without Latin letters is one range; with them, a range per
        // spelling, which the planner weighs against reading the rows in key
        // order: only for prefixes too short for trigrams.
        if (!prefix.isEmpty() && (letters == 0 || (prefix.size() < 3 && letters <= MaxRangeLetters))) {
            narrowing = prefixRanges(columnText, prefix);
        } else if (longestLiteralRun(chars) >= 3) {
            // A null value matches no pattern, here nor in the trigrams.
            narrowing = QStringLiteral("(%1.rowid IN (SELECT rowid FROM %2 WHERE %3 LIKE %4) OR %5 IS NULL)")
                            .arg(column.qualifier, trigrams, column.text, quoted(pattern.text), columnText);
        }
        if (narrowing.isEmpty())
            continue;
        // Copies the text between the last rewrite and this term, then the term wrapped with its
        // narrowing; i then skips the LIKE and pattern tokens.
        out += condition.mid(copied, column.start - copied);
        out += QLatin1Char('(') + term + QStringLiteral(" AND ") + narrowing + QLatin1Char(')');
        copied = pattern.end;
        i += 2;
    }
    return copied == 0 ? condition : out + condition.mid(copied);
}

} // namespace tessaro::server
