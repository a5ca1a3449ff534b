// TdmSingle: the query result written to a spreadsheet workbook.
#include "datamodules/SingleCD.h"

#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "datamodules/CodedWorkbookSink.h"
#include "datamodules/FieldWriter.h"
#include "environment/ClientFolders.h"
#include "environment/StewardIni.h"
#include "export/ExportCells.h"
#include "export/ExportFiles.h"
#include "export/ExportPipeline.h"
#include "export/OleExcel.h"
#include "export/ShowStatusCF.h"
#include "export/XLSExport.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "localisation/ScreenText.h"
#include "localisation/WideText.h"
#include "session/Brokers.h"

#include <QComboBox>
#include <QDir>
#include <QWidget>

#include <limits>

using tessaro::ClientDataSet;
using tessaro::DataSetEvent;
using tessaro::Field;
using tessaro::Variant;

namespace {

// The mapped combo box's items, each caption TAB stored value.
QStringList comboItems(const QObject *control)
{
    // A control whose "Items" property is a real QStringList is taken as already holding caption
    // TAB value items. The type id test excludes values that merely convert to a list.
    const QVariant items = control->property("Items");
    if (items.canConvert<QStringList>() && items.metaType().id() == QMetaType::QStringList)
        return items.toStringList();
    QStringList list;
    // Otherwise a QComboBox gives its text plus TAB and item data where data is set, e.g.
    // "Open\tO". Items without data give the caption alone.
    if (const auto *combo = qobject_cast<const QComboBox *>(control)) {
        for (int i = 0; i < combo->count(); ++i) {
            const QVariant data = combo->itemData(i);
            list.append(data.isValid() ? combo->itemText(i) + QLatin1Char('\t') + data.toString() : combo->itemText(i));
        }
    }
    return list;
}

} // namespace

void WriteFilterCell(TXLSExport &filter, int cellType, int row, int column, const Variant &value)
{
    // The value is written as its text whatever the cell type.
    filter.WriteData(cellType, row, column, value.toString());
}

TOLEExcel *TdmSingle::OLEExcel1()
{
    // An existing direct child of that name is returned. Otherwise a new one is made with this
    // module as its parent, so it is deleted with the module.
    if (auto *excel = findChild<TOLEExcel *>(QStringLiteral("OLEExcel1"), Qt::FindDirectChildrenOnly))
        return excel;
    auto *excel = new TOLEExcel(this);
    excel->SetAutoCloseExcel(true);
    excel->SetThousandSign(QStringLiteral(","));
    return excel;
}

QString TdmSingle::ExportText(const QString &section, const QString &key, const QString &fallback) const
{
    // The client design type is used when there is no converter.
    const auto design = Converter() ? Converter()->DesignType() : TCodeConverter::dtClient;
    const QString text = ReadLangText(design, section, key, fallback);
    return ScreenText(Converter(), text);
}

QWidget *TdmSingle::ExportOwner() const
{
    return qobject_cast<QWidget *>(parent());
}

QString TdmSingle::ExportFolder() const
{
    // The installation's working directory, or the user's own data folder
    // where the installation is read-only; a folder set for the module is
    // taken as it is.
    const QString working = m_exportWorkingDirectory.isEmpty()
        ? ClientFolders::Writable(TStewardIniC().WorkingDirectory(), {})
        : m_exportWorkingDirectory;
    // The user id is empty when there are no brokers.
    return ExportFiles::Folder(working, Brokers() ? Brokers()->UserId() : QString());
}

void TdmSingle::FetchAllRows(ClientDataSet *dataSet, TfrmShowStatus *status)
{
    if (!dataSet || !dataSet->isActive())
        return;
    // Fetching stops once all rows are in or a packet brings none. With a status window, its
    // maximum grows to the rows now held, and a false StepProgress ends the fetch early with rows
    // still unfetched.
    while (!dataSet->allFetched() && dataSet->getNextPacket() > 0) {
        if (status) {
            status->SetMaximum(dataSet->recordCount());
            if (!status->StepProgress())
                break;
        }
    }
    // The cursor is put on the first row. An empty dataset is left as it is.
    if (!dataSet->isEmpty())
        dataSet->first();
}

const QObject *TdmSingle::CodedControl(ClientDataSet *dataSet, QWidget *window, const QString &fieldName) const
{
    if (!dataSet || !window)
        return nullptr;
    const tessaro::ControlTypeEntry entry = dataSet->controlTypeOf(fieldName);
    // Only a CustomEdit column whose first parameter names a control qualifies. That control is
    // looked up by object name anywhere below the window.
    if (entry.controlType.compare(QLatin1String("CustomEdit"), Qt::CaseInsensitive) != 0 || entry.parameters.isEmpty())
        return nullptr;
    return window->findChild<QObject *>(entry.parameters.first());
}

