/*
 * Builds the import dialog's controls in a grid of six rows (the file row; a splitter holding the
 * preview, mapping and report tables; the existing-row choice; progress and summary; buttons) and
 * connects them to the dialog's methods. buildWindow calls the builders before connectWindow and
 * the tooltips, which need every member pointer those builders set. Opening a file, changing the
 * encoding or sheet, and pressing Check with a new path all go through OpenFile, while a change of
 * the existing-row choice clears the check.
 */
#include "candidate/ImportCF.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTableWidget>

// The import window's layout and its wiring.

void TfrmImport::buildWindow()
{
    // These fixed Chinese texts are defaults; the constructor applies the owner's language package
    // after buildWindow.
    setWindowTitle(QStringLiteral("导入资料"));
    auto *grid = new QGridLayout(this);
    QPushButton *btnBrowse = buildFileRow(grid);
    buildTables(grid);
    buildProgress(grid);
    QPushButton *btnClose = buildButtons(grid);
    m_edFile->setToolTip(QStringLiteral("要导入的活页簿 (.xlsx) 或文本文件 (.csv, .txt); 按 Enter 显示前几行"));
    m_cboEncoding->setToolTip(QStringLiteral("文本文件的编码"));
    m_cboSheet->setToolTip(QStringLiteral("要导入的工作表"));
    m_btnCheck->setToolTip(QStringLiteral("读取整个文件并列出每一行的问题; 不保存任何资料"));
    m_btnImport->setToolTip(QStringLiteral("一次保存所有正确的行, 或一行也不保存"));
    m_btnSaveReport->setToolTip(QStringLiteral("将有问题的行与信息存成活页簿以便更正"));

    // Wired after all builders, so every member pointer is set.
    connectWindow(btnBrowse, btnClose);
    // Enter in the file field opens the file; no button of the window takes
    // Enter as well (the dialog would else press its first one, the browse).
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        button->setAutoDefault(false);
    resize(900, 640);
}

