// TdmDouble: the master key with every body row, to a spreadsheet.
#include "datamodules/DoubleCD.h"

#include "ExcelApplication.h"
#include "core/Dialogs.h"
#include "data/ClientDataSet.h"
#include "datamodules/ExportCells.h"
#include "datamodules/FieldWriter.h"
#include "export/ExportFiles.h"
#include "export/OleExcel.h"
#include "export/ShowStatusCF.h"
#include "export/XLSExport.h"
#include "session/Brokers.h"

#include <QDir>

using tessaro::ClientDataSet;
using tessaro::DataSetEvent;
using tessaro::Field;
using tessaro::FieldType;

namespace {

void warn(const QString &text)
{
    tessaro::Dialogs::message(tessaro::DialogKind::Warning, text);
}

bool askYesNo(const QString &text)
{
    tessaro::MessageDialogRequest ask;
    ask.kind = tessaro::DialogKind::Confirmation;
    ask.text = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ask.buttons = { tessaro::DialogButton::Yes, tessaro::DialogButton::No };
    return tessaro::Dialogs::showMessage(ask) == tessaro::mrYes;
}

// Positions, displays and scroll work of both datasets, held for the export.
struct BothHeld {
    BothHeld(ClientDataSet &master, ClientDataSet &body)
        : master(master)
        , body(body)
        , masterMark(master.bookmark())
        , bodyMark(body.bookmark())
        , heldMaster(master)
        , heldBody(body)
        , quietMaster(master, { DataSetEvent::BeforeScroll, DataSetEvent::AfterScroll }, true)
        , quietBody(body, { DataSetEvent::BeforeScroll, DataSetEvent::AfterScroll }, true)
    {
    }
    ~BothHeld()
    {
        try {
            if (masterMark != tessaro::NoBookmark && master.bookmarkValid(masterMark))
                master.gotoBookmark(masterMark);
            if (bodyMark != tessaro::NoBookmark && body.bookmarkValid(bodyMark))
                body.gotoBookmark(bodyMark);
        } catch (const std::exception &) {
        }
    }
    ClientDataSet &master;
    ClientDataSet &body;
    tessaro::Bookmark masterMark;
    tessaro::Bookmark bodyMark;
    ControlsHeldBack heldMaster;
    ControlsHeldBack heldBody;
    RecordEventSuspension quietMaster;
    RecordEventSuspension quietBody;
};

} // namespace

QList<Field *> TdmDouble::masterKeyColumns(ClientDataSet &master) const
{
    QList<Field *> columns;
    for (Field *field : master.fields()) {
        if (!field->isCalculated() && field->dataType() != FieldType::DataSet
            && KeyFields().contains(field->fieldName(), Qt::CaseInsensitive))
            columns.append(field);
    }
    return columns;
}

qint64 TdmDouble::countBodyRows(ClientDataSet &master, ClientDataSet &body) const
{
    qint64 total = 0;
    for (master.first(); !master.eof(); master.next())
        total += body.isActive() ? body.recordCount() : 0;
    return total;
}

void TdmDouble::showLimitMessage(int limit, qint64 total) const
{
    warn(QStringLiteral("记录数超出") + QString::number(limit) + QStringLiteral("条(共：") + QString::number(total)
        + QStringLiteral("条),系统将只输出前") + QString::number(limit) + QStringLiteral("条记录！"));
}

