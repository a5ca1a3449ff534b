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
#include "session/Brokers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>

using CndImport::ImportAction;

namespace {

constexpr int PreviewRows = 20;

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
    , m_columns(CndImport::ColumnSet::candidates())
{
    setObjectName(QStringLiteral("frmImport"));
    const TStewardIniC ini;
    if (!ini.ClientPath().isEmpty())
        m_columns.loadLanguages(QDir(ini.ClientPath()).filePath(QStringLiteral("MultiLanguage")));
    // The export's own headers: the captions the window's columns carry now.
    if (dm && dm->cdsMain()) {
        const QList<tessaro::Field *> fields = dm->cdsMain()->fields();
        for (const tessaro::Field *f : fields) {
            if (!m_columns.find(f->fieldName()) && f->fieldName().startsWith(QLatin1String("UDF")) && f->isVisible())
                m_columns.addUserColumn(f->fieldName(), { f->displayLabel() });
            m_columns.addCaption(f->fieldName(), f->displayLabel());
        }
    }
    buildWindow();
}

TfrmImport::~TfrmImport() = default;

void TfrmImport::buildWindow()
{
    setWindowTitle(QStringLiteral("导入资料"));
    auto *grid = new QGridLayout(this);
    auto *lblFile = new QLabel(QStringLiteral("文件"), this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    m_edFile = new QLineEdit(this);
    m_edFile->setObjectName(QStringLiteral("edFile"));
    auto *btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    m_cboEncoding = new QComboBox(this);
    m_cboEncoding->setObjectName(QStringLiteral("cboEncoding"));
    m_cboEncoding->addItem(QStringLiteral("自动"), int(CndImport::Encoding::Auto));
    m_cboEncoding->addItem(QStringLiteral("UTF-8"), int(CndImport::Encoding::Utf8));
    m_cboEncoding->addItem(QStringLiteral("GB18030"), int(CndImport::Encoding::Gb18030));
    m_cboEncoding->addItem(QStringLiteral("Big5"), int(CndImport::Encoding::Big5));
    grid->addWidget(lblFile, 0, 0);
    grid->addWidget(m_edFile, 0, 1);
    grid->addWidget(btnBrowse, 0, 2);
    grid->addWidget(m_cboEncoding, 0, 3);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    m_gdPreview = new QTableWidget(splitter);
    m_gdPreview->setObjectName(QStringLiteral("gdPreview"));
    m_gdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_gdMapping = new QTableWidget(0, 2, splitter);
    m_gdMapping->setObjectName(QStringLiteral("gdMapping"));
    m_gdMapping->setHorizontalHeaderLabels({ QStringLiteral("文件的栏"), QStringLiteral("人才的栏位") });
    m_gdMapping->horizontalHeader()->setStretchLastSection(true);
    m_gdReport = new QTableWidget(0, 3, splitter);
    m_gdReport->setObjectName(QStringLiteral("gdReport"));
    m_gdReport->setHorizontalHeaderLabels({ QStringLiteral("行"), QStringLiteral("栏位"), QStringLiteral("问题") });
    m_gdReport->horizontalHeader()->setStretchLastSection(true);
    m_gdReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->addWidget(splitter, 1, 0, 1, 4);

    auto *skip = new QRadioButton(QStringLiteral("略过已存在的人才"), this);
    skip->setObjectName(QStringLiteral("rbSkipExisting"));
    skip->setChecked(true);
    auto *update = new QRadioButton(QStringLiteral("更新已存在的人才"), this);
    update->setObjectName(QStringLiteral("rbUpdateExisting"));
    m_rgExisting = new QButtonGroup(this);
    m_rgExisting->addButton(skip, 0);
    m_rgExisting->addButton(update, 1);
    grid->addWidget(skip, 2, 0, 1, 2);
    grid->addWidget(update, 2, 2, 1, 2);

    m_pbProgress = new QProgressBar(this);
    m_pbProgress->setObjectName(QStringLiteral("pbProgress"));
    m_pbProgress->setRange(0, 1000);
    m_lblSummary = new QLabel(this);
    m_lblSummary->setObjectName(QStringLiteral("lblSummary"));
    m_lblSummary->setWordWrap(true);
    grid->addWidget(m_pbProgress, 3, 0, 1, 4);
    grid->addWidget(m_lblSummary, 4, 0, 1, 4);

    auto *buttons = new QHBoxLayout;
    m_btnCheck = new QPushButton(QStringLiteral("检查(&C)"), this);
    m_btnCheck->setObjectName(QStringLiteral("btnCheck"));
    m_btnImport = new QPushButton(QStringLiteral("导入(&I)"), this);
    m_btnImport->setObjectName(QStringLiteral("btnImport"));
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnSaveReport = new QPushButton(QStringLiteral("保存检查结果"), this);
    m_btnSaveReport->setObjectName(QStringLiteral("btnSaveReport"));
    auto *btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton *b : { m_btnCheck, m_btnImport, m_btnCancel, m_btnSaveReport, btnClose })
        buttons->addWidget(b);
    grid->addLayout(buttons, 5, 0, 1, 4);
    m_btnImport->setEnabled(false);
    m_btnCancel->setEnabled(false);
    m_btnSaveReport->setEnabled(false);

    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("导入资料"), QString(), QStringLiteral("Excel / 文本 (*.xlsx *.csv *.txt *.xls);;*"));
        if (!path.isEmpty()) {
            m_edFile->setText(path);
            OpenFile(path);
        }
    });
    connect(m_edFile, &QLineEdit::returnPressed, this, [this] { OpenFile(m_edFile->text().trimmed()); });
    connect(m_cboEncoding, &QComboBox::activated, this, [this] {
        if (!m_path.isEmpty())
            OpenFile(m_path);
    });
    connect(m_btnCheck, &QPushButton::clicked, this, [this] {
        if (m_path != m_edFile->text().trimmed() && !OpenFile(m_edFile->text().trimmed()))
            return;
        Check();
    });
    connect(m_btnImport, &QPushButton::clicked, this, [this] { Import(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { m_cancel = true; });
    connect(m_btnSaveReport, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("保存检查结果"), QString(), QStringLiteral("Excel (*.xlsx)"));
        if (!path.isEmpty())
            SaveReport(path);
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(900, 640);
}

CndImport::ReadOptions TfrmImport::readOptions() const
{
    CndImport::ReadOptions options;
    options.encoding = CndImport::Encoding(m_cboEncoding->currentData().toInt());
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
        settings.moneyDigits = currency.isEmpty() ? -1 : m_dm->CurrencyDigits(currency, TdmBase::cdtMoney);
        bool ok = false;
        const int codePage = m_dm->Converter() ? m_dm->Converter()->DataCodePage().toInt(&ok) : 0;
        settings.codePage = ok && codePage > 0 ? codePage : tessaro::CodePage::system();
    }
    return CndImport::RowChecker(m_columns, settings);
}

