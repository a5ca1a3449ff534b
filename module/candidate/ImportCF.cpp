/*
 * Runs the candidate import dialog. OpenFile reads a file's first rows into a preview and a
 * per-column mapping. Check streams the whole file through the server without storing, and records
 * which rows to leave out and which stored versions it saw. Import then streams the file again to
 * store the rest in one server transaction. Both passes go through sendFile, which brackets one
 * ImportRows call per batch between ImportBegin and ImportEnd. A change of mapping, sheet or
 * existing-row choice clears the check, and Import refuses a file whose time or size changed
 * since; problems from both passes collect in m_report, shown in the grid and savable as a
 * workbook.
 */
#include "candidate/ImportCF.h"

#include "candidate/CndI02CD.h"
#include "core/CodePage.h"
#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/DataModule.h"
#include "environment/StewardIni.h"
#include "export/OleExcel.h"
#include "localisation/CodeConverter.h"
#include "localisation/KLForm.h"
#include "session/Brokers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTableWidget>

using CndImport::ImportAction;

namespace {

// Data rows in the preview; OpenFile reads one more row for the header.
constexpr int PreviewRows = 20;
// Rows a call to the server carries.
constexpr qsizetype BatchRows = 2048;
// Section of the owner's language package that holds this window's texts.
const QString Section = QStringLiteral("TfrmImport");

// Maps the interface code page to a checker language: "437" gives ENG, "950" gives CHT, and any
// other value, empty included, gives CHS.
QString languageOf(const QString &codePage)
{
    if (codePage == QLatin1String("437"))
        return QStringLiteral("ENG");
    if (codePage == QLatin1String("950"))
        return QStringLiteral("CHT");
    return QStringLiteral("CHS");
}

} // namespace

TfrmImport::TfrmImport(TdmCndI02 *dm, QWidget *owner)
    : QDialog(owner)
    , m_dm(dm)
    , m_form(qobject_cast<TKLForm *>(owner))
    , m_columns(CndImport::ColumnSet::candidates())
{
    setObjectName(QStringLiteral("frmImport"));
    const TStewardIniC ini;
    // Column captions in other languages come from the client folder, when one is set.
    if (!ini.ClientPath().isEmpty())
        m_columns.loadLanguages(QDir(ini.ClientPath()).filePath(QStringLiteral("MultiLanguage")));
    // The export's own headers: the captions the window's columns carry now.
    if (dm && dm->cdsMain()) {
        // Each visible UDF field the column set lacks becomes a user column, and every field's
        // current label becomes its caption, so the check and the report name columns as the main
        // grid does.
        const QList<tessaro::Field *> fields = dm->cdsMain()->fields();
        for (const tessaro::Field *f : fields) {
            if (!m_columns.find(f->fieldName()) && f->fieldName().startsWith(QLatin1String("UDF")) && f->isVisible())
                m_columns.addUserColumn(f->fieldName(), { f->displayLabel() });
            m_columns.addCaption(f->fieldName(), f->displayLabel());
        }
    }
    buildWindow();
    // The owner's language packages name this window's controls.
    if (m_form)
        m_form->LoadFormLanguage(this);
}

TfrmImport::~TfrmImport() = default;

QString TfrmImport::text(const char *key, const QString &chs) const
{
    // Without an owner form, the given Chinese text is used as it stands.
    return m_form ? m_form->GetLangText(Section, QLatin1String(key), chs, true) : chs;
}

CndImport::ReadOptions TfrmImport::readOptions() const
{
    CndImport::ReadOptions options;
    options.encoding = CndImport::Encoding(m_cboEncoding->currentData().toInt());
    // An empty sheet list leaves index -1, which is read as sheet 0.
    options.sheet = qMax(0, m_cboSheet->currentIndex());
    return options;
}