bool TdmDouble::ExportBodyFormatted(ClientDataSet *master, ClientDataSet *body, QWidget *window)
{
    if (!master || !body || !master->isActive() || master->isEmpty())
        return true;
    const QString section = QStringLiteral("TdmSingle");
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    TOLEExcel &excel = *OLEExcel1();
    try {
        excel.ConnectApplication(true);
        excel.ShowApplication(false);
        excel.NewWorkbook();
        excel.SetSheetName(program);
    } catch (const std::exception &) {
        warn(ExportText(section, QStringLiteral("sFailedCreateExcell"), QStringLiteral("创建新的 EXCEL 文件")));
        return false;
    }
    bool result = true;
    bool cancelled = false;
    const QList<Field *> keys = masterKeyColumns(*master);
    QList<Field *> shown;
    for (Field *field : body->fields()) {
        if (field->isVisible())
            shown.append(field);
    }
    auto header = [&] {
        int c = 0;
        for (Field *f : keys)
            excel.WriteTextCell(1, ++c, true, f->displayLabel());
        for (Field *f : shown)
            excel.WriteTextCell(1, ++c, true, f->displayLabel());
    };
    auto cell = [&](int row, int column, ClientDataSet &dataSet, const Field &field) {
        try {
            WriteFormattedCell(excel, row, column, field,
                [&](const QString &text) { return CodedCaption(&dataSet, window, text, field.fieldName()); });
        } catch (const std::exception &) {
            result = false;
            try {
                excel.WriteErrorCell(row, column);
            } catch (const std::exception &) {
            }
        }
    };
    {
        BothHeld held(*master, *body);
        TfrmShowStatus status(window);
        status.ShowProgress(
            ExportText(section, QStringLiteral("sConvertStat"), QStringLiteral("查询结果转 Excel 文件进度")), 0,
            master->recordCount());
        try {
            FetchAllRows(master, &status);
            cancelled = status.Cancelled();
            const qint64 total = cancelled ? 0 : countBodyRows(*master, *body);
            if (total > BodyRowLimit())
                showLimitMessage(BodyRowLimit(), total);
            status.SetMaximum(int(qMin<qint64>(total, std::numeric_limits<int>::max())));
            header();
            SheetRows rows(BodyRowLimit(), [&](int sheet) {
                excel.AddSheet(program + QLatin1Char('_') + QString::number(sheet));
                header();
            });
            for (master->first(); !cancelled && !master->eof(); master->next()) {
                if (body->isEmpty())
                    continue;
                for (body->first(); !body->eof(); body->next()) {
                    if (!status.StepProgress()) {
                        cancelled = true;
                        break;
                    }
                    const int row = rows.next();
                    int c = 0;
                    for (Field *f : keys)
                        cell(row, ++c, *master, *f);
                    for (Field *f : shown)
                        cell(row, ++c, *body, *f);
                }
            }
        } catch (const std::exception &e) {
            Alert({}, QString::fromUtf8(e.what()));
            result = false;
        }
        status.CloseProgress();
    }
    if (cancelled) {
        excel.DiscardWorkbook();
        excel.ConnectApplication(false);
        warn(ExportText(section, QStringLiteral("sExportCancelled"), QStringLiteral("转出已取消，没有保存文件。")));
        return false;
    }
    const QString folder = ExportFolder();
    if (!ExportFiles::EnsureFolder(folder)) {
        warn(ExportText(section, QStringLiteral("sCreateDirError"), QStringLiteral("创建目录%s失败!"))
                 .replace(QLatin1String("%s"), folder));
        return false;
    }
    const QString path = QDir(folder).filePath(ExportFiles::FileName(program));
    try {
        excel.SaveWorkbookAs(path);
    } catch (const std::exception &) {
        warn(ExportText(section, QStringLiteral("sSaveAsError"), QStringLiteral("保存为----> %s 失败!"))
                 .replace(QLatin1String("%s"), path));
        return false;
    }
    if (askYesNo(ExportText(section, QStringLiteral("sOpenDoc"), QStringLiteral("转出文档: \r%s\r\r是否打开文档?"))
                     .replace(QLatin1String("%s"), QDir::toNativeSeparators(path))))
        excel.ShowApplication(true);
    else
        excel.ConnectApplication(false);
    return result;
}