QString TfrmImport::mappingFile() const
{
    return m_dm ? QDir(m_dm->ExportFolder()).filePath(QStringLiteral("CNDI02_import.map")) : QString();
}

bool TfrmImport::OpenFile(const QString &path)
{
    m_path = path;
    m_edFile->setText(path);
    m_checked.reset();
    m_rows = {};
    m_report.clear();
    showReport();
    m_btnImport->setEnabled(false);
    m_gdPreview->clear();
    m_gdPreview->setRowCount(0);
    m_gdMapping->setRowCount(0);
    QString error;
    const std::unique_ptr<CndImport::TableReader> reader = CndImport::openTable(path, readOptions(), error);
    if (!reader) {
        m_lblSummary->setText(error);
        return false;
    }
    const QList<CndImport::Row> rows = CndImport::previewRows(*reader, PreviewRows + 1);
    if (rows.isEmpty()) {
        m_lblSummary->setText(reader->error().isEmpty() ? QStringLiteral("文件是空的") : reader->error());
        return false;
    }
    m_headers = CndImport::headerTexts(rows.constFirst());
    QStringList mapping = CndImport::mapHeaders(m_columns, m_headers);
    QFile kept(mappingFile());
    if (kept.open(QIODevice::ReadOnly))
        mapping = CndImport::applyMappingText(m_headers, mapping, QString::fromUtf8(kept.readAll()), m_columns);

    m_gdPreview->setColumnCount(int(m_headers.size()));
    m_gdPreview->setHorizontalHeaderLabels(m_headers);
    m_gdPreview->setRowCount(int(rows.size()) - 1);
    for (int r = 1; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size() && c < m_headers.size(); ++c)
            m_gdPreview->setItem(r - 1, c, new QTableWidgetItem(rows.at(r).at(c).text));
    }
    const CndImport::RowChecker check = checker();
    m_gdMapping->setRowCount(int(m_headers.size()));
    for (int i = 0; i < m_headers.size(); ++i) {
        m_gdMapping->setItem(i, 0, new QTableWidgetItem(m_headers.at(i)));
        auto *combo = new QComboBox(m_gdMapping);
        combo->setObjectName(QStringLiteral("cboMap%1").arg(i));
        combo->addItem(QStringLiteral("(不导入)"), QString());
        for (const CndImport::ColumnSpec &c : m_columns.columns())
            combo->addItem(check.caption(c.name) + QStringLiteral(" (") + c.name + QLatin1Char(')'), c.name);
        combo->setCurrentIndex(qMax(0, combo->findData(mapping.value(i))));
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            m_checked.reset();
            m_btnImport->setEnabled(false);
        });
        m_gdMapping->setCellWidget(i, 1, combo);
    }
    QStringList what {
        QStringLiteral("%1 栏, 编码 %2").arg(m_headers.size()).arg(CndImport::encodingName(reader->encoding()))
    };
    if (!reader->sheets().isEmpty())
        what = QStringList { QStringLiteral("工作表 %1").arg(reader->sheets().constFirst()) };
    m_lblSummary->setText(what.join(QStringLiteral(", ")));
    return true;
}

