/*
 * Serves a module's lookup calls. Each method checks its arguments and, where it needs rows, asks
 * the back end through forwardCall. It then runs a modal dialog through Dialogs::exec, parented on
 * the caller's window, and returns the choice, in some methods also writing it into a by-reference
 * argument. A cancel gives an empty value, or -1 for GetPhrase2. Captions and titles follow
 * HostTexts' current language.
 */
#include "services/LookupService.h"

#include "ui/HostTexts.h"

#include "BackEnd.h"
#include "lookup/CalculatorDialog.h"
#include "lookup/CalendarDialog.h"
#include "lookup/PhraseDialog.h"
#include "lookup/RowPickerDialog.h"

#include "core/Dialogs.h"
#include "core/Exception.h"

#include <QCoreApplication>
#include <QWidget>

using tessaro::Dialogs;
using tessaro::Variant;
using tessaro::VariantList;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("LookupService", text);
}

QStringList textsOf(const VariantList &values)
{
    QStringList texts;
    for (const Variant &v : values)
        texts << v.toString();
    return texts;
}

QList<QStringList> textRows(const QList<VariantList> &rows)
{
    QList<QStringList> result;
    for (const VariantList &row : rows)
        result << textsOf(row);
    return result;
}

// Numbers columns after the widest row: rows of two and three values give "1", "2", "3".
QStringList numberedCaptions(const QList<VariantList> &rows)
{
    qsizetype columns = 0;
    for (const VariantList &row : rows)
        columns = qMax(columns, row.size());
    QStringList captions;
    for (qsizetype i = 1; i <= columns; ++i)
        captions << QString::number(i);
    return captions;
}

// The back end may answer a lookup with [captions, rows] instead of rows,
// and add [title, English captions, English title].
bool hasCaptionRow(const Variant &answer)
{
    // Only answers of 2 or 5 elements whose first element is an array qualify. The second element
    // must be a one-dimensional array whose first item, if any, is itself a row; anything else is
    // read as plain rows.
    if (!answer.isArray() || answer.dimCount() != 1 || (answer.length() != 2 && answer.length() != 5))
        return false;
    const Variant &rows = answer.at(1);
    return answer.at(0).isArray() && rows.isArray() && rows.dimCount() == 1
           && (rows.length() == 0 || rows.at(0).isArray());
}

} // namespace

LookupService::LookupService(BackEndLink link)
    : m_link(std::move(link))
{
    addMethod(QStringLiteral("F2GetData"), [this](VariantList &args) { return f2GetData(args); });
    addMethod(QStringLiteral("ShowInputDay"), [this](VariantList &args) { return showInputDay(args); });
    addMethod(QStringLiteral("GetPhrase2"), [this](VariantList &args) { return getPhrase2(args); });
    addMethod(QStringLiteral("PopupAddress"), [this](VariantList &args) { return popupAddress(args); });
    addMethod(QStringLiteral("ShowCharaters"), [this](VariantList &args) { return showCharacters(args); });
    addMethod(QStringLiteral("GetCalcValue"), [this](VariantList &args) { return getCalcValue(args); });
}

QWidget *LookupService::windowOf(const Variant &handle)
{
    // A zero or unconvertible handle, or one that is not a Qt window, gives no parent.
    const qint64 id = handle.toInt64Or(0);
    return id > 0 ? QWidget::find(WId(id)) : nullptr;
}

// request (19 elements, by reference) -> [chosen row], empty when cancelled
Variant LookupService::f2GetData(VariantList &args)
{
    requireArgs(QStringLiteral("F2GetData"), args, 1);
    const Variant &request = args.at(0);
    // The size is checked before anything reaches the back end.
    if (!request.isArray() || request.length() < 19)
        throw tessaro::EOleError(tr("F2GetData needs a request of 19 elements."));
    // The request travels in its own list so the back end may rewrite it. The rewritten request is
    // copied back to the caller before the dialog opens, so it stands even when the user cancels.
    VariantList call{request};
    const Variant answer = forwardCall(m_link, QStringLiteral("F2GetData"), call, 1);
    args[0] = call.at(0);

    const bool captioned = hasCaptionRow(answer);
    const bool english = HostTexts::language() == QLatin1String("ENG");
    const bool bilingual = captioned && answer.length() == 5;
    const QList<VariantList> rows = BackEnd::rowsOf(captioned ? answer.at(1) : answer);
    // Numbered captions when there is no caption row; the English captions (index 3) for ENG with
    // a five-element answer; otherwise the first element.
    QStringList captions = !captioned ? numberedCaptions(rows)
        : english && bilingual       ? textsOf(answer.at(3).toList())
                                     : textsOf(answer.at(0).toList());
    // Only five-element answers carry a title: index 4 for English, index 2 otherwise.
    QString title = bilingual ? answer.at(english ? 4 : 2).toString().trimmed() : QString();
    // programName converts captions and title for CHT and leaves them as stored for CHS.
    if (!english) {
        for (QString &caption : captions)
            caption = HostTexts::programName(caption, QString());
        title = HostTexts::programName(title, QString());
    }
    RowPickerDialog dialog(QStringLiteral("dlgF2GetData"), title.isEmpty() ? HostTexts::text("Lookup") : title,
        windowOf(request.at(7)));
    dialog.setRows(captions, textRows(rows));
    // Element 4 of the request is the first-column text the dialog is asked to select.
    dialog.selectFirstColumn(request.at(4).toString());
    if (Dialogs::exec(dialog) != QDialog::Accepted || dialog.chosenRow() < 0)
        return {};
    // The chosen row's original values, not their texts, come back wrapped in a one-element list.
    return Variant::fromList({Variant::fromList(rows.at(dialog.chosenRow()))});
}

