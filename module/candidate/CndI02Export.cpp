// TdmCndI02: the query result as a plain text file that a spreadsheet opens.
#include "candidate/CndI02CD.h"

#include "core/CodePage.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/FieldWriter.h"
#include "export/ExportCells.h"
#include "export/ExportFiles.h"
#include "export/ExportPipeline.h"
#include "export/OleExcel.h"
#include "export/ShowStatusCF.h"
#include "localisation/CodeConverter.h"
#include "session/Brokers.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

#include <limits>
#include <optional>

using tessaro::ClientDataSet;
using tessaro::DataSetEvent;
using tessaro::Field;
using tessaro::Variant;

namespace {

QString withSlash(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    // Adds the native separator only when it is missing, so the folder and file name read as one
    // path in the messages.
    return native.endsWith(QDir::separator()) ? native : native + QDir::separator();
}

} // namespace

// Collects the lines that the text sink produces for every column of every record. ok is only ever
// lowered here, so the caller sets it to true first.
QStringList TdmCndI02::PlainTextLines(ClientDataSet *dataSet, QWidget *window, bool &ok)
{
    // Every field is a column; the text leaves out the hidden ones.
    QList<ExportColumn> columns;
    for (Field *field : dataSet->fields())
        columns.append({ dataSet, field, field->displayLabel() });
    TextSink sink([&](const ExportColumn &column, const QString &text) {
        // Each cell's text goes through CodedCaption with its field name before the TA008 marker
        // is appended.
        const QString caption = CodedCaption(column.dataSet, window, text, column.field->fieldName());
        // The identity number stays text when a spreadsheet reads it.
        if (column.field->fieldName().compare(QLatin1String("TA008"), Qt::CaseInsensitive) == 0)
            return caption + QChar(3);
        return caption;
    });
    TfrmShowStatus status(window);
    status.ShowProgress(ExportText(QStringLiteral("TfrmCndI02"), QStringLiteral("sStatTransExcel"),
                            QStringLiteral("查询结果转 Excel 文件进度")),
        0, dataSet->recordCount());
    TableRows rows(*dataSet, columns);
    tessaro::Bookmark mark = tessaro::NoBookmark;
    std::optional<ControlsHeldBack> held;
    std::optional<RecordEventSuspension> quiet;
    // Runs before any row is read. It fetches every row so that recordCount is final, remembers
    // the position, then holds back controls and silences scroll events during the walk.
    rows.setPrepare([&](TfrmShowStatus &progress) {
        FetchAllRows(dataSet, &progress);
        progress.SetMaximum(dataSet->recordCount());
        mark = dataSet->bookmark();
        held.emplace(*dataSet);
        quiet.emplace(*dataSet, QList<DataSetEvent> { DataSetEvent::BeforeScroll, DataSetEvent::AfterScroll }, true);
        return true;
    });
    // Undoes the prepare step in reverse order, then returns to the remembered record if its
    // bookmark is still valid.
    rows.setFinish([&] {
        quiet.reset();
        held.reset();
        if (mark != tessaro::NoBookmark && dataSet->bookmarkValid(mark))
            dataSet->gotoBookmark(mark);
    });
    const ExportOutcome outcome = RunExport(
        rows, sink, status, std::numeric_limits<int>::max(), [this](const QString &text) { Alert({}, text); });
    if (outcome.cancelled || outcome.failed)
        ok = false;
    // Reset again so that controls and events are restored even if the finish step did not run.
    // Resetting an empty optional does nothing.
    quiet.reset();
    held.reset();
    status.CloseProgress();
    return sink.lines();
}

bool TdmCndI02::ExportPlainText(ClientDataSet *dataSet, QWidget *window, const QStringList &texts)
{
    // An inactive or empty data set has nothing to export and counts as success.
    if (!dataSet || !dataSet->isActive() || dataSet->isEmpty())
        return true;
    // An index past the end of the texts reads as an empty string.
    auto text = [&texts](int line) { return line < texts.size() ? texts.at(line) : QString(); };
    auto format = [](const QString &pattern, const tessaro::VariantList &args) {
        return tessaro::Format(pattern, args).trimmed();
    };
    bool ok = true;
    // The lines are built before the folder is checked. After a cancelled export, the rows
    // collected are still written, and only the return value reports the cancel.
    const QStringList lines = PlainTextLines(dataSet, window, ok);

    const QString folder = ExportFolder();
    if (!ExportFiles::EnsureFolder(folder)) {
        ExportWarn(ExportOwner(), format(text(0), { QDir::toNativeSeparators(folder) }));
        return false;
    }
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    // The file name is the program code, an underscore, the current time as yyyyMMddhhmmss, and
    // .xls.
    const QString fileName
        = program + QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) + ".xls";
    const QString path = QDir(folder).filePath(fileName);
    bool codePageOk = false;
    // A missing converter, or a non-numeric or non-positive code page, falls back to the system
    // code page.
    int codePage = Converter() ? Converter()->DataCodePage().toInt(&codePageOk) : 0;
    if (!codePageOk || codePage <= 0)
        codePage = tessaro::CodePage::system();
    // GB18030 reads as code page 936 and keeps the characters GBK lacks.
    if (codePage == tessaro::CodePage::GBK)
        codePage = tessaro::CodePage::GB18030;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial file at the path.
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly)
        && file.write(tessaro::CodePage::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), codePage))
            >= 0
        && file.commit();
    if (!saved) {
        ExportWarn(ExportOwner(), format(text(5), { withSlash(folder), fileName }));
        return false;
    }
    // Text 1 receives a carriage return, the folder and the file name. Texts 2 and 3 follow, each
    // after a blank line.
    const QString question = format(text(1), { QStringLiteral("\r"), withSlash(folder), fileName })
        + QStringLiteral("\r\r") + text(2).trimmed() + QStringLiteral("\r\r") + text(3).trimmed();
    if (ExportAskYesNo(ExportOwner(), question)) {
        try {
            // Any std::exception while starting the spreadsheet application or opening the file is
            // reported with text 4. The written file stays.
            TOLEExcel &excel = *OLEExcel1();
            excel.ConnectApplication(true);
            excel.ShowApplication(true);
            excel.OpenWorkbook(path);
        } catch (const std::exception &) {
            ExportWarn(ExportOwner(), format(text(4), { QStringLiteral("EXCEL") }));
        }
    }
    // Even when the file was saved, ok stays false if the row export was cancelled or failed.
    return ok;
}
