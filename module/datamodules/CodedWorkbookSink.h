#pragma once

#include "datamodules/SingleCD.h"
#include "export/ExportPipeline.h"

// The workbook of a data module's formatted export: a coded column is
// written by its caption through the window's combo box, as it shows.
inline WorkbookSink CodedWorkbookSink(const TdmSingle &dm, TOLEExcel &excel, const QString &program, QWidget *window)
{
    return WorkbookSink(
        excel, program,
        [&dm, window](const ExportColumn &column, const QString &text) {
            return dm.CodedCaption(column.dataSet, window, text, column.field->fieldName());
        },
        [&dm, window](const ExportColumn &column) {
            return dm.CodedControl(column.dataSet, window, column.field->fieldName()) != nullptr;
        });
}