QString TdmSingle::CodedCaption(
    ClientDataSet *dataSet, QWidget *window, const QString &displayText, const QString &fieldName) const
{
    // An empty text stays empty without a control lookup.
    if (displayText.isEmpty())
        return displayText;
    const QObject *control = CodedControl(dataSet, window, fieldName);
    if (!control)
        return displayText;
    for (const QString &item : comboItems(control)) {
        // The first item that contains the display text is taken, and the caption before its TAB
        // is returned. Display "O" against "Open\tO" gives "Open"; an item without a TAB is
        // returned whole.
        if (item.contains(displayText)) {
            const qsizetype tab = item.indexOf(QLatin1Char('\t'));
            return tab < 0 ? item : item.left(tab);
        }
    }
    return displayText;
}

QList<Field *> TdmSingle::VisibleFields(ClientDataSet &dataSet)
{
    QList<Field *> shown;
    // Fields keep the dataset's order, and hidden ones are left out.
    for (Field *field : dataSet.fields()) {
        if (field->isVisible())
            shown.append(field);
    }
    return shown;
}

bool TdmSingle::StartWorkbook(TOLEExcel &excel, const QString &program)
{
    try {
        // The spreadsheet stays hidden while it is written. Any exception in these four steps
        // gives the localised warning and false, before the dataset is touched.
        excel.ConnectApplication(true);
        excel.ShowApplication(false);
        excel.NewWorkbook();
        excel.SetSheetName(program);
    } catch (const std::exception &) {
        ExportWarn(ExportOwner(),
            ExportText(QStringLiteral("TdmSingle"), QStringLiteral("sFailedCreateExcell"),
                QStringLiteral("创建新的 EXCEL 文件")));
        return false;
    }
    return true;
}

bool TdmSingle::FinishWorkbook(TOLEExcel &excel, const QString &program, bool cancelled)
{
    const QString section = QStringLiteral("TdmSingle");
    if (cancelled) {
        // The workbook is discarded before the connection is dropped, so nothing is saved.
        excel.DiscardWorkbook();
        excel.ConnectApplication(false);
        ExportWarn(ExportOwner(),
            ExportText(section, QStringLiteral("sExportCancelled"), QStringLiteral("转出已取消，没有保存文件。")));
        return false;
    }
    const QString folder = ExportFolder();
    // The message names the folder through its %s.
    if (!ExportFiles::EnsureFolder(folder)) {
        ExportWarn(ExportOwner(),
            ExportText(section, QStringLiteral("sCreateDirError"), QStringLiteral("创建目录%s失败!"))
                .replace(QLatin1String("%s"), folder));
        return false;
    }
    // The file name comes from the program code, inside the user's export folder.
    const QString path = QDir(folder).filePath(ExportFiles::FileName(program));
    try {
        excel.SaveWorkbookAs(path);
    } catch (const std::exception &) {
        ExportWarn(ExportOwner(),
            ExportText(section, QStringLiteral("sSaveAsError"), QStringLiteral("保存为----> %s 失败!"))
                .replace(QLatin1String("%s"), path));
        return false;
    }
    // Yes shows the spreadsheet with the saved workbook; no drops the connection. Both paths
    // return true once the file is saved.
    if (ExportAskYesNo(ExportOwner(),
            ExportText(section, QStringLiteral("sOpenDoc"), QStringLiteral("转出文档: \r%s\r\r是否打开文档?"))
                .replace(QLatin1String("%s"), QDir::toNativeSeparators(path))))
        excel.ShowApplication(true);
    else
        excel.ConnectApplication(false);
    return true;
}