CndImport::RowChecker TfrmImport::checker() const
{
    CndImport::Settings settings;
    settings.language = languageOf(TStewardIniC().UICodePage());
    if (m_dm) {
        settings.dateOrder = m_dm->DateOrder();
        settings.dateSeparator = m_dm->DateSeparator();
        const QString currency
            = m_dm->Brokers() ? m_dm->Brokers()->GetSystemSetting(QStringLiteral("SYS003")) : QString();
        // moneyDigits is -1 when the SYS003 setting is empty or there are no brokers.
        settings.moneyDigits = currency.isEmpty() ? -1 : m_dm->CurrencyDigits(currency, TdmBase::cdtMoney);
        bool ok = false;
        const int codePage = m_dm->Converter() ? m_dm->Converter()->DataCodePage().toInt(&ok) : 0;
        // A converter code page that is missing, not a number or not positive falls back to the
        // system code page; without m_dm the settings keep their defaults, apart from the
        // language.
        settings.codePage = ok && codePage > 0 ? codePage : tessaro::CodePage::system();
    }
    return CndImport::RowChecker(m_columns, settings);
}

QString TfrmImport::mappingFile() const
{
    // Empty without m_dm; the kept mapping is then neither read (a QFile with no name does not
    // open) nor written.
    return m_dm ? QDir(m_dm->ExportFolder()).filePath(QStringLiteral("CNDI02_import.map")) : QString();
}

void TfrmImport::clearCheck()
{
    // Drops everything a check found, so Import stays refused until the next Check, and empties
    // the report grid.
    m_checked = false;
    m_imported = false;
    m_checkedMapping.clear();
    m_leaveOut.clear();
    m_versions.clear();
    m_counts = {};
    m_failure.clear();
    m_report.clear();
    showReport();
    m_btnImport->setEnabled(false);
    m_btnSaveReport->setEnabled(false);
}

bool TfrmImport::OpenFile(const QString &path)
{
    // Another file starts on its first sheet.
    if (path != m_path) {
        // A new path empties the sheet list so that it is rebuilt and the first sheet is read.
        const QSignalBlocker block(m_cboSheet);
        m_cboSheet->clear();
    }
    m_path = path;
    m_edFile->setText(path);
    clearCheck();
    m_gdPreview->clear();
    m_gdPreview->setRowCount(0);
    m_gdMapping->setRowCount(0);
    QString error;
    const std::unique_ptr<CndImport::TableReader> reader = CndImport::openTable(path, readOptions(), error);
    if (!reader) {
        m_lblSummary->setText(error);
        return false;
    }
    const QStringList sheets = reader->sheets();
    // When the same file is reopened with an unchanged count of sheets, the list is kept, and with
    // it the sheet the user picked.
    if (m_cboSheet->count() != sheets.size()) {
        const QSignalBlocker block(m_cboSheet);
        m_cboSheet->clear();
        m_cboSheet->addItems(sheets);
    }
    m_cboSheet->setEnabled(sheets.size() > 1);
    // Row 0 is the header, so this yields up to PreviewRows rows of data.
    const QList<CndImport::Row> rows = CndImport::previewRows(*reader, PreviewRows + 1);
    if (rows.isEmpty()) {
        m_lblSummary->setText(
            reader->error().isEmpty() ? text("sEmptyFile", QStringLiteral("文件是空的")) : reader->error());
        return false;
    }
    m_headers = CndImport::headerTexts(rows.constFirst());
    QStringList mapping = CndImport::mapHeaders(m_columns, m_headers);
    // A mapping saved by an earlier Check is applied over the one matched by captions.
    QFile kept(mappingFile());
    if (kept.open(QIODevice::ReadOnly))
        mapping = CndImport::applyMappingText(m_headers, mapping, QString::fromUtf8(kept.readAll()), m_columns);

    m_gdPreview->setColumnCount(int(m_headers.size()));
    m_gdPreview->setHorizontalHeaderLabels(m_headers);
    // One grid row per data row; cells beyond the header count are dropped.
    m_gdPreview->setRowCount(int(rows.size()) - 1);
    for (int r = 1; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size() && c < m_headers.size(); ++c)
            m_gdPreview->setItem(r - 1, c, new QTableWidgetItem(rows.at(r).at(c).text));
    }
    // Wide enough for the first rows' values, an identity card whole; a long
    // text keeps a third of the window at most.
    m_gdPreview->resizeColumnsToContents();
    for (int c = 0; c < m_gdPreview->columnCount(); ++c)
        m_gdPreview->setColumnWidth(c, qMin(m_gdPreview->columnWidth(c) + 16, qMax(120, width() / 3)));
    const CndImport::RowChecker check = checker();
    const QString none = text("sNotImported", QStringLiteral("(不导入)"));
    m_gdMapping->setRowCount(int(m_headers.size()));
    for (int i = 0; i < m_headers.size(); ++i) {
        m_gdMapping->setItem(i, 0, new QTableWidgetItem(m_headers.at(i)));
        auto *combo = new QComboBox(m_gdMapping);
        combo->setObjectName(QStringLiteral("cboMap%1").arg(i));
        // The first entry maps to an empty name, which Mapping reports as not imported.
        combo->addItem(none, QString());
        for (const CndImport::ColumnSpec &c : m_columns.columns())
            combo->addItem(check.caption(c.name) + QStringLiteral(" (") + c.name + QLatin1Char(')'), c.name);
        // A name that is not in the list (findData gives -1) selects that first entry.
        combo->setCurrentIndex(qMax(0, combo->findData(mapping.value(i))));
        // Any change by hand invalidates the check, so Import must wait for a new Check.
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            m_checked = false;
            m_btnImport->setEnabled(false);
        });
        m_gdMapping->setCellWidget(i, 1, combo);
    }
    // A workbook shows its sheet; a text file, having no sheets, shows its column count and the
    // encoding read.
    if (!sheets.isEmpty())
        m_lblSummary->setText(text("sSheet", QStringLiteral("工作表 %1")).arg(m_cboSheet->currentText()));
    else
        m_lblSummary->setText(text("sColumns", QStringLiteral("%1 栏, 编码 %2"))
                                  .arg(m_headers.size())
                                  .arg(CndImport::encodingName(reader->encoding())));
    return true;
}

