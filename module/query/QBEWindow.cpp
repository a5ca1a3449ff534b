// TQBEForm: the window, its pages and its texts.
#include "query/QBEForm.h"

#include "controls/ControlTypes.h"
#include "core/Dialogs.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/FieldTexts.h"
#include "datamodules/VoredirCD.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "localisation/ScreenText.h"
#include "session/Brokers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using tessaro::ClientDataSet;

namespace {

// Fallback texts for MessageLine, indexed 0 to 11; a non-empty line from the language package
// replaces the entry at the same index.
const char *const DefaultMessageLines[12] = {
    "请输入条件值!",
    "保存查询条件失败!",
    "方案名",
    "建立日期",
    "开启查询条件失败!",
    "确定要删除此查询条件吗? ",
    "日期格式不正确!",
    "年月格式不正确!",
    "方案名不可空白!",
    "方案名不可超过20个字符!",
    "方案名已存在!",
    "方案名更改失败!",
};

} // namespace

// The pickers of the advanced or the body page.
struct TQBEForm::Side {
    QComboBox *field;
    QComboBox *op;
    QComboBox *value;
    QCheckBox *check;
    QRadioButton *orButton;
    QPlainTextEdit *memo;
    const QStringList *names;
    ClientDataSet *dataSet;
};

TQBEForm::TQBEForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QBEForm"));
    setWindowTitle(QStringLiteral("设置查询条件"));
    // The built-in operator table is in place before any page is built; translateOnce may later
    // replace it with a translated or converted one.
    m_operators = QBEText::DefaultOperators();
    buildWindow();
}

TQBEForm::~TQBEForm() = default;

void TQBEForm::SetEnvironment(const Environment &environment)
{
    m_env = environment;
}

