/*
 * Maps a field's data type to a cell kind and writes the cell through TOLEExcel; it also shows the
 * exports' warning and yes/no dialogs. FormattedCellOf is the one place where the kind is chosen,
 * so WriteFormattedCell and callers that check kinds ahead of time agree.
 */
#include "export/ExportCells.h"

#include "core/Dialogs.h"
#include "data/Field.h"
#include "export/OleExcel.h"

using tessaro::FieldType;

bool HasPercentMask(const tessaro::Field &field)
{
    // Matches one exact mask text; a numeric field with this mask is written as its display text,
    // keeping the percent form, rather than as a number.
    return field.editMask() == QLatin1String("###.##%;1; ");
}

FormattedCell FormattedCellOf(const tessaro::Field &field)
{
    switch (field.dataType()) {
    case FieldType::String:
    case FieldType::WideString:
        return FormattedCell::Caption;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::LargeInt:
    case FieldType::AutoInc:
        return FormattedCell::Whole;
    case FieldType::Boolean:
        return FormattedCell::YesNo;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
        return HasPercentMask(field) ? FormattedCell::DisplayText : FormattedCell::Number;
    case FieldType::FixedChar:
        return FormattedCell::DisplayText;
    // Every type not listed, such as Memo, gets no cell.
    default:
        return FormattedCell::None;
    }
}

bool WriteFormattedCell(TOLEExcel &excel, int row, int column, const tessaro::Field &field,
    const std::function<QString(const QString &)> &caption)
{
    switch (FormattedCellOf(field)) {
    case FormattedCell::Caption:
        excel.WriteTextCell(row, column, true, caption ? caption(field.displayText()) : field.displayText());
        return true;
    case FormattedCell::Whole:
        // The decimals are set before each numeric write, 0 here and 7 for Number, since whole and
        // fractional cells can alternate within a row.
        excel.SetDecimals(0);
        excel.WriteIntegerCell(row, column, true, field.asInteger()); // 0 for null
        return true;
    case FormattedCell::YesNo:
        excel.WriteTextCell(row, column, true, field.asBoolean() ? QStringLiteral("Y") : QStringLiteral("N"));
        return true;
    case FormattedCell::Number:
        excel.SetDecimals(7);
        excel.WriteNumberCell(row, column, true, field.asFloat()); // 0 for null
        return true;
    case FormattedCell::DisplayText:
        excel.WriteTextCell(row, column, true, field.displayText());
        return true;
    case FormattedCell::None:
        return false;
    }
    return false;
}

void ExportWarn(QWidget *owner, const QString &text)
{
    tessaro::MessageDialogRequest warn;
    warn.kind = tessaro::DialogKind::Warning;
    warn.text = text;
    warn.parent = owner;
    tessaro::Dialogs::showMessage(warn);
}

bool ExportAskYesNo(QWidget *owner, const QString &text)
{
    tessaro::MessageDialogRequest ask;
    ask.parent = owner;
    ask.kind = tessaro::DialogKind::Confirmation;
    // Carriage returns become line feeds so the dialog breaks its lines there; only a Yes result
    // returns true, and any other result counts as No.
    ask.text = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ask.buttons = { tessaro::DialogButton::Yes, tessaro::DialogButton::No };
    return tessaro::Dialogs::showMessage(ask) == tessaro::mrYes;
}