QPushButton *TfrmImport::buildFileRow(QGridLayout *grid)
{
    auto *lblFile = new QLabel(QStringLiteral("文件"), this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    m_edFile = new QLineEdit(this);
    m_edFile->setObjectName(QStringLiteral("edFile"));
    auto *btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    m_cboEncoding = new QComboBox(this);
    m_cboEncoding->setObjectName(QStringLiteral("cboEncoding"));
    // Each item's data is the Encoding value that readOptions casts back.
    m_cboEncoding->addItem(QStringLiteral("自动"), int(CndImport::Encoding::Auto));
    m_cboEncoding->addItem(QStringLiteral("UTF-8"), int(CndImport::Encoding::Utf8));
    m_cboEncoding->addItem(QStringLiteral("GB18030"), int(CndImport::Encoding::Gb18030));
    m_cboEncoding->addItem(QStringLiteral("Big5"), int(CndImport::Encoding::Big5));
    m_cboSheet = new QComboBox(this);
    m_cboSheet->setObjectName(QStringLiteral("cboSheet"));
    // OpenFile enables it only when a workbook has more than one sheet.
    m_cboSheet->setEnabled(false);
    grid->addWidget(lblFile, 0, 0);
    grid->addWidget(m_edFile, 0, 1);
    grid->addWidget(btnBrowse, 0, 2);
    grid->addWidget(m_cboEncoding, 0, 3);
    grid->addWidget(m_cboSheet, 0, 4);
    return btnBrowse;
}

void TfrmImport::buildTables(QGridLayout *grid)
{
    auto *splitter = new QSplitter(Qt::Vertical, this);
    // Preview and report are read-only; the mapping grid gets one combo per row from OpenFile.
    m_gdPreview = new QTableWidget(splitter);
    m_gdPreview->setObjectName(QStringLiteral("gdPreview"));
    m_gdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 0 holds the file header, and column 1 the combo that Mapping and SetMapping read.
    m_gdMapping = new QTableWidget(0, 2, splitter);
    m_gdMapping->setObjectName(QStringLiteral("gdMapping"));
    m_gdMapping->setHorizontalHeaderLabels(
        { text("sFileColumn", QStringLiteral("文件的栏")), text("sCandidateColumn", QStringLiteral("人才的栏位")) });
    m_gdMapping->horizontalHeader()->setStretchLastSection(true);
    // Row, column caption and message, filled by showReport.
    m_gdReport = new QTableWidget(0, 3, splitter);
    m_gdReport->setObjectName(QStringLiteral("gdReport"));
    m_gdReport->setHorizontalHeaderLabels({ text("sRow", QStringLiteral("行")), text("sColumn", QStringLiteral("栏位")),
        text("sProblem", QStringLiteral("问题")) });
    m_gdReport->horizontalHeader()->setStretchLastSection(true);
    m_gdReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->addWidget(splitter, 1, 0, 1, 5);
}

void TfrmImport::buildProgress(QGridLayout *grid)
{
    auto *skip = new QRadioButton(QStringLiteral("略过已存在的人才"), this);
    skip->setObjectName(QStringLiteral("rbSkipExisting"));
    // Skipping is the default choice.
    skip->setChecked(true);
    auto *update = new QRadioButton(QStringLiteral("更新已存在的人才"), this);
    update->setObjectName(QStringLiteral("rbUpdateExisting"));
    m_rgExisting = new QButtonGroup(this);
    m_rgExisting->addButton(skip, 0);
    // sendFile takes id 1 as updating existing candidates.
    m_rgExisting->addButton(update, 1);
    grid->addWidget(skip, 2, 0, 1, 2);
    grid->addWidget(update, 2, 2, 1, 3);

    m_pbProgress = new QProgressBar(this);
    m_pbProgress->setObjectName(QStringLiteral("pbProgress"));
    // Matches sendFile, which sets progress times 1000.
    m_pbProgress->setRange(0, 1000);
    m_lblSummary = new QLabel(this);
    m_lblSummary->setObjectName(QStringLiteral("lblSummary"));
    m_lblSummary->setWordWrap(true);
    grid->addWidget(m_pbProgress, 3, 0, 1, 5);
    grid->addWidget(m_lblSummary, 4, 0, 1, 5);
}

QPushButton *TfrmImport::buildButtons(QGridLayout *grid)
{
    // The grid owns this layout once addLayout adds it.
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
    grid->addLayout(buttons, 5, 0, 1, 5);
    // Import and save wait for a successful Check, and cancel waits for a running pass.
    m_btnImport->setEnabled(false);
    m_btnCancel->setEnabled(false);
    m_btnSaveReport->setEnabled(false);
    return btnClose;
}

void TfrmImport::connectWindow(QPushButton *btnBrowse, QPushButton *btnClose)
{
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, windowTitle(), QString(),
            text("sOpenFilter", QStringLiteral("Excel / 文本 (*.xlsx *.csv *.txt *.xls);;*")));
        // A cancelled file dialog returns an empty path and changes nothing.
        if (!path.isEmpty()) {
            m_edFile->setText(path);
            OpenFile(path);
        }
    });
    // The typed path is trimmed, as the Check button trims it when comparing.
    connect(m_edFile, &QLineEdit::returnPressed, this, [this] { OpenFile(m_edFile->text().trimmed()); });
    // activated fires only on a user's choice, so OpenFile's own changes to the combos do not
    // reopen the file.
    connect(m_cboEncoding, &QComboBox::activated, this, [this] {
        if (!m_path.isEmpty())
            OpenFile(m_path);
    });
    connect(m_cboSheet, &QComboBox::activated, this, [this] {
        if (!m_path.isEmpty())
            OpenFile(m_path);
    });
    connect(m_btnCheck, &QPushButton::clicked, this, [this] {
        // A path typed but not yet opened is opened first; if it cannot be read, no check runs.
        if (m_path != m_edFile->text().trimmed() && !OpenFile(m_edFile->text().trimmed()))
            return;
        Check();
    });
    connect(m_btnImport, &QPushButton::clicked, this, [this] { Import(); });
    // What the check left out depends on the choice: another one checks again.
    connect(m_rgExisting, &QButtonGroup::idClicked, this, [this] {
        m_checked = false;
        m_btnImport->setEnabled(false);
    });
    // Only sets the flag; sendFile tests it after each batch.
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { m_cancel = true; });
    connect(m_btnSaveReport, &QPushButton::clicked, this, [this] {
        const QString path
            = QFileDialog::getSaveFileName(this, m_btnSaveReport->text(), QString(), QStringLiteral("Excel (*.xlsx)"));
        if (!path.isEmpty())
            SaveReport(path);
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}
