#pragma once

#include "core/Automation.h"

#include <QString>
#include <functional>

// The spreadsheet program "Excel.Application" as an automation component
// that writes real .xlsx workbooks. Members:
//   Application: Visible, SheetsInNewWorkbook, Workbooks, ActiveWorkbook, Quit()
//   Workbooks:   Add() -> Workbook, Open(path) -> Workbook, Count
//   Workbook:    ActiveSheet, AddSheet(name) -> Sheet, SaveAs(path), Close(), FullName
//   Sheet:       Name, Cells(row, column) -> Cell (rows and columns from 1)
//   Cell:        Value, NumberFormatLocal, NumberFormat, Font.ColorIndex, Select()
//
// Rows are written as they come and flushed when the next row starts
// (constant memory): a sheet is written top to bottom, and a cell of a row
// already left raises an error. A workbook is written to a temporary file and
// only SaveAs puts it at its path, whole or not at all; a workbook that is
// never saved leaves nothing behind. Visible := true opens the workbook saved
// or opened last with the desktop's program for it.
namespace tessaro::sheets {

inline constexpr const char *ProgId = "Excel.Application";
// The rows a sheet holds.
inline constexpr int MaxSheetRows = 1048576;

// What a sheet of the component offers besides automation: the cells that
// Cells(row, column) with NumberFormatLocal and Value would write, without
// an object per cell. Rows and columns from 1; `format` as NumberFormatLocal
// (empty: none); failures as through automation.
class DirectCells
{
public:
    virtual ~DirectCells();
    // `utf8` ends with a NUL.
    virtual void writeText(int row, int column, const QString &format, const char *utf8) = 0;
    virtual void writeNumber(int row, int column, const QString &format, double value) = 0;
};

// Registers the component's program id (once; later calls do nothing).
void RegisterExcelApplication();

// Opens a file with the desktop's default program; tests replace it.
using DesktopOpener = std::function<bool(const QString &path)>;
// Installs `opener` (empty: the desktop's) and returns the one it replaces.
DesktopOpener SetDesktopOpener(DesktopOpener opener);
// Opens `path` through the installed opener.
bool OpenWithDesktop(const QString &path);

} // namespace tessaro::sheets
