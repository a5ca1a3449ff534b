#include "export/ExportCells.h"

#include "core/Dialogs.h"
#include "data/Field.h"
#include "export/OleExcel.h"

using tessaro::FieldType;

bool HasPercentMask(const tessaro::Field &field)
{
    return field.editMask() == QLatin1String("###.##%;1; ");
}

bool WriteFormattedCell(TOLEExcel &excel, int row, int column, const tessaro::Field &field,
    const std::function<QString(const QString &)> &caption)
{
    switch (field.dataType()) {
    case FieldType::String:
    case FieldType::WideString:
        excel.WriteTextCell(row, column, true, caption ? caption(field.displayText()) : field.displayText());
        return true;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::LargeInt:
    case FieldType::AutoInc:
        excel.SetDecimals(0);
        excel.WriteIntegerCell(row, column, true, field.asInteger()); // 0 for null
        return true;
    case FieldType::Boolean:
        excel.WriteTextCell(row, column, true, field.asBoolean() ? QStringLiteral("Y") : QStringLiteral("N"));
        return true;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
        if (HasPercentMask(field)) {
            excel.WriteTextCell(row, column, true, field.displayText());
        } else {
            excel.SetDecimals(7);
            excel.WriteNumberCell(row, column, true, field.asFloat()); // 0 for null
        }
        return true;
    case FieldType::FixedChar:
        excel.WriteTextCell(row, column, true, field.displayText());
        return true;
    default:
        return false;
    }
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
    ask.text = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ask.buttons = { tessaro::DialogButton::Yes, tessaro::DialogButton::No };
    return tessaro::Dialogs::showMessage(ask) == tessaro::mrYes;
}