void TQBEForm::buildWindow()
{
    auto *outer = new QHBoxLayout(this);
    // The saved-condition panel is built first; its list's parent widget takes stretch 1 on the
    // left against 3 for the right column.
    buildSavedPanel();
    outer->addWidget(lstCondition->parentWidget(), 1);

    auto *right = new QVBoxLayout;
    outer->addLayout(right, 3);
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *top = new QHBoxLayout(Panel2);
    top->setContentsMargins(0, 0, 0, 0);
    auto *limitLabel = new QLabel(QStringLiteral("总信息笔数限制"), Panel2);
    limitLabel->setObjectName(QStringLiteral("lblTopRow"));
    cbTopRow = new QComboBox(Panel2);
    cbTopRow->setObjectName(QStringLiteral("cbTopRow"));
    cbTopRow->setEditable(true);
    cbTopRow->addItems({ QStringLiteral("500"), QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("200"),
        QStringLiteral("1000"), QStringLiteral("1500") });
    cbTopRow->setCurrentIndex(0);
    cbTopRow->setToolTip(QStringLiteral("查询返回的最多笔数, 0 为不限"));
    // Only digits can be typed into the editable combo; the first item, 500, is preselected.
    cbTopRow->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), cbTopRow));
    limitLabel->setBuddy(cbTopRow);
    chkBody = new QCheckBox(QStringLiteral("含单身筛选条件"), Panel2);
    chkBody->setObjectName(QStringLiteral("chkBody"));
    // Hidden here; showEvent resets the body option only while the box is not hidden.
    chkBody->setVisible(false);
    top->addWidget(limitLabel);
    top->addWidget(cbTopRow);
    top->addStretch(1);
    top->addWidget(chkBody);
    right->addWidget(Panel2);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    right->addWidget(PageControl1, 1);
    buildGridPage();
    buildAdvancedPage();
    buildBodyPage();
    // The body page, index 2, stays hidden until SetBodyOption turns it on.
    PageControl1->setTabVisible(2, false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BBOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    BBOK->setObjectName(QStringLiteral("BBOK"));
    BBCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    BBCancel->setObjectName(QStringLiteral("BBCancel"));
    // With auto-default off, neither button becomes default merely by taking focus; pageChanged
    // decides when Enter presses OK.
    BBOK->setAutoDefault(false);
    BBCancel->setAutoDefault(false);
    buttons->addWidget(BBOK);
    buttons->addWidget(BBCancel);
    right->addLayout(buttons);

    // Moving focus to OK takes it away from an open cell editor so the grid can end the edit.
    connect(BBOK, &QPushButton::clicked, this, [this] {
        // A refused grid edit keeps the dialog open.
        if (gridEditing())
            BBOK->setFocus();
        // Asked again because ending the edit on the focus change may have been refused.
        if (gridEditing())
            return;
        accept();
    });
    connect(BBCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(chkBody, &QCheckBox::toggled, this, [this](bool on) { SetBodyOption(on); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) { pageChanged(index); });
    // currentChanged was connected after the tabs were added, so this call sets the first page's
    // default-button state.
    pageChanged(0);
    setMinimumSize(760, 480);
}

void TQBEForm::buildAdvancedPage()
{
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("高级设置"));
    auto *layout = new QVBoxLayout(TabSheet2);
    auto *pickers = new QHBoxLayout;
    cboField = new QComboBox(TabSheet2);
    cboField->setObjectName(QStringLiteral("cboField"));
    CbOperator = new QComboBox(TabSheet2);
    CbOperator->setObjectName(QStringLiteral("CbOperator"));
    // The nine names keep the table order, so the combo index lines up with AdvancedCondition's
    // operatorIndex.
    CbOperator->addItems(QBEText::AdvancedOperatorNames());
    cboValue = new QComboBox(TabSheet2);
    cboValue->setObjectName(QStringLiteral("cboValue"));
    cboValue->setEditable(true);
    ckbValue = new QCheckBox(TabSheet2);
    ckbValue->setObjectName(QStringLiteral("ckbValue"));
    ckbValue->setVisible(false);
    pickers->addWidget(cboField, 3);
    pickers->addWidget(CbOperator, 1);
    pickers->addWidget(cboValue, 2);
    pickers->addWidget(ckbValue);
    layout->addLayout(pickers);
    auto *row = new QHBoxLayout;
    rgLogic = new QGroupBox(QStringLiteral("条件关系"), TabSheet2);
    rgLogic->setObjectName(QStringLiteral("rgLogic"));
    auto *logic = new QHBoxLayout(rgLogic);
    rbAnd = new QRadioButton(QStringLiteral("AND"), rgLogic);
    rbAnd->setObjectName(QStringLiteral("rbAnd"));
    rbOr = new QRadioButton(QStringLiteral("OR"), rgLogic);
    rbOr->setObjectName(QStringLiteral("rbOr"));
    rbAnd->setChecked(true);
    logic->addWidget(rbAnd);
    logic->addWidget(rbOr);
    // Enabled only while Memo1 holds text, as the textChanged handler below keeps it; the first
    // term of a memo needs no logic word.
    rgLogic->setEnabled(false);
    BbAssign = new QPushButton(QStringLiteral("添加(&A)"), TabSheet2);
    BbAssign->setObjectName(QStringLiteral("BbAssign"));
    BBClear = new QPushButton(QStringLiteral("清除(&L)"), TabSheet2);
    BBClear->setObjectName(QStringLiteral("BBClear"));
    row->addWidget(rgLogic);
    row->addStretch(1);
    row->addWidget(BbAssign);
    row->addWidget(BBClear);
    layout->addLayout(row);
    Memo1 = new QPlainTextEdit(TabSheet2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(Memo1, 2);

    buildSortPicker(layout);

    // The flag tells prepareValueEditor which page's pickers to rebuild: false here, true on the
    // body page.
    connect(cboField, &QComboBox::currentIndexChanged, this, [this] { prepareValueEditor(false); });
    connect(BbAssign, &QPushButton::clicked, this, [this] { AddTerm(false); });
    connect(BBClear, &QPushButton::clicked, this, [this] {
        Memo1->clear();
        rgLogic->setEnabled(false);
    });
    connect(Memo1, &QPlainTextEdit::textChanged, this,
        [this] { rgLogic->setEnabled(!Memo1->toPlainText().trimmed().isEmpty()); });
}

// The fields to sort by: all of them on the left, the chosen on the right.
void TQBEForm::buildSortPicker(QVBoxLayout *layout)
{
    auto *sortLabel = new QLabel(QStringLiteral("设置排序字段"), TabSheet2);
    sortLabel->setObjectName(QStringLiteral("lblSort"));
    layout->addWidget(sortLabel);
    auto *sort = new QHBoxLayout;
    ListBox1 = new QListWidget(TabSheet2);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // Several fields can be selected on the left and moved at once, while the right list can be
    // reordered by dragging.
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox2 = new QListWidget(TabSheet2);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    ListBox2->setDragDropMode(QAbstractItemView::InternalMove);
    ListBox2->setDefaultDropAction(Qt::MoveAction);
    auto *arrows = new QVBoxLayout;
    SpeedButton1 = new QToolButton(TabSheet2);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral(">"));
    SpeedButton2 = new QToolButton(TabSheet2);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setText(QStringLiteral("<"));
    SpeedButton1->setToolTip(QStringLiteral("加入所选字段"));
    SpeedButton2->setToolTip(QStringLiteral("移除所选字段"));
    arrows->addStretch(1);
    arrows->addWidget(SpeedButton1);
    arrows->addWidget(SpeedButton2);
    arrows->addStretch(1);
    sort->addWidget(ListBox1, 1);
    sort->addLayout(arrows);
    sort->addWidget(ListBox2, 1);
    layout->addLayout(sort, 2);
    // Button and double click share one slot in each direction.
    connect(SpeedButton1, &QToolButton::clicked, this, &TQBEForm::AddSortFields);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TQBEForm::AddSortFields);
    connect(SpeedButton2, &QToolButton::clicked, this, &TQBEForm::RemoveSortField);
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, &TQBEForm::RemoveSortField);
}

