#pragma once

#include <QString>
#include <functional>

class QWidget;
class TOLEExcel;
namespace tessaro {
class Field;
}

// How the formatted exports write a field: its caption's text, a whole
// number, a number of 7 decimals, Y or N, its display text, or no cell.
enum class FormattedCell { Caption, Whole, Number, YesNo, DisplayText, None };
FormattedCell FormattedCellOf(const tessaro::Field &field);

// The cell rules of the formatted exports: each field kind written as the
// spreadsheet shows it; false when the field kind takes no cell.
// `caption` turns a text field's display text into the text written.
bool WriteFormattedCell(TOLEExcel &excel, int row, int column, const tessaro::Field &field,
    const std::function<QString(const QString &)> &caption);

// The percent edit mask of the field kinds.
bool HasPercentMask(const tessaro::Field &field);

// The exports' warning, and their yes/no question (a "\r" breaks the line),
// over the window that asked for the export and titled like it.
void ExportWarn(QWidget *owner, const QString &text);
bool ExportAskYesNo(QWidget *owner, const QString &text);

// Rows of a workbook, sheet after sheet: a sheet holds `limit` rows below
// its header, and the rows after them continue on a further sheet with the
// header again.
class SheetRows
{
public:
    SheetRows(int limit, std::function<void(int sheet)> startSheet)
        : m_limit(limit)
        , m_startSheet(std::move(startSheet))
    {
    }
    // The row (from 1) for the next data row.
    int next()
    {
        if (m_row > m_limit) {
            ++m_sheet;
            m_startSheet(m_sheet);
            m_row = 1;
        }
        return ++m_row;
    }
    int sheets() const { return m_sheet; }

private:
    int m_limit;
    std::function<void(int)> m_startSheet;
    int m_sheet = 1;
    int m_row = 1; // the header's
};