QStringList TfrmImport::Mapping() const
{
    QStringList mapping;
    // One entry per file column, in file order.
    for (int i = 0; i < m_gdMapping->rowCount(); ++i) {
        const auto *combo = qobject_cast<QComboBox *>(m_gdMapping->cellWidget(i, 1));
        mapping.append(combo ? combo->currentData().toString() : QString());
    }
    return mapping;
}

void TfrmImport::SetMapping(int fileColumn, const QString &candidateColumn)
{
    // An unknown candidate column selects "not imported"; a fileColumn with no combo is ignored.
    if (auto *combo = qobject_cast<QComboBox *>(m_gdMapping->cellWidget(fileColumn, 1)))
        combo->setCurrentIndex(qMax(0, combo->findData(candidateColumn)));
}

void TfrmImport::setBusy(bool busy)
{
    m_btnCheck->setEnabled(!busy);
    // Import is available only after a successful check that found rows to add or update, and
    // before those rows are stored.
    m_btnImport->setEnabled(!busy && m_checked && !m_imported && m_counts.added + m_counts.updated > 0);
    m_btnCancel->setEnabled(busy);
    m_cboSheet->setEnabled(!busy && m_cboSheet->count() > 1);
    // Override cursors stack, so each busy call must be matched by a non-busy one.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

tessaro::Variant TfrmImport::callServer(const QString &member, tessaro::VariantList args)
{
    // Throws when there is no data module or no server, and sendFile reports that through its
    // catch.
    const tessaro::AutomationRef server = m_dm ? m_dm->AppServer().objectOrNull() : tessaro::AutomationRef();
    if (!server)
        throw tessaro::Exception(text("sNoServer", QStringLiteral("没有连接到应用服务器")));
    return server->invoke(member, args);
}

bool TfrmImport::sendFile(bool store)
{
    QString error;
    // Each pass reopens the file with the current encoding and sheet.
    const std::unique_ptr<CndImport::TableReader> reader = CndImport::openTable(m_path, readOptions(), error);
    if (!reader) {
        m_lblSummary->setText(error);
        return false;
    }
    const CndImport::RowChecker check = checker();
    CndImport::RowStream stream(*reader, check);
    // Import uses the mapping the check read with; a later change in the grid has already cleared
    // m_checked.
    const QStringList mapping = store ? m_checkedMapping : Mapping();
    // The same mapping is returned whatever headers the stream finds.
    if (!stream.start([&mapping](const QStringList &) { return mapping; })) {
        m_lblSummary->setText(stream.error());
        return false;
    }
    QStringList sent = CndImport::mappedColumns(mapping);
    // An update is refused when the candidate changed since the check.
    if (store)
        sent.append(QStringLiteral("FLAG"));
    tessaro::VariantList names;
    for (const QString &c : std::as_const(sent))
        names.append(tessaro::Variant(c));
    CndImport::ImportOptions options;
    options.store = store;
    // Button id 1 is the update choice.
    options.updateExisting = m_rgExisting->checkedId() == 1;
    options.skipRefused = true;
    options.codePage = check.settings().codePage;

    // A cancel from an earlier pass must not stop this one.
    m_cancel = false;
    m_pbProgress->setValue(0);
    setBusy(true);
    // Restores the controls and cursor on every exit, returns and exceptions included; this runs
    // after endSend has set m_imported.
    const auto done = qScopeGuard([this] { setBusy(false); });
    Counts counts;
    QList<CndImport::Problem> report;
    bool begun = false;
    try {
        callServer(
            QStringLiteral("ImportBegin"), { tessaro::Variant::fromList(names), CndImport::optionsVariant(options) });
        begun = true;
        bool more = true;
        while (more) {
            QList<CndImport::CandidateRow> good, refused;
            // next fills at most BatchRows rows, split into good and refused, and returns false
            // after the last batch.
            more = stream.next(BatchRows, good, refused);
            sendBatch(store, sent, good, refused, counts, report);
            // progress() is scaled to the bar's range of 0 to 1000; processEvents lets the cancel
            // button be clicked between batches.
            m_pbProgress->setValue(int(stream.progress() * 1000));
            QApplication::processEvents();
            if (m_cancel)
                break;
        }
        // Passing true asks the server to end without storing.
        const bool failed = m_cancel || !stream.error().isEmpty();
        const CndImport::ImportOutcome outcome
            = CndImport::outcomeOf(callServer(QStringLiteral("ImportEnd"), { tessaro::Variant(failed) }));
        // Cleared so that the catch below does not end the import a second time.
        begun = false;
        m_pbProgress->setValue(1000);
        if (!endSend(store, stream.error(), outcome, report))
            return false;
    } catch (const std::exception &e) {
        if (begun) {
            try {
                // Ends the begun import as failed before the error is shown.
                callServer(QStringLiteral("ImportEnd"), { tessaro::Variant(true) });
            } catch (const std::exception &) {
                // The session's end rolls it back too.
            }
        }
        m_lblSummary->setText(QString::fromUtf8(e.what()));
        return false;
    }
    // Problems arrive batch by batch, with the server's after the checker's; a stable sort by row
    // keeps each row's problems in the order they were found.
    std::stable_sort(report.begin(), report.end(),
        [](const CndImport::Problem &a, const CndImport::Problem &b) { return a.row < b.row; });
    m_report = report;
    // A store leaves the counts to endSend; a check replaces them.
    if (!store)
        m_counts = counts;
    return true;
}

void TfrmImport::sendBatch(bool store, const QStringList &sent, QList<CndImport::CandidateRow> &good,
    const QList<CndImport::CandidateRow> &refused, Counts &counts, QList<CndImport::Problem> &report)
{
    if (store) {
        // Only what the check let through, with the versions it saw.
        good.removeIf([this](const CndImport::CandidateRow &row) { return m_leaveOut.contains(row.fileRow); });
        for (CndImport::CandidateRow &row : good) {
            const auto version = m_versions.constFind(row.fileRow);
            if (version != m_versions.cend())
                row.values.insert(QStringLiteral("FLAG"), QString::number(*version, 'g', 17));
        }
    } else {
        // In the check pass, rows refused before sending are reported, counted and left out of the
        // store.
        for (const CndImport::CandidateRow &row : std::as_const(refused)) {
            report.append(row.problems);
            m_leaveOut.insert(row.fileRow);
        }
        counts.refused += int(refused.size());
    }
    if (!good.isEmpty()) {
        const CndImport::ImportOutcome answer
            = CndImport::outcomeOf(callServer(QStringLiteral("ImportRows"), { CndImport::rowsVariant(sent, good) }));
        for (const CndImport::RowResult &r : answer.rows) {
            // Each true comparison adds one to its count.
            counts.added += r.action == ImportAction::New;
            counts.updated += r.action == ImportAction::Update;
            counts.skipped += r.action == ImportAction::Skip;
            counts.refused += r.action == ImportAction::Refused;
            // Skipped and refused rows are both reported; in the check pass they are also left out
            // of the store.
            if (r.action == ImportAction::Refused || r.action == ImportAction::Skip) {
                report.append(CndImport::Problem { r.fileRow, r.column, r.message });
                if (!store)
                    m_leaveOut.insert(r.fileRow);
            } else if (!store && r.action == ImportAction::Update) {
                // The version the server holds now; it is sent back at store time, so a candidate
                // changed since is refused.
                m_versions.insert(r.fileRow, r.version);
            }
        }
    }
}

bool TfrmImport::endSend(
    bool store, const QString &streamError, const CndImport::ImportOutcome &outcome, QList<CndImport::Problem> &report)
{
    // Cancel is tested first, then a read error, then whether the store committed.
    if (m_cancel) {
        m_lblSummary->setText(store ? text("sImportCancelled", QStringLiteral("导入已取消, 没有导入任何资料"))
                                    : text("sCheckCancelled", QStringLiteral("检查已取消")));
        return false;
    }
    if (!streamError.isEmpty()) {
        m_lblSummary->setText(streamError);
        return false;
    }
    // Nothing was stored: the grid shows this pass's problems alone, in place of the check's, and
    // sendFile returns before sorting them.
    if (store && !outcome.committed) {
        m_report = report;
        showReport();
        m_failure = outcome.failure;
        m_lblSummary->setText(text("sNothingStored", QStringLiteral("没有导入任何资料: %1")).arg(outcome.failure));
        return false;
    }
    if (store) {
        // What the check found stays listed, with what the store refused.
        m_imported = true;
        m_counts.added = outcome.added;
        m_counts.updated = outcome.updated;
        // Added and updated are what the server stored; refused adds the store's refusals to the
        // check's, and skipped keeps the check's count.
        m_counts.refused += outcome.refused;
        // The check's problems go first; sendFile then sorts the whole list by row.
        report = m_report + report;
    }
    return true;
}

bool TfrmImport::Check()
{
    // A check starts from nothing, even when it fails.
    clearCheck();
    const QStringList mapping = Mapping();
    if (!sendFile(false)) {
        // A failed pass may have filled part of these.
        m_leaveOut.clear();
        m_versions.clear();
        return false;
    }
    m_checked = true;
    m_checkedMapping = mapping;
    const QFileInfo info(m_path);
    // The time and size of the file as checked, compared by Import.
    m_checkedModified = info.lastModified();
    m_checkedSize = info.size();
    // The matching is kept for the next import of this user.
    if (const QString file = mappingFile(); !file.isEmpty()) {
        // QSaveFile replaces the file only on commit, so a failed write leaves the old mapping in
        // place; a failure is not reported.
        QSaveFile save(file);
        if (save.open(QIODevice::WriteOnly)) {
            save.write(CndImport::mappingText(m_headers, mapping).toUtf8());
            save.commit();
        }
    }
    showReport();
    m_lblSummary->setText(Summary());
    // Import is offered only when some row can be added or updated.
    m_btnImport->setEnabled(m_counts.added + m_counts.updated > 0);
    m_btnSaveReport->setEnabled(!m_report.isEmpty());
    return true;
}

QString TfrmImport::Summary() const
{
    // Before a check, the summary is whatever message the label holds.
    if (!m_checked)
        return m_lblSummary->text();
    if (m_imported)
        return text("sImported", QStringLiteral("已导入: 新增 %1 笔, 更新 %2 笔; 略过 %3 笔, 有问题 %4 笔"))
            .arg(m_counts.added)
            .arg(m_counts.updated)
            .arg(m_counts.skipped)
            .arg(m_counts.refused);
    return text("sChecked", QStringLiteral("检查完成: 可新增 %1 笔, 可更新 %2 笔; 略过 %3 笔, 有问题 %4 笔"))
        .arg(m_counts.added)
        .arg(m_counts.updated)
        .arg(m_counts.skipped)
        .arg(m_counts.refused);
}

bool TfrmImport::Import()
{
    // Refused without a check, after an import, or when nothing would be stored.
    if (!m_checked || m_imported || m_counts.added + m_counts.updated == 0)
        return false;
    // The rows go again from the file: it must be the one checked.
    const QFileInfo info(m_path);
    if (info.lastModified() != m_checkedModified || info.size() != m_checkedSize) {
        m_lblSummary->setText(text("sFileChanged", QStringLiteral("文件在检查后已被更改, 请重新检查")));
        // The file must be checked again before Import is allowed.
        m_checked = false;
        m_btnImport->setEnabled(false);
        return false;
    }
    // On failure m_imported stays false, so setBusy enables Import again and the store can be
    // retried.
    if (!sendFile(true))
        return false;
    showReport();
    m_lblSummary->setText(Summary());
    m_btnImport->setEnabled(false);
    return true;
}

void TfrmImport::showReport()
{
    // A fresh checker, so column captions follow the current captions.
    const CndImport::RowChecker check = checker();
    m_gdReport->setRowCount(int(m_report.size()));
    for (int i = 0; i < m_report.size(); ++i) {
        const CndImport::Problem &p = m_report.at(i);
        m_gdReport->setItem(i, 0, new QTableWidgetItem(QString::number(p.row)));
        m_gdReport->setItem(i, 1, new QTableWidgetItem(p.column.isEmpty() ? QString() : check.caption(p.column)));
        m_gdReport->setItem(i, 2, new QTableWidgetItem(p.message));
    }
}

bool TfrmImport::SaveReport(const QString &path)
{
    // The rows with problems as they stand in the file, with a column of
    // messages, so that they can be corrected and imported again.
    QHash<qint64, QStringList> messages;
    // A row with several problems gets them joined by "; " in one cell.
    for (const CndImport::Problem &p : std::as_const(m_report))
        messages[p.row].append(p.message);
    QString error;
    const std::unique_ptr<CndImport::TableReader> reader = CndImport::openTable(m_path, readOptions(), error);
    // Returns false with no message when the file cannot be reopened.
    if (!reader)
        return false;
    TOLEExcel excel(nullptr);
    try {
        excel.ConnectApplication(true);
        excel.NewWorkbook();
        excel.SetSheetName(QStringLiteral("CNDI02"));
        int line = 1;
        CndImport::Row row;
        bool header = true;
        while (reader->next(row)) {
            // The first row read is the header and is always written; after it, only rows with
            // problems are written, matched by the reader's row number.
            if (!header && !messages.contains(reader->rowNumber()))
                continue;
            int column = 1;
            for (const CndImport::Cell &cell : std::as_const(row))
                excel.WriteTextCell(line, column++, true, cell.text);
            // The message column comes after the wider of the row and the header: with 5 headers
            // and a row of 3 cells, it is column 6.
            excel.WriteTextCell(line, int(qMax<qsizetype>(row.size(), m_headers.size())) + 1, true,
                header ? text("sProblem", QStringLiteral("问题"))
                       : messages.value(reader->rowNumber()).join(QStringLiteral("; ")));
            header = false;
            ++line;
        }
        excel.SaveWorkbookAs(path);
        excel.ConnectApplication(false);
    } catch (const std::exception &e) {
        m_lblSummary->setText(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}