void TQBEForm::buildBodyPage()
{
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("单身设置"));
    auto *layout = new QVBoxLayout(TabSheet3);
    auto *pickers = new QHBoxLayout;
    cboField2 = new QComboBox(TabSheet3);
    cboField2->setObjectName(QStringLiteral("cboField2"));
    CbOperator2 = new QComboBox(TabSheet3);
    CbOperator2->setObjectName(QStringLiteral("CbOperator2"));
    // Same nine names as the advanced page, so both combos share the operatorIndex mapping.
    CbOperator2->addItems(QBEText::AdvancedOperatorNames());
    cboValue2 = new QComboBox(TabSheet3);
    cboValue2->setObjectName(QStringLiteral("cboValue2"));
    cboValue2->setEditable(true);
    ckbValue2 = new QCheckBox(TabSheet3);
    ckbValue2->setObjectName(QStringLiteral("ckbValue2"));
    ckbValue2->setVisible(false);
    pickers->addWidget(cboField2, 3);
    pickers->addWidget(CbOperator2, 1);
    pickers->addWidget(cboValue2, 2);
    pickers->addWidget(ckbValue2);
    layout->addLayout(pickers);
    auto *row = new QHBoxLayout;
    rgLogic2 = new QGroupBox(QStringLiteral("条件关系"), TabSheet3);
    rgLogic2->setObjectName(QStringLiteral("rgLogic2"));
    auto *logic = new QHBoxLayout(rgLogic2);
    rbAnd2 = new QRadioButton(QStringLiteral("AND"), rgLogic2);
    rbAnd2->setObjectName(QStringLiteral("rbAnd2"));
    rbOr2 = new QRadioButton(QStringLiteral("OR"), rgLogic2);
    rbOr2->setObjectName(QStringLiteral("rbOr2"));
    rbAnd2->setChecked(true);
    logic->addWidget(rbAnd2);
    logic->addWidget(rbOr2);
    rgLogic2->setEnabled(false);
    BbAssign2 = new QPushButton(QStringLiteral("添加(&A)"), TabSheet3);
    BbAssign2->setObjectName(QStringLiteral("BbAssign2"));
    BBClear2 = new QPushButton(QStringLiteral("清除(&L)"), TabSheet3);
    BBClear2->setObjectName(QStringLiteral("BBClear2"));
    row->addWidget(rgLogic2);
    row->addStretch(1);
    row->addWidget(BbAssign2);
    row->addWidget(BBClear2);
    layout->addLayout(row);
    Memo2 = new QPlainTextEdit(TabSheet3);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    layout->addWidget(Memo2, 1);

    connect(cboField2, &QComboBox::currentIndexChanged, this, [this] { prepareValueEditor(true); });
    connect(BbAssign2, &QPushButton::clicked, this, [this] { AddTerm(true); });
    connect(BBClear2, &QPushButton::clicked, this, [this] {
        Memo2->clear();
        rgLogic2->setEnabled(false);
    });
    connect(Memo2, &QPlainTextEdit::textChanged, this,
        [this] { rgLogic2->setEnabled(!Memo2->toPlainText().trimmed().isEmpty()); });
}

