/*
 * Builds HTML from the objects of a live window and splices it into a help page's placeholders.
 * commands() lists the actions that carry a shortcut, and fields() lists the widgets whose
 * DataField property names a column. plain() turns captions into escaped display text for both.
 */
#include "help/HelpComposer.h"

#include <QAction>
#include <QKeySequence>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

namespace HelpComposer {

namespace {

QString plain(QString text)
{
    // "保存(&S)" and "&Save" read "保存" and "Save"; a trailing colon goes.
    text.remove(QRegularExpression(QStringLiteral("\\(&\\w\\)")));
    text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    text = text.trimmed();
    // Both ASCII and full-width colons are stripped, repeatedly, so "名称：" gives "名称".
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
        text.chop(1);
    // The text is escaped last, so the result can go straight into HTML.
    return text.toHtmlEscaped();
}

QString commands(const QWidget *window)
{
    QString rows;
    QSet<QString> seen;
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (const QAction *action : actions) {
        const QString keys = action->shortcut().toString(QKeySequence::NativeText);
        const QString text = plain(action->text());
        // Actions without a shortcut or visible text are left out, and the first action with a
        // given text wins over later ones.
        if (keys.isEmpty() || text.isEmpty() || action->isSeparator() || seen.contains(text))
            continue;
        seen.insert(text);
        rows += QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>\n").arg(text, keys.toHtmlEscaped());
    }
    // When nothing is found the result is an empty string, so the placeholder simply disappears
    // from the page.
    return rows.isEmpty() ? QString() : QStringLiteral("<table cellpadding=\"3\">\n") + rows + QStringLiteral("</table>");
}

QString fields(const QString &topicBase, const QWidget *window)
{
    // A column is two upper-case letters and three digits, such as "AB123"; DataField is trimmed
    // and upper-cased before the match.
    static const QRegularExpression column(QStringLiteral("^[A-Z]{2}\\d{3}$"));
    QString items;
    QSet<QString> seen;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (const QWidget *w : widgets) {
        const QString field = w->property("DataField").toString().trimmed().toUpper();
        const QString caption = plain(w->property("Caption").toString());
        if (!column.match(field).hasMatch() || caption.isEmpty() || seen.contains(field))
            continue;
        seen.insert(field);
        // Topic base "CNDI" and field "AB123" give the anchor "tCNDI1123".
        const QString anchor = QStringLiteral("t%1%2%3").arg(topicBase, QStringLiteral("1"), field.mid(2, 3));
        items += QStringLiteral("<dt><a name=\"%1\"></a>%2 %3</dt>\n").arg(anchor, field, caption);
        // The lookup hint reads "[F2]..." as the field's tool tip shows it.
        const QString hint = w->toolTip().trimmed();
        // A tool tip that does not start with "[" adds no description line.
        if (hint.startsWith(QLatin1Char('[')))
            items += QStringLiteral("<dd>%1</dd>\n").arg(hint.toHtmlEscaped());
    }
    return items.isEmpty() ? QString() : QStringLiteral("<dl>\n") + items + QStringLiteral("</dl>");
}

} // namespace

QString compose(const QString &page, const QString &topicBase, const QWidget *window)
{
    // Without a window, the placeholders stay in the page as HTML comments.
    if (!window)
        return page;
    QString result = page;
    result.replace(QStringLiteral("<!--commands-->"), commands(window));
    result.replace(QStringLiteral("<!--fields-->"), fields(topicBase, window));
    return result;
}

} // namespace HelpComposer