QStringList TfrmImport::Mapping() const
{
    QStringList mapping;
    for (int i = 0; i < m_gdMapping->rowCount(); ++i) {
        const auto *combo = qobject_cast<QComboBox *>(m_gdMapping->cellWidget(i, 1));
        mapping.append(combo ? combo->currentData().toString() : QString());
    }
    return mapping;
}

void TfrmImport::SetMapping(int fileColumn, const QString &candidateColumn)
{
    if (auto *combo = qobject_cast<QComboBox *>(m_gdMapping->cellWidget(fileColumn, 1)))
        combo->setCurrentIndex(qMax(0, combo->findData(candidateColumn)));
}

void TfrmImport::setBusy(bool busy)
{
    m_btnCheck->setEnabled(!busy);
    m_btnImport->setEnabled(!busy && m_checked && !m_rows.rows.isEmpty());
    m_btnCancel->setEnabled(busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

std::optional<CndImport::ImportOutcome> TfrmImport::callServer(bool store)
{
    const tessaro::AutomationRef server = m_dm ? m_dm->AppServer().objectOrNull() : tessaro::AutomationRef();
    if (!server) {
        m_lblSummary->setText(QStringLiteral("没有连接到应用服务器"));
        return std::nullopt;
    }
    const QStringList columns = CndImport::mappedColumns(Mapping());
    QStringList sent = columns;
    QList<CndImport::CandidateRow> rows = m_rows.rows;
    // An update is refused when the candidate changed since this check.
    if (store && m_checked) {
        sent.append(QStringLiteral("FLAG"));
        for (qsizetype i = 0; i < rows.size() && i < m_checked->rows.size(); ++i) {
            if (m_checked->rows.at(i).action == ImportAction::Update)
                rows[i].values.insert(QStringLiteral("FLAG"), QString::number(m_checked->rows.at(i).version, 'g', 17));
        }
    }
    tessaro::VariantList names;
    for (const QString &c : sent)
        names.append(tessaro::Variant(c));
    CndImport::ImportOptions options;
    options.store = store;
    options.updateExisting = m_rgExisting->checkedId() == 1;
    options.skipRefused = true;
    options.codePage = checker().settings().codePage;
    try {
        return CndImport::outcomeOf(server->call(QStringLiteral("ImportCandidates"), tessaro::Variant::fromList(names),
            CndImport::rowsVariant(sent, rows), CndImport::optionsVariant(options)));
    } catch (const std::exception &e) {
        m_lblSummary->setText(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

bool TfrmImport::Check()
{
    m_checked.reset();
    m_report.clear();
    QString error;
    const std::unique_ptr<CndImport::TableReader> reader = CndImport::openTable(m_path, readOptions(), error);
    if (!reader) {
        m_lblSummary->setText(error);
        return false;
    }
    const QStringList mapping = Mapping();
    m_cancel = false;
    setBusy(true);
    const CndImport::RowChecker check = checker();
    m_rows = CndImport::readFile(
        *reader, check, [&mapping](const QStringList &) { return mapping; },
        [this](double part) {
            m_pbProgress->setValue(int(part * 1000));
            QApplication::processEvents();
            return !m_cancel;
        });
    m_pbProgress->setValue(1000);
    std::optional<CndImport::ImportOutcome> outcome;
    if (m_rows.cancelled) {
        m_lblSummary->setText(QStringLiteral("检查已取消"));
    } else if (!m_rows.error.isEmpty()) {
        m_lblSummary->setText(m_rows.error);
    } else {
        outcome = callServer(false);
    }
    if (!outcome) {
        m_rows = {};
        setBusy(false);
        return false;
    }
    m_checked = outcome;
    // Rows the server refused are not sent again.
    QList<CndImport::CandidateRow> good;
    CndImport::ImportOutcome kept = *outcome;
    kept.rows.clear();
    for (qsizetype i = 0; i < m_rows.rows.size() && i < outcome->rows.size(); ++i) {
        if (outcome->rows.at(i).action == ImportAction::Refused || outcome->rows.at(i).action == ImportAction::Skip)
            continue;
        good.append(m_rows.rows.at(i));
        kept.rows.append(outcome->rows.at(i));
    }
    m_report = CndImport::reportOf(m_rows.refused, *outcome);
    m_rows.rows = good;
    m_checked = kept;
    // The matching is kept for the next import of this user.
    if (const QString file = mappingFile(); !file.isEmpty()) {
        QSaveFile save(file);
        if (save.open(QIODevice::WriteOnly)) {
            save.write(CndImport::mappingText(m_headers, mapping).toUtf8());
            save.commit();
        }
    }
    showReport();
    m_lblSummary->setText(Summary());
    setBusy(false);
    m_btnSaveReport->setEnabled(!m_report.isEmpty());
    return true;
}

QString TfrmImport::Summary() const
{
    if (!m_checked)
        return m_lblSummary->text();
    int added = 0, updated = 0;
    for (const CndImport::RowResult &r : m_checked->rows) {
        added += r.action == ImportAction::New;
        updated += r.action == ImportAction::Update;
    }
    const int refused = int(m_rows.refused.size()) + m_checked->refused;
    if (m_checked->committed)
        return QStringLiteral("已导入: 新增 %1 笔, 更新 %2 笔; 略过 %3 笔, 有问题 %4 笔")
            .arg(m_checked->added)
            .arg(m_checked->updated)
            .arg(m_checked->skipped)
            .arg(refused);
    return QStringLiteral("检查完成: 可新增 %1 笔, 可更新 %2 笔; 略过 %3 笔, 有问题 %4 笔")
        .arg(added)
        .arg(updated)
        .arg(m_checked->skipped)
        .arg(refused);
}

bool TfrmImport::Import()
{
    if (!m_checked || m_rows.rows.isEmpty())
        return false;
    setBusy(true);
    const std::optional<CndImport::ImportOutcome> outcome = callServer(true);
    setBusy(false);
    if (!outcome)
        return false;
    if (!outcome->committed) {
        m_report = CndImport::reportOf({}, *outcome);
        showReport();
        m_lblSummary->setText(QStringLiteral("没有导入任何资料: %1").arg(outcome->failure));
        return false;
    }
    const int refusedAtCheck = m_checked->refused;
    m_checked = outcome;
    m_checked->refused += refusedAtCheck;
    m_lblSummary->setText(Summary());
    m_rows.rows.clear();
    m_btnImport->setEnabled(false);
    return true;
}

void TfrmImport::showReport()
{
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
    for (const CndImport::Problem &p : std::as_const(m_report))
        messages[p.row].append(p.message);
    QString error;
    const std::unique_ptr<CndImport::TableReader> reader = CndImport::openTable(m_path, readOptions(), error);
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
            if (!header && !messages.contains(reader->rowNumber()))
                continue;
            int column = 1;
            for (const CndImport::Cell &cell : std::as_const(row))
                excel.WriteTextCell(line, column++, true, cell.text);
            excel.WriteTextCell(line, int(qMax<qsizetype>(row.size(), m_headers.size())) + 1, true,
                header ? QStringLiteral("问题") : messages.value(reader->rowNumber()).join(QStringLiteral("; ")));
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