bool TdmDouble::ExportBodyPlain(ClientDataSet *master, ClientDataSet *body, QWidget *window)
{
    if (!master || !body || !master->isActive() || !body->isActive() || master->isEmpty())
        return true;
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    const QString folder = ExportFolder();
    if (!ExportFiles::EnsureFolder(folder)) {
        warn(QStringLiteral("创建目录：") + folder + QStringLiteral(" 失败!"));
        return true;
    }
    const QString path = QDir(folder).filePath(ExportFiles::FileName(program));
    TXLSExport filter(path);
    try {
        filter.CreateStream(path);
    } catch (const std::exception &) {
        warn(QStringLiteral("create file: ") + path + QStringLiteral("  failed!"));
        return false;
    }
    bool result = true;
    bool cancelled = false;
    const QList<Field *> keys = masterKeyColumns(*master);
    QList<Field *> shown;
    for (Field *field : body->fields()) {
        if (field->isVisible())
            shown.append(field);
    }
    auto header = [&] {
        int c = 0;
        for (Field *f : keys)
            WriteFilterCell(filter, TXLSExport::ctText, 0, c++, f->displayLabel());
        for (Field *f : shown)
            WriteFilterCell(filter, TXLSExport::ctText, 0, c++, f->displayLabel());
    };
    {
        BothHeld held(*master, *body);
        TfrmShowStatus status(window);
        status.ShowProgress(QStringLiteral("查询结果转 Excel 文件进度"), 0, master->recordCount());
        try {
            FetchAllRows(master, &status);
            cancelled = status.Cancelled();
            const qint64 total = cancelled ? 0 : countBodyRows(*master, *body);
            if (total > BodyRowLimit())
                showLimitMessage(BodyRowLimit(), total);
            status.SetMaximum(int(qMin<qint64>(total, std::numeric_limits<int>::max())));
            header();
            // Filter rows count from 0: the header is row 0.
            SheetRows rows(BodyRowLimit(), [&](int sheet) {
                filter.AddSheet(program + QLatin1Char('_') + QString::number(sheet));
                header();
            });
            for (master->first(); !cancelled && !master->eof(); master->next()) {
                if (body->isEmpty())
                    continue;
                for (body->first(); !body->eof(); body->next()) {
                    if (!status.StepProgress()) {
                        cancelled = true;
                        break;
                    }
                    const int row = rows.next() - 1;
                    int c = 0;
                    for (Field *f : keys)
                        WriteFilterCell(filter, TXLSExport::ctText, row, c++, f->displayText());
                    for (Field *f : shown) {
                        const FieldType type = f->dataType();
                        if (type == FieldType::SmallInt || type == FieldType::Integer || type == FieldType::Float) {
                            const QString text = f->asString();
                            WriteFilterCell(
                                filter, text.isEmpty() ? TXLSExport::ctText : TXLSExport::ctNumber, row, c++, text);
                        } else if (type == FieldType::Boolean) {
                            WriteFilterCell(filter, TXLSExport::ctText, row, c++,
                                f->asBoolean() ? QStringLiteral("Y") : QStringLiteral("N"));
                        } else {
                            WriteFilterCell(filter, TXLSExport::ctText, row, c++,
                                CodedCaption(body, window, f->displayText(), f->fieldName()));
                        }
                    }
                }
            }
        } catch (const std::exception &e) {
            Alert({}, QString::fromUtf8(e.what()));
            result = false;
        }
        status.CloseProgress();
    }
    if (cancelled) {
        filter.Discard();
        warn(ExportText(QStringLiteral("TdmSingle"), QStringLiteral("sExportCancelled"),
            QStringLiteral("转出已取消，没有保存文件。")));
        return false;
    }
    try {
        filter.StorePage();
        filter.CloseStream();
    } catch (const std::exception &) {
        warn(QStringLiteral("create file: ") + path + QStringLiteral("  failed!"));
        return false;
    }
    if (askYesNo(QStringLiteral("转出文档: \r") + QDir::toNativeSeparators(path) + QStringLiteral("\r\r")
            + QStringLiteral("是否打开文档?")))
        tessaro::sheets::OpenWithDesktop(path);
    return result;
}
