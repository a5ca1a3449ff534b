// TdmDouble: the master key with every body row, to a spreadsheet.
#include "datamodules/DoubleCD.h"

#include "ExcelApplication.h"
#include "core/Dialogs.h"
#include "data/ClientDataSet.h"
#include "datamodules/CodedWorkbookSink.h"
#include "datamodules/FieldWriter.h"
#include "export/ExportCells.h"
#include "export/ExportFiles.h"
#include "export/ExportPipeline.h"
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
    // Members are built in declaration order, so both bookmarks are taken before the grids are
    // held back and the before- and after-scroll events of either dataset are suspended.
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
    // The destructor body runs before the members are destroyed, so both rows are restored while
    // the grids are still held and scroll events are still suspended; a bookmark that is no longer
    // valid is skipped.
    ~BothHeld()
    {
        // Any exception from repositioning is swallowed, so leaving the export, even by an
        // exception, cannot throw from this destructor.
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
    // Members are released in reverse order: the body's and then the master's scroll events return
    // first, followed by the body's and then the master's controls.
    ControlsHeldBack heldMaster;
    ControlsHeldBack heldBody;
    RecordEventSuspension quietMaster;
    RecordEventSuspension quietBody;
};

} // namespace

// Keeps each master column whose name appears in KeyFields (case-insensitive), skipping calculated
// and nested-dataset columns, in the master's own field order.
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

// Sums the body's record count at each master row, which relies on the body showing the current
// master's rows. An inactive body adds 0. The master is left past its last row.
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
    // Fills the first two %s markers in turn with the limit and the total. For example, a limit of
    // 1048575 and a total of 1200000 give ...1048575...1200000. Each search restarts after the
    // inserted number, and a text with fewer markers keeps the rest as it is.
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

ExportOutcome TdmDouble::writeBodyRows(ClientDataSet &master, ClientDataSet &body, QWidget *window,
    const QList<ExportColumn> &columns, ExportCellSink &sink)
{
    // Held for the whole export and released on return, so both datasets come back to their
    // starting rows.
    BothHeld held(master, body);
    TfrmShowStatus status(window);
    // The progress first counts master rows; the prepare step below rescales it to body rows once
    // they are counted.
    status.ShowProgress(ExportText(QStringLiteral("TdmSingle"), QStringLiteral("sConvertStat"),
                            QStringLiteral("查询结果转 Excel 文件进度")),
        0, master.recordCount());
    MasterBodyRows rows(master, body, columns);
    rows.setPrepare([&](TfrmShowStatus &progress) {
        // All master rows are fetched before counting, so a cancel here stops the export before
        // any row is written.
        FetchAllRows(&master, &progress);
        if (progress.Cancelled())
            return false;
        const qint64 total = countBodyRows(master, body);
        if (total > BodyRowLimit())
            showLimitMessage(BodyRowLimit(), total);
        // The total is clamped to int because the progress maximum is an int.
        progress.SetMaximum(int(qMin<qint64>(total, std::numeric_limits<int>::max())));
        return true;
    });
    // BodyRowLimit is passed as the sheet size, and the run's messages are shown as alerts.
    const ExportOutcome outcome
        = RunExport(rows, sink, status, BodyRowLimit(), [this](const QString &text) { Alert({}, text); });
    status.CloseProgress();
    return outcome;
}

QList<ExportColumn> TdmDouble::bodyExportColumns(ClientDataSet &master, ClientDataSet &body) const
{
    QList<ExportColumn> columns;
    // Master key columns lead, so each body row is written beside its master's key.
    for (Field *f : masterKeyColumns(master))
        columns.append({ &master, f, f->displayLabel(), true });
    for (Field *f : VisibleFields(body))
        columns.append({ &body, f, f->displayLabel() });
    return columns;
}

bool TdmDouble::ExportBodyFormatted(ClientDataSet *master, ClientDataSet *body, QWidget *window)
{
    // With nothing to export, the call counts as done.
    if (!master || !body || !master->isActive() || master->isEmpty())
        return true;
    // Without a broker, the program code is empty.
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    TOLEExcel &excel = *OLEExcel1();
    if (!StartWorkbook(excel, program))
        return false;
    WorkbookSink sink = CodedWorkbookSink(*this, excel, program, window);
    const ExportOutcome outcome = writeBodyRows(*master, *body, window, bodyExportColumns(*master, *body), sink);
    // The cancel flag is passed to FinishWorkbook; a failure there returns false, whatever was
    // written.
    if (!FinishWorkbook(excel, program, outcome.cancelled))
        return false;
    // True only if the run neither failed nor left any cell in error.
    return !outcome.failed && outcome.errorCells == 0;
}

bool TdmDouble::ExportBodyPlain(ClientDataSet *master, ClientDataSet *body, QWidget *window)
{
    // Unlike the formatted export, an inactive body also ends the call here.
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
    // The file name comes from the program code and is placed inside the export folder.
    const QString path = QDir(folder).filePath(ExportFiles::FileName(program));
    // One message serves both a failure to create the stream and a failure to store and close it.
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
    // Column captions pass through CodedCaption with the column's dataset and field name.
    FilterSink sink(filter, program, [&](const ExportColumn &column, const QString &text) {
        return CodedCaption(column.dataSet, window, text, column.field->fieldName());
    });
    const ExportOutcome outcome = writeBodyRows(*master, *body, window, bodyExportColumns(*master, *body), sink);
    // A cancelled run discards the stream and saves no file.
    if (outcome.cancelled) {
        filter.Discard();
        ExportWarn(ExportOwner(),
            ExportText(QStringLiteral("TdmSingle"), QStringLiteral("sExportCancelled"),
                QStringLiteral("转出已取消，没有保存文件。")));
        return false;
    }
    // The page is stored before the stream is closed.
    try {
        filter.StorePage();
        filter.CloseStream();
    } catch (const std::exception &) {
        ExportWarn(ExportOwner(), createFileError);
        return false;
    }
    // The user is asked whether to open the file with the desktop's handler only after it has been
    // saved.
    if (ExportAskYesNo(ExportOwner(),
            ExportText(QStringLiteral("TdmSingle"), QStringLiteral("sOpenDoc"),
                QStringLiteral("转出文档: \r%s\r\r是否打开文档?"))
                .replace(QLatin1String("%s"), QDir::toNativeSeparators(path))))
        tessaro::sheets::OpenWithDesktop(path);
    // Cells in error do not change the result here; only a failed run does.
    return !outcome.failed;
}