int TQBEForm::activePage() const
{
    // The tab index doubles as page number: 0 grid, 1 advanced, 2 body, the order the pages are
    // added in.
    return PageControl1->currentIndex();
}

void TQBEForm::pageChanged(int index)
{
    // Enter on the grid page belongs to the grid.
    BBOK->setDefault(index == 1 || index == 2);
}

void TQBEForm::SetBodyOption(bool on)
{
    // With a state that differs from the box, only the box is set; toggled then calls back with
    // matching state, so the tab switching below runs once.
    if (chkBody->isChecked() != on) {
        chkBody->setChecked(on); // comes back here through toggled
        return;
    }
    // Turning on shows and selects the body page; turning off hides it and falls back to the
    // advanced page.
    PageControl1->setTabVisible(2, on);
    PageControl1->setCurrentIndex(on ? 2 : 1);
}

void TQBEForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events from the window system, such as restoring a minimised window, leave the pages as
    // they are.
    if (event->spontaneous())
        return;
    if (m_firstShow) {
        m_firstShow = false;
        // Only the first showing selects the grid page; later showings keep the page the user
        // left.
        PageControl1->setCurrentIndex(0);
    }
    // A body condition has to be switched on again at every showing.
    if (!chkBody->isHidden()) {
        const bool wasBody = PageControl1->currentIndex() == 2;
        // Signals are blocked so SetBodyOption does not run; the tab is hidden here by hand, and a
        // body page in view falls back to the advanced page.
        const QSignalBlocker block(chkBody);
        chkBody->setChecked(false);
        PageControl1->setTabVisible(2, false);
        if (wasBody)
            PageControl1->setCurrentIndex(1);
    }
    // The highlighted cell takes what the user types at once.
    if (PageControl1->currentWidget() == TabSheet1)
        sg1->setFocus(Qt::OtherFocusReason);
}

// ---- texts

QString TQBEForm::screen(const QString &text) const
{
    return ScreenText(m_env.converter, text);
}

QString TQBEForm::fromScreen(const QString &text) const
{
    // Without a converter, fromScreen and toData return the text unchanged.
    return m_env.converter ? m_env.converter->FromScreenText(text) : text;
}

QString TQBEForm::toData(const QString &text) const
{
    return m_env.converter ? m_env.converter->ScreenToDataText(text) : text;
}

QString TQBEForm::dataToScreen(const QString &text) const
{
    return DataScreenText(m_env.converter, text);
}

QString TQBEForm::MessageLine(int line) const
{
    // Only indexes 0 to 11 exist; any other gives an empty string.
    if (line < 0 || line >= 12)
        return {};
    // m_messageLines may be shorter than twelve or hold empty lines; either case falls back to the
    // built-in text shown through the converter.
    if (line < m_messageLines.size() && !m_messageLines.at(line).isEmpty())
        return m_messageLines.at(line);
    return screen(QString::fromUtf8(DefaultMessageLines[line]));
}

