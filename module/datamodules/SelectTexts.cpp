#include "datamodules/SelectTexts.h"

namespace SelectTexts {

namespace {

QString withoutAs(QString text)
{
    return text.replace(QStringLiteral(" AS "), QStringLiteral(" "));
}

// The first FROM at parenthesis depth 0, else the first anywhere; -1 when none.
qsizetype outerFrom(const QString &upper)
{
    int depth = 0;
    for (qsizetype i = 0; i < upper.size(); ++i) {
        const QChar c = upper.at(i);
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && upper.mid(i, 4) == QLatin1String("FROM"))
            return i;
    }
    return upper.indexOf(QLatin1String("FROM"));
}

// Upper case letter by letter, so that a position in it is the same
// position in the original (ß would become SS as a whole text).
QString upperInPlace(const QString &text)
{
    QString upper = text;
    for (QChar &c : upper)
        c = c.toUpper();
    return upper;
}

} // namespace

QString masterFieldList(const QString &selectText)
{
    QString text = selectText.toUpper();
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    text = text.mid(comma + 1);
    const qsizetype from = text.indexOf(QLatin1String("FROM"));
    if (from >= 0)
        text.truncate(from);
    return withoutAs(text.trimmed());
}

DetailSelect parseDetail(const QString &selectText)
{
    DetailSelect result;
    const QString upper = upperInPlace(selectText);
    const qsizetype from = outerFrom(upper);
    const QString before = withoutAs((from < 0 ? upper : upper.left(from)).trimmed());
    const qsizetype comma = before.indexOf(QLatin1Char(','));
    result.fieldList = comma < 0 ? QString() : before.mid(comma + 1).trimmed();
    if (from < 0)
        return result;

    // Positions in the upper-case text are positions in the original too.
    qsizetype rest = from + 4;
    qsizetype join = -1;
    for (const char *word : { "LEFT", "RIGHT", "INNER" }) {
        const qsizetype at = upper.indexOf(QLatin1String(word), rest);
        if (at >= 0 && (join < 0 || at < join))
            join = at;
    }
    if (join < 0)
        return result;
    const qsizetype where = upper.indexOf(QLatin1String("WHERE"), join);
    QString joins = where < 0 ? selectText.mid(join) : selectText.mid(join, where - join);
    if (where < 0) {
        while (!joins.isEmpty() && joins.back().isSpace())
            joins.chop(1);
    }
    result.joins = QLatin1Char(' ') + joins;
    return result;
}

} // namespace SelectTexts