// [flag, date YYYYMMDD, database name] -> chosen date YYYYMMDD, empty when cancelled
Variant LookupService::showInputDay(VariantList &args)
{
    requireArgs(QStringLiteral("ShowInputDay"), args, 1);
    const Variant &request = args.at(0);
    // Accepts either the request array, reading its second element, or a bare date text.
    const QString date = request.isArray() && request.length() > 1 ? request.at(1).toString() : request.toString();
    CalendarDialog dialog(CalendarDialog::dateOf(date));
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return QString();
    return dialog.selectedDate().toString(QStringLiteral("yyyyMMdd"));
}

// user id, company id, window handle, text (by reference) -> 0 chosen, -1 cancelled
Variant LookupService::getPhrase2(VariantList &args)
{
    requireArgs(QStringLiteral("GetPhrase2"), args, 4);
    const QString userId = args.at(0).toString();
    const QString companyId = args.at(1).toString();
    // Phrases takes the company before the user, the reverse of GetPhrase2's argument order.
    VariantList query{companyId, userId};
    const Variant answer = forwardCall(m_link, QStringLiteral("Phrases"), query, 2);
    QStringList phrases;
    for (const VariantList &row : BackEnd::rowsOf(answer))
        phrases << row.value(0).toString();

    PhraseDialog dialog(phrases, windowOf(args.at(2)));
    const int result = Dialogs::exec(dialog);
    // Edits are kept even when no phrase is taken.
    if (dialog.isModified()) {
        QList<VariantList> rows;
        for (const QString &phrase : dialog.phrases())
            rows << VariantList{phrase};
        // The whole edited list goes back, one phrase per one-column row.
        VariantList save{companyId, userId, BackEnd::fromRows(rows)};
        forwardCall(m_link, QStringLiteral("SavePhrases"), save, 3);
    }
    // Accepting without a chosen phrase also counts as a cancel.
    if (result != QDialog::Accepted || dialog.chosen().isEmpty())
        return -1;
    args[3] = dialog.chosen();
    return 0;
}

// text (by reference), window handle -> chosen address, empty when cancelled
Variant LookupService::popupAddress(VariantList &args)
{
    requireArgs(QStringLiteral("PopupAddress"), args, 1);
    // The typed text is both the back end's query and the first-column text to select.
    VariantList query{args.at(0).toString()};
    const QList<VariantList> rows = BackEnd::rowsOf(forwardCall(m_link, QStringLiteral("Addresses"), query, 1));
    RowPickerDialog dialog(QStringLiteral("dlgAddress"), HostTexts::text("Addresses"), windowOf(args.value(1)));
    dialog.setRows({HostTexts::text("Address")}, textRows(rows));
    dialog.selectFirstColumn(args.at(0).toString());
    if (Dialogs::exec(dialog) != QDialog::Accepted || dialog.chosenRow() < 0)
        return QString();
    // The first column of the chosen row replaces the caller's text and is also the result.
    const QString address = rows.at(dialog.chosenRow()).value(0).toString();
    args[0] = address;
    return address;
}

// first text, second text, value, flag, window text (all by reference) -> chosen character text
Variant LookupService::showCharacters(VariantList &args)
{
    VariantList query;
    // Only the window handle in the fifth slot is read; no argument is written back.
    const QList<VariantList> rows = BackEnd::rowsOf(forwardCall(m_link, QStringLiteral("Characters"), query, 0));
    RowPickerDialog dialog(QStringLiteral("dlgCharacters"), HostTexts::text("Special characters"), windowOf(args.value(4)));
    dialog.setRows({HostTexts::text("Character"), HostTexts::text("Description")}, textRows(rows));
    if (Dialogs::exec(dialog) != QDialog::Accepted || dialog.chosenRow() < 0)
        return QString();
    return rows.at(dialog.chosenRow()).value(0).toString();
}

// expression (by reference), window handle -> result text, empty when cancelled
Variant LookupService::getCalcValue(VariantList &args)
{
    requireArgs(QStringLiteral("GetCalcValue"), args, 1);
    CalculatorDialog dialog(args.at(0).toString(), windowOf(args.value(1)));
    const int result = Dialogs::exec(dialog);
    // The result is read before the accept check, and an empty result counts as a cancel even
    // after OK.
    const QString value = dialog.resultText();
    if (result != QDialog::Accepted || value.isEmpty())
        return QString();
    // The edited expression goes back to the caller only on success.
    args[0] = dialog.expression();
    return value;
}
