// TdmDouble: the master key with every body row, to a spreadsheet.
#include "datamodules/DoubleCD.h"

#include "ExcelApplication.h"
#include "core/Dialogs.h"
#include "core/ErrorText.h"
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
    // Nothing is dropped: the rows past a full sheet continue on a further one.
    QString text = ExportText(QStringLiteral("TdmDouble"), QStringLiteral("sRowLimit"),
        QStringLiteral("记录数超出%s条(共：%s条),超出的记录将接续输出到下一个工作表！"));
    qsizetype at = 0;
    for (const qint64 n : { qint64(limit), total }) {
        at = text.indexOf(QLatin1String("%s"), at);
        if (at < 0)
            break;
        const QString number = QString::number(n);
        text.replace(at, 2, number);
        at += number.size();
    }
    ExportWarn(ExportOwner(), text);
}

bool TdmDouble::writeBodyRows(ClientDataSet &master, ClientDataSet &body, QWidget *window, const QString &title,
    bool &cancelled, const std::function<void()> &header, const std::function<void(const QString &sheet)> &addSheet,
    const std::function<void(int row)> &writeRow)
{
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    bool result = true;
    BothHeld held(master, body);
    TfrmShowStatus status(window);
    status.ShowProgress(title, 0, master.recordCount());
    try {
        FetchAllRows(&master, &status);
        cancelled = status.Cancelled();
        const qint64 total = cancelled ? 0 : countBodyRows(master, body);
        if (total > BodyRowLimit())
            showLimitMessage(BodyRowLimit(), total);
        status.SetMaximum(int(qMin<qint64>(total, std::numeric_limits<int>::max())));
        header();
        SheetRows rows(BodyRowLimit(), [&](int sheet) {
            addSheet(program + QLatin1Char('_') + QString::number(sheet));
            header();
        });
        for (master.first(); !cancelled && !master.eof(); master.next()) {
            if (body.isEmpty())
                continue;
            for (body.first(); !body.eof(); body.next()) {
                if (!status.StepProgress()) {
                    cancelled = true;
                    break;
                }
                writeRow(rows.next());
            }
        }
    } catch (const std::exception &e) {
        Alert({}, tessaro::messageOf(e));
        result = false;
    }
    status.CloseProgress();
    return result;
}

bool TdmDouble::ExportBodyFormatted(ClientDataSet *master, ClientDataSet *body, QWidget *window)
{
    if (!master || !body || !master->isActive() || master->isEmpty())
        return true;
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    TOLEExcel &excel = *OLEExcel1();
    if (!StartWorkbook(excel, program))
        return false;
    bool result = true;
    bool cancelled = false;
    const QList<Field *> keys = masterKeyColumns(*master);
    const QList<Field *> shown = VisibleFields(*body);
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
    const QString title = ExportText(
        QStringLiteral("TdmSingle"), QStringLiteral("sConvertStat"), QStringLiteral("查询结果转 Excel 文件进度"));
    if (!writeBodyRows(
            *master, *body, window, title, cancelled, header, [&](const QString &sheet) { excel.AddSheet(sheet); },
            [&](int row) {
                int c = 0;
                for (Field *f : keys)
                    cell(row, ++c, *master, *f);
                for (Field *f : shown)
                    cell(row, ++c, *body, *f);
            }))
        result = false;
    if (!FinishWorkbook(excel, program, cancelled))
        return false;
    return result;
}

bool TdmDouble::ExportBodyPlain(ClientDataSet *master, ClientDataSet *body, QWidget *window)
{
    if (!master || !body || !master->isActive() || !body->isActive() || master->isEmpty())
        return true;
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    const QString folder = ExportFolder();
    if (!ExportFiles::EnsureFolder(folder)) {
        ExportWarn(ExportOwner(),
            ExportText(
                QStringLiteral("TdmSingle"), QStringLiteral("sCreateDirError"), QStringLiteral("创建目录%s失败!"))
                .replace(QLatin1String("%s"), folder));
        return true;
    }
    const QString path = QDir(folder).filePath(ExportFiles::FileName(program));
    const QString createFileError
        = ExportText(QStringLiteral("TdmSingle"), QStringLiteral("sCreateFileError"), QStringLiteral("创建文件%s失败!"))
              .replace(QLatin1String("%s"), QDir::toNativeSeparators(path));
    TXLSExport filter(path);
    try {
        filter.CreateStream(path);
    } catch (const std::exception &) {
        ExportWarn(ExportOwner(), createFileError);
        return false;
    }
    bool result = true;
    bool cancelled = false;
    const QList<Field *> keys = masterKeyColumns(*master);
    const QList<Field *> shown = VisibleFields(*body);
    auto header = [&] {
        int c = 0;
        for (Field *f : keys)
            WriteFilterCell(filter, TXLSExport::ctText, 0, c++, f->displayLabel());
        for (Field *f : shown)
            WriteFilterCell(filter, TXLSExport::ctText, 0, c++, f->displayLabel());
    };
    // Filter rows count from 0: the header is row 0.
    if (!writeBodyRows(
            *master, *body, window,
            ExportText(QStringLiteral("TdmSingle"), QStringLiteral("sConvertStat"),
                QStringLiteral("查询结果转 Excel 文件进度")),
            cancelled, header, [&](const QString &sheet) { filter.AddSheet(sheet); },
            [&](int sheetRow) {
                const int row = sheetRow - 1;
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
            }))
        result = false;
    if (cancelled) {
        filter.Discard();
        ExportWarn(ExportOwner(),
            ExportText(QStringLiteral("TdmSingle"), QStringLiteral("sExportCancelled"),
                QStringLiteral("转出已取消，没有保存文件。")));
        return false;
    }
    try {
        filter.StorePage();
        filter.CloseStream();
    } catch (const std::exception &) {
        ExportWarn(ExportOwner(), createFileError);
        return false;
    }
    if (ExportAskYesNo(ExportOwner(),
            ExportText(QStringLiteral("TdmSingle"), QStringLiteral("sOpenDoc"),
                QStringLiteral("转出文档: \r%s\r\r是否打开文档?"))
                .replace(QLatin1String("%s"), QDir::toNativeSeparators(path))))
        tessaro::sheets::OpenWithDesktop(path);
    return result;
}