int TQBEForm::LabelWidth() const
{
    // Without a converter code page 936 is assumed; 936 and 950 give 14, every other page 22.
    const QString page = m_env.converter ? m_env.converter->DisplayCodePage() : QStringLiteral("936");
    return page == QLatin1String("936") || page == QLatin1String("950") ? 14 : 22;
}

void TQBEForm::showError(const QString &text) const
{
    if (m_env.converter) {
        m_env.converter->MessageBox(text, tessaro::DialogKind::Error, { tessaro::DialogButton::Ok });
        return;
    }
    tessaro::MessageDialogRequest request;
    request.kind = tessaro::DialogKind::Error;
    request.caption = windowTitle();
    request.text = text;
    // The dialog request takes a non-const parent, so this const method casts its constness away.
    request.parent = const_cast<TQBEForm *>(this);
    tessaro::Dialogs::showMessage(request);
}

bool TQBEForm::confirm(const QString &text) const
{
    const QList<tessaro::DialogButton> buttons { tessaro::DialogButton::Yes, tessaro::DialogButton::No };
    // Only a Yes answer counts; any other result is false.
    if (m_env.converter)
        return m_env.converter->MessageBox(text, tessaro::DialogKind::Confirmation, buttons) == tessaro::mrYes;
    tessaro::MessageDialogRequest request;
    request.kind = tessaro::DialogKind::Confirmation;
    request.caption = windowTitle();
    request.text = text;
    request.buttons = buttons;
    request.parent = const_cast<TQBEForm *>(this);
    return tessaro::Dialogs::showMessage(request) == tessaro::mrYes;
}

void TQBEForm::translateOnce()
{
    // The whole translation runs once per form; later calls return at once.
    if (m_translated)
        return;
    if (m_env.converter)
        m_env.converter->ConvertForm(this);
    const QString folder = LanguageFolder(TCodeConverter::dtClient);
    // The language package is applied only when its file exists in the client language folder.
    if (!folder.isEmpty() && QFile::exists(folder + QStringLiteral("TQBEForm.Lng"))) {
        TKlLangController controller;
        controller.SetLangPackageName(QStringLiteral("TQBEForm"));
        controller.SetActive(true);
        controller.Apply(this);
    }
    const auto keyed = [](const char *key, const QString &fallback) {
        return ReadLangText(TCodeConverter::dtClient, QStringLiteral("TQBEForm"), QLatin1String(key), fallback);
    };
    // C_Operators holds one name-TAB-operator entry per line, blank lines dropped. Without it the
    // defaults pass through the converter as one newline-joined text and are split again, keeping
    // their order.
    const QStringList operators
        = keyed("C_Operators", QString()).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (!operators.isEmpty())
        m_operators = operators;
    else
        m_operators = m_env.converter
            ? m_env.converter->ToScreen(tessaro::Variant(QBEText::DefaultOperators().join(QLatin1Char('\n'))))
                  .toString()
                  .split(QLatin1Char('\n'))
            : QBEText::DefaultOperators();
    // Split at every line break without skipping empties, so line i stays at index i for
    // MessageLine.
    m_messageLines = keyed("moMsgLngLines", QString()).split(QRegularExpression(QStringLiteral("\r?\n")));
    // Each header reads its key or falls back to the converted built-in title; the fourth column
    // gets no title.
    const QStringList headers
        = { keyed("Cells00", screen(QStringLiteral("查询字段"))), keyed("Cells10", screen(QStringLiteral("操作符"))),
              keyed("Cells20", screen(QStringLiteral("条件"))), QString() };
    sg1->setHorizontalHeaderLabels(headers);
    lstCondition->setHeaderLabels({ MessageLine(2), MessageLine(3) });
    m_translated = true;
}

// ---- initialisation