std::unique_ptr<ClientDataSet> TdmSingle::openExportReader(ClientDataSet &master)
{
    const tessaro::AutomationRef server = AppServer().objectOrNull();
    // With no server object or no provider, null is returned and the export reads the master
    // itself.
    if (!server || master.providerName().isEmpty())
        return nullptr;
    auto reader = std::make_unique<ClientDataSet>();
    reader->setObjectName(QStringLiteral("cdsExport"));
    for (const Field *field : master.fields()) {
        // Calculated and nested-dataset fields get no copy. Their export columns find no reader
        // field and stay empty.
        if (field->isCalculated() || field->dataType() == tessaro::FieldType::DataSet)
            continue;
        Field &copy = reader->addField(field->fieldName(), field->dataType(), field->size());
        copy.setDisplayLabel(field->displayLabel());
        copy.setVisible(field->isVisible());
        copy.setEditMask(field->editMask());
        copy.setDisplayFormat(field->displayFormat());
        copy.setEditFormat(field->editFormat());
        // The copied OnGetText handler makes cell texts come out as the master displays them.
        copy.setOnGetText(field->onGetText());
    }
    reader->setDataCodePage(master.dataCodePage());
    reader->setAppServer(server);
    // The provider name gets "Export" appended, so "pvdOrders" is read through "pvdOrdersExport".
    reader->setProviderName(master.providerName() + QStringLiteral("Export"));
    // One packet is all that is held (the export replaces it by the next
    // one; nothing is appended on a move): large enough that calls are few,
    // small enough that a packet in flight keeps the peak near a plain writer's.
    reader->setPacketRecords(qMax(master.packetRecords(), 2500));
    // Packets come only when the export asks for them.
    reader->setFetchOnDemand(false);
    try {
        // The condition is converted to wide text before the request, and the order is passed
        // unchanged.
        reader->dataRequest(Variant::fromList({ ToWideText(Variant(CurrentCondition()), 936), CurrentOrder() }));
        reader->open();
    } catch (const std::exception &) {
        return nullptr; // a server without the cursor: the master itself is read
    }
    return reader;
}

bool TdmSingle::ExportFormatted(ClientDataSet *dataSet, QWidget *window)
{
    // Having nothing to export counts as success, and no workbook is started.
    if (!dataSet || !dataSet->isActive() || dataSet->isEmpty())
        return true;
    const QString section = QStringLiteral("TdmSingle");
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    TOLEExcel &excel = *OLEExcel1();
    if (!StartWorkbook(excel, program))
        return false;

    ExportOutcome outcome;
    {
        // The position is saved so the cursor can return to it after the walk.
        const tessaro::Bookmark mark = dataSet->bookmark();
        ControlsHeldBack held(*dataSet);
        // The walk is the export's own: no scroll work, no packet fetched behind its back.
        RecordEventSuspension quiet(*dataSet, { DataSetEvent::BeforeScroll, DataSetEvent::AfterScroll }, true);
        // The scroll-fetch setting is saved, turned off for the walk, and restored once the rows
        // are written.
        const bool fetchOnScroll = FetchOnScroll();
        SetFetchOnScroll(false);
        TfrmShowStatus status(window);
        status.ShowProgress(
            ExportText(section, QStringLiteral("sConvertStat"), QStringLiteral("查询结果转 Excel 文件进度")), 0,
            dataSet->recordCount());
        // A master that holds only some of its rows is read again on a cursor
        // of its own, one packet at a time: the master keeps what it held and
        // memory stays flat however many rows there are.
        const std::unique_ptr<ClientDataSet> reader
            = dataSet == cdsMain() && !dataSet->allFetched() ? openExportReader(*dataSet) : nullptr;
        // A reader may stand for more rows than the master holds. The server's total then sets the
        // progress maximum, capped at the largest int.
        if (reader && TotalCount() > dataSet->recordCount())
            status.SetMaximum(int(qMin<qint64>(TotalCount(), std::numeric_limits<int>::max())));
        QList<ExportColumn> columns; // a field of `reader` when there is one; none: the column stays empty
        for (const Field *field : VisibleFields(*dataSet))
            columns.append({ dataSet, reader ? reader->findField(field->fieldName()) : field, field->displayLabel() });
        // Rows come from the reader when there is one, otherwise from the dataset itself.
        TableRows rows(reader ? *reader : *dataSet, columns, reader != nullptr, TotalCount());
        WorkbookSink sink = CodedWorkbookSink(*this, excel, program, window);
        // The sheet row limit spreads rows over further sheets, and messages raised during the run
        // are alerted.
        outcome = RunExport(rows, sink, status, m_sheetRowLimit, [this](const QString &text) { Alert({}, text); });
        try {
            // The cursor returns to the saved bookmark if it is still valid. Any failure here is
            // ignored, so the export's outcome stands.
            if (mark != tessaro::NoBookmark && dataSet->bookmarkValid(mark))
                dataSet->gotoBookmark(mark);
        } catch (const std::exception &) {
        }
        SetFetchOnScroll(fetchOnScroll);
        status.CloseProgress();
    }

    // A cancelled run discards the workbook and returns false.
    if (!FinishWorkbook(excel, program, outcome.cancelled))
        return false;
    // A workbook that was saved still reports false when the run failed.
    return !outcome.failed;
}
