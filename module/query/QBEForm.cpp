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
using tessaro::Field;
using tessaro::FieldType;

namespace {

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

const char *const AttachSelectList = "ORVMA.MA002 UserName, ADM.MB002 ProgName, ORV.MB002 CompanyName, DMS.Status, "
                                     "DMS.DocName, DMS.DocType, DMS.Description";

bool isAttach(const QString &table)
{
    return table.compare(QLatin1String("ATTACH"), Qt::CaseInsensitive) == 0;
}

bool endsInNumber(const QString &name, int digits)
{
    bool ok = false;
    const int n = name.right(digits).toInt(&ok);
    return ok && n >= 1;
}

bool isAttachField(const QString &name)
{
    static const QStringList names = { QStringLiteral("Parent"), QStringLiteral("KeyValues"),
        QStringLiteral("CompanyID"), QStringLiteral("UserID"), QStringLiteral("Type"), QStringLiteral("SeqNo"),
        QStringLiteral("FileName"), QStringLiteral("DocID"), QStringLiteral("Revision"), QStringLiteral("AddDate"),
        QStringLiteral("AddTime"), QStringLiteral("KeyFields") };
    return names.contains(name);
}

QString shown(const QString &text)
{
    return QString(text).replace(QLatin1Char('\t'), QStringLiteral("  "));
}

QListWidgetItem *listItem(const QString &text)
{
    auto *item = new QListWidgetItem(shown(text));
    item->setData(Qt::UserRole, text);
    item->setToolTip(QString(text).replace(QLatin1Char('\t'), QLatin1Char(' ')).simplified());
    return item;
}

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
    cbTopRow->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), cbTopRow));
    limitLabel->setBuddy(cbTopRow);
    chkBody = new QCheckBox(QStringLiteral("含单身筛选条件"), Panel2);
    chkBody->setObjectName(QStringLiteral("chkBody"));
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
    PageControl1->setTabVisible(2, false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BBOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    BBOK->setObjectName(QStringLiteral("BBOK"));
    BBCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    BBCancel->setObjectName(QStringLiteral("BBCancel"));
    BBOK->setAutoDefault(false);
    BBCancel->setAutoDefault(false);
    buttons->addWidget(BBOK);
    buttons->addWidget(BBCancel);
    right->addLayout(buttons);

    connect(BBOK, &QPushButton::clicked, this, [this] {
        // A refused grid edit keeps the dialog open.
        if (gridEditing())
            BBOK->setFocus();
        if (gridEditing())
            return;
        accept();
    });
    connect(BBCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(chkBody, &QCheckBox::toggled, this, [this](bool on) { SetBodyOption(on); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) { pageChanged(index); });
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

    auto *sortLabel = new QLabel(QStringLiteral("设置排序字段"), TabSheet2);
    sortLabel->setObjectName(QStringLiteral("lblSort"));
    layout->addWidget(sortLabel);
    auto *sort = new QHBoxLayout;
    ListBox1 = new QListWidget(TabSheet2);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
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

    connect(cboField, &QComboBox::currentIndexChanged, this, [this] { prepareValueEditor(false); });
    connect(BbAssign, &QPushButton::clicked, this, [this] { AddTerm(false); });
    connect(BBClear, &QPushButton::clicked, this, [this] {
        Memo1->clear();
        rgLogic->setEnabled(false);
    });
    connect(Memo1, &QPlainTextEdit::textChanged, this,
        [this] { rgLogic->setEnabled(!Memo1->toPlainText().trimmed().isEmpty()); });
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
    return PageControl1->currentIndex();
}

void TQBEForm::pageChanged(int index)
{
    // Enter on the grid page belongs to the grid.
    BBOK->setDefault(index == 1 || index == 2);
}

void TQBEForm::SetBodyOption(bool on)
{
    if (chkBody->isChecked() != on) {
        chkBody->setChecked(on); // comes back here through toggled
        return;
    }
    PageControl1->setTabVisible(2, on);
    PageControl1->setCurrentIndex(on ? 2 : 1);
}

void TQBEForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (m_firstShow) {
        m_firstShow = false;
        PageControl1->setCurrentIndex(0);
    }
    // A body condition has to be switched on again at every showing.
    if (!chkBody->isHidden()) {
        const bool wasBody = PageControl1->currentIndex() == 2;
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
    if (line < 0 || line >= 12)
        return {};
    if (line < m_messageLines.size() && !m_messageLines.at(line).isEmpty())
        return m_messageLines.at(line);
    return screen(QString::fromUtf8(DefaultMessageLines[line]));
}

int TQBEForm::LabelWidth() const
{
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
    request.parent = const_cast<TQBEForm *>(this);
    tessaro::Dialogs::showMessage(request);
}

bool TQBEForm::confirm(const QString &text) const
{
    const QList<tessaro::DialogButton> buttons { tessaro::DialogButton::Yes, tessaro::DialogButton::No };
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
    if (m_translated)
        return;
    if (m_env.converter)
        m_env.converter->ConvertForm(this);
    const QString folder = LanguageFolder(TCodeConverter::dtClient);
    if (!folder.isEmpty() && QFile::exists(folder + QStringLiteral("TQBEForm.Lng"))) {
        TKlLangController controller;
        controller.SetLangPackageName(QStringLiteral("TQBEForm"));
        controller.SetActive(true);
        controller.Apply(this);
    }
    const auto keyed = [](const char *key, const QString &fallback) {
        return ReadLangText(TCodeConverter::dtClient, QStringLiteral("TQBEForm"), QLatin1String(key), fallback);
    };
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
    m_messageLines = keyed("moMsgLngLines", QString()).split(QRegularExpression(QStringLiteral("\r?\n")));
    const QStringList headers
        = { keyed("Cells00", screen(QStringLiteral("查询字段"))), keyed("Cells10", screen(QStringLiteral("操作符"))),
              keyed("Cells20", screen(QStringLiteral("条件"))), QString() };
    sg1->setHorizontalHeaderLabels(headers);
    lstCondition->setHeaderLabels({ MessageLine(2), MessageLine(3) });
    m_translated = true;
}

// ---- initialisation

void TQBEForm::InitMaster(
    ClientDataSet *master, const QString &table, bool rowLimitHidden, const QString &selectList, const QString &keys)
{
    m_master = master;
    m_masterTable = table;
    m_masterKeys = keys;
    m_masterSelectList = isAttach(table) ? QString::fromLatin1(AttachSelectList) : selectList.trimmed();
    buildFieldList(false);
    m_rowLimitHidden = rowLimitHidden;
    Panel2->setVisible(!rowLimitHidden);
    PageControl1->setCurrentIndex(0);
    m_records.Clear();
    try {
        LoadConditionList();
    } catch (...) {
        buildGridFieldList();
        translateOnce();
        prefillKeyRows();
        throw;
    }
    buildGridFieldList();
    translateOnce();
    prefillKeyRows();
}

void TQBEForm::InitBody(
    ClientDataSet *body, const QString &table, const QString &joinText, const QString &selectList, const QString &keys)
{
    m_body = body;
    m_bodyTable = table;
    if (!joinText.trimmed().isEmpty())
        m_bodyJoinText = joinText;
    m_bodySelectList = selectList.trimmed();
    m_bodyKeys = keys;
    chkBody->setVisible(!m_rowLimitHidden);
    buildFieldList(true);
}

Field *TQBEForm::fieldOf(ClientDataSet *dataSet, const QString &name) const
{
    return dataSet ? dataSet->findField(name) : nullptr;
}

void TQBEForm::buildFieldList(bool body)
{
    ClientDataSet *ds = body ? m_body.data() : m_master.data();
    QStringList &names = body ? m_bodyFieldNames : m_fieldNames;
    QComboBox *combo = body ? cboField2 : cboField;
    const QString table = body ? m_bodyTable : m_masterTable;
    const QStringList items = QBEText::SelectItems(body ? m_bodySelectList : m_masterSelectList);
    names.clear();
    QStringList ordinary, audit, ordinaryNames, auditNames;
    if (ds) {
        for (Field *f : ds->fields()) {
            if (f->fieldKind() != tessaro::FieldKind::Data || f->dataType() == FieldType::DataSet)
                continue;
            const QString name = f->fieldName();
            QString column;
            bool isAudit = false;
            if (TdmVoredir::IsAuditColumn(name)) {
                column = name;
                isAudit = true;
            } else if ((endsInNumber(name, 2) && f->isVisible()) || (body && endsInNumber(name, 3) && f->isVisible())
                || (isAttach(table) && (body || isAttachField(name)))) {
                column = name;
            } else if (f->isVisible() && !items.isEmpty()) {
                bool inSelect = false;
                column = QBEText::ColumnTextOf(name, items, &inSelect);
                if (body && inSelect) {
                    for (const QString &item : items) {
                        if (item.contains(name)) {
                            if (item.contains(QLatin1String("SELECT"), Qt::CaseInsensitive))
                                column.clear();
                            break;
                        }
                    }
                    if (column.isEmpty())
                        continue;
                }
            } else {
                continue;
            }
            QString label = f->displayLabel().trimmed();
            if (!m_translated)
                label = toData(label);
            const QString text = label.leftJustified(LabelWidth(), QLatin1Char(' ')) + QLatin1Char('\t') + column;
            (isAudit ? audit : ordinary).append(text);
            (isAudit ? auditNames : ordinaryNames).append(name);
        }
    }
    names = ordinaryNames + auditNames;
    QStringList all = ordinary + audit;
    if (body && m_translated && m_env.converter)
        all = m_env.converter->ToScreen(tessaro::Variant(all.join(QLatin1Char('\n'))))
                  .toString()
                  .split(QLatin1Char('\n'));
    {
        const QSignalBlocker block(combo);
        combo->clear();
        for (const QString &text : std::as_const(all)) {
            if (!text.isEmpty())
                combo->addItem(shown(text), text);
        }
    }
    if (!body) {
        ListBox1->clear();
        for (const QString &text : std::as_const(all))
            ListBox1->addItem(listItem(text));
    }
    if (combo->count() > 0) {
        combo->setCurrentIndex(0);
        prepareValueEditor(body);
    }
}

QString TQBEForm::dateMask() const
{
    return m_env.dataModule ? m_env.dataModule->DateFieldEditMask() : FieldTexts::dateEditMask(1, QStringLiteral("/"));
}

QString TQBEForm::yearMonthMask() const
{
    return m_env.dataModule ? m_env.dataModule->YMFieldEditMask()
                            : FieldTexts::yearMonthEditMask(1, QStringLiteral("/"));
}

QBEText::DateRules TQBEForm::dateRules() const
{
    QBEText::DateRules rules;
    rules.dateMask = dateMask();
    rules.yearMonthMask = yearMonthMask();
    if (m_env.dataModule) {
        rules.dateOrder = m_env.dataModule->DateOrder();
        rules.separator = m_env.dataModule->DateSeparator();
    }
    if (rules.separator.isEmpty())
        rules.separator = QStringLiteral("/");
    return rules;
}

QStringList TQBEForm::codeListOf(
    ClientDataSet *dataSet, const QString &fieldName, bool *checkBox, QString *checked, QString *unchecked) const
{
    *checkBox = false;
    if (!dataSet)
        return {};
    const tessaro::ControlTypeEntry entry = dataSet->controlTypeOf(fieldName);
    if (entry.controlType.compare(QLatin1String("CheckBox"), Qt::CaseInsensitive) == 0
        && entry.parameters.size() >= 2) {
        *checkBox = true;
        *checked = entry.parameters.at(0);
        *unchecked = entry.parameters.at(1);
        return {};
    }
    if (entry.controlType.compare(QLatin1String("CustomEdit"), Qt::CaseInsensitive) != 0 || entry.parameters.isEmpty()
        || !m_env.mainWindow)
        return {};
    const auto *combo = m_env.mainWindow->findChild<QComboBox *>(entry.parameters.first());
    QStringList lines;
    if (!combo)
        return lines;
    const QVariant items = combo->property("Items");
    if (items.metaType().id() == QMetaType::QStringList)
        return items.toStringList();
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant data = combo->itemData(i);
        lines.append(data.isValid() ? combo->itemText(i) + QLatin1Char('\t') + data.toString() : combo->itemText(i));
    }
    return lines;
}

void TQBEForm::buildGridFieldList()
{
    m_records.Clear();
    m_fieldPick.clear();
    sg1->setRowCount(0);
    addGridRow();
    if (!m_master)
        return;
    const QString dMask = dateMask();
    const QString ymMask = yearMonthMask();
    for (Field *f : m_master->fields()) {
        if (f->fieldKind() != tessaro::FieldKind::Data || !f->isVisible() || QBEText::FieldKindClass(f->dataType()) < 0)
            continue;
        const QString name = f->fieldName();
        auto info = std::make_unique<TRecordInfo>();
        info->Label = f->displayLabel().trimmed();
        if (!m_translated)
            info->Label = fromScreen(info->Label);
        info->DataType = f->dataType();
        if (endsInNumber(name, 2) || isAttach(m_masterTable))
            info->Expression = m_masterTable + QLatin1Char('.') + name;
        else if (m_masterSelectList.contains(name))
            info->Expression = QBEText::ExpressionInSelect(name, m_masterSelectList);
        else if (m_masterSelectList.isEmpty())
            continue;
        else
            info->Expression = m_masterTable + QLatin1Char('.') + name;
        const bool date = f->editMask() == dMask || name.compare(QLatin1String("CREATE_DATE"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("MODI_DATE"), Qt::CaseInsensitive) == 0;
        if (date)
            info->EditMask = dMask;
        else if (!f->editMask().isEmpty() && f->editMask() == ymMask)
            info->EditMask = ymMask;
        QString checked, unchecked;
        info->Values = codeListOf(m_master, name, &info->IsCheckBox, &checked, &unchecked);
        if (info->IsCheckBox)
            info->EditMask.clear();
        m_fieldPick.append(info->Label + QLatin1Char('\t') + name);
        m_records.Add(name, std::move(info));
    }
}

void TQBEForm::prefillKeyRows()
{
    if (!m_master)
        return;
    int placed = 0;
    for (const QString &raw : m_masterKeys.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Field *f = m_master->findField(raw.trimmed());
        if (!f || !f->isVisible())
            continue;
        if (placed > 0)
            addGridRow();
        PickField(sg1->rowCount() - 1, f->displayLabel().trimmed());
        ++placed;
    }
    if (placed > 0)
        sg1->setCurrentCell(0, 2);
}

void TQBEForm::SetDefaultTopRow(int rows)
{
    const QString text = QString::number(rows);
    int index = cbTopRow->findText(text);
    if (index < 0) {
        cbTopRow->insertItem(0, text);
        index = 0;
    }
    cbTopRow->setCurrentIndex(index);
}

int TQBEForm::TopRowLimit() const
{
    bool ok = false;
    const int n = cbTopRow->currentText().trimmed().toInt(&ok);
    return ok ? n : 500;
}

// ---- conditions

void TQBEForm::DoCondition()
{
    if (activePage() == 0) {
        // A pending grid edit is stored first.
        if (gridEditing())
            sg1->setCurrentCell(-1, -1);
        m_where = QBEText::GridCondition(GridRows(), m_records, m_operators, dateRules());
        m_orderBy.clear();
        return;
    }
    if (chkBody->isChecked()) {
        m_where = Memo1->toPlainText().trimmed();
        m_bodyWhere = Memo2->toPlainText().trimmed();
        const QString count = QBEText::CountQuery(m_env.brokers ? m_env.brokers->DatabaseName() : QString(),
            m_masterTable, m_masterKeys.split(QLatin1Char(','), Qt::SkipEmptyParts), m_bodyTable,
            m_bodyKeys.split(QLatin1Char(','), Qt::SkipEmptyParts), m_bodyJoinText, m_bodyWhere);
        m_whereWithBody = QBEText::WhereWithBody(m_where, m_bodyWhere, count);
    } else {
        m_where = Memo1->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
        if (!m_where.isEmpty())
            m_where += QStringLiteral("\r\n");
    }
    m_orderBy = QBEText::OrderBy(SortItems(), m_masterTable, m_masterSelectList);
}

QString TQBEForm::CurrentWhere() const
{
    const int page = activePage();
    return chkBody->isChecked() && (page == 1 || page == 2) ? m_whereWithBody : m_where;
}

bool TQBEForm::AskCondition(QString &condition, QString &order)
{
    if (tessaro::Dialogs::exec(*this) != QDialog::Accepted)
        return false;
    DoCondition();
    order = m_orderBy.trimmed().isEmpty() ? m_masterKeys : m_orderBy;
    condition = fromScreen(CurrentWhere());
    return true;
}

bool TQBEForm::BuildCondition(QString &condition, QString &order)
{
    DoCondition();
    condition = fromScreen(CurrentWhere());
    order = m_orderBy;
    return true;
}

// ---- advanced and body pages

void TQBEForm::prepareValueEditor(bool body)
{
    QComboBox *fieldBox = body ? cboField2 : cboField;
    QComboBox *value = body ? cboValue2 : cboValue;
    QCheckBox *check = body ? ckbValue2 : ckbValue;
    const QStringList &names = body ? m_bodyFieldNames : m_fieldNames;
    ClientDataSet *ds = body ? m_body.data() : m_master.data();
    value->clear();
    value->setEditable(true);
    value->lineEdit()->setInputMask(QString());
    value->lineEdit()->setValidator(nullptr);
    value->setProperty("kind", QString());
    value->setVisible(true);
    check->setVisible(false);
    check->setChecked(false);
    const int index = fieldBox->currentIndex();
    Field *f = index >= 0 && index < names.size() ? fieldOf(ds, names.at(index)) : nullptr;
    if (!f)
        return;
    if (QBEText::IsUnquotedType(f->dataType())) {
        value->lineEdit()->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("-?[0-9]*\\.?[0-9]*")), value->lineEdit()));
    } else if (f->editMask() == dateMask()
        || f->fieldName().compare(QLatin1String("CREATE_DATE"), Qt::CaseInsensitive) == 0
        || f->fieldName().compare(QLatin1String("MODI_DATE"), Qt::CaseInsensitive) == 0) {
        value->lineEdit()->setInputMask(KlControls::InputMaskOf(dateMask()));
        value->setProperty("kind", QStringLiteral("date"));
    } else if (!f->editMask().isEmpty() && f->editMask() == yearMonthMask()) {
        value->lineEdit()->setInputMask(KlControls::InputMaskOf(yearMonthMask()));
        value->setProperty("kind", QStringLiteral("ym"));
    }
    bool checkBox = false;
    QString checked, unchecked;
    const QStringList lines = codeListOf(ds, f->fieldName(), &checkBox, &checked, &unchecked);
    if (checkBox) {
        check->setProperty("checkedValue", checked);
        check->setProperty("uncheckedValue", unchecked);
        check->setVisible(true);
        value->setVisible(false);
    } else if (!lines.isEmpty()) {
        for (const QString &line : lines) {
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            value->addItem(tab < 0 ? line : line.left(tab), tab < 0 ? line : line.mid(tab + 1));
        }
        value->setEditable(false);
    }
    value->setCurrentIndex(-1);
    if (value->isEditable())
        value->setEditText(QString());
}

bool TQBEForm::AddTerm(bool body)
{
    QComboBox *fieldBox = body ? cboField2 : cboField;
    QComboBox *opBox = body ? CbOperator2 : CbOperator;
    QComboBox *value = body ? cboValue2 : cboValue;
    QCheckBox *check = body ? ckbValue2 : ckbValue;
    QPlainTextEdit *memo = body ? Memo2 : Memo1;
    const QStringList &names = body ? m_bodyFieldNames : m_fieldNames;
    ClientDataSet *ds = body ? m_body.data() : m_master.data();
    const int index = fieldBox->currentIndex();
    Field *f = index >= 0 && index < names.size() ? fieldOf(ds, names.at(index)) : nullptr;
    if (!f)
        return false;
    QString stored;
    if (check->isVisible() || (!value->isVisible() && check->property("checkedValue").isValid())) {
        stored = check->isChecked() ? check->property("checkedValue").toString()
                                    : check->property("uncheckedValue").toString();
    } else if (!value->isEditable()) {
        stored = value->currentData().toString();
    } else {
        const QString typed = value->lineEdit()->hasAcceptableInput() || value->lineEdit()->inputMask().isEmpty()
            ? value->currentText()
            : value->lineEdit()->displayText();
        const QString kind = value->property("kind").toString();
        const QBEText::DateRules rules = dateRules();
        if (kind == QLatin1String("date"))
            stored = FieldTexts::enterDate(rules.dateOrder, rules.separator, typed);
        else if (kind == QLatin1String("ym"))
            stored = FieldTexts::enterYearMonth(rules.dateOrder, rules.separator, typed);
        else
            stored = fromScreen(QBEText::WithoutControls(typed));
    }
    QBEText::AdvancedTerm term;
    term.fieldName = f->fieldName();
    term.columnText = fieldBox->currentData().toString().section(QLatin1Char('\t'), 1);
    term.dataType = f->dataType();
    term.operatorIndex = opBox->currentIndex();
    term.value = stored;
    const QString text = QBEText::AdvancedCondition(
        term, body ? m_bodyTable : m_masterTable, body ? m_bodySelectList : m_masterSelectList);
    if (text.isEmpty()) {
        showError(MessageLine(0));
        (value->isVisible() ? static_cast<QWidget *>(value) : check)->setFocus();
        return false;
    }
    const bool first = memo->toPlainText().isEmpty();
    const QString logic = (body ? rbOr2 : rbOr)->isChecked() ? QStringLiteral("OR") : QStringLiteral("AND");
    memo->appendPlainText(QBEText::MemoLine(text, first, logic));
    (body ? rgLogic2 : rgLogic)->setEnabled(true);
    return true;
}

QList<QBEText::SortItem> TQBEForm::SortItems() const
{
    QList<QBEText::SortItem> items;
    for (int i = 0; i < ListBox2->count(); ++i) {
        const QListWidgetItem *item = ListBox2->item(i);
        items.append({ item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked });
    }
    return items;
}

void TQBEForm::SetSortItems(const QList<QBEText::SortItem> &items)
{
    ListBox2->clear();
    for (const QBEText::SortItem &s : items) {
        QListWidgetItem *item = listItem(s.text);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(s.descending ? Qt::Checked : Qt::Unchecked);
        ListBox2->addItem(item);
    }
}

void TQBEForm::AddSortFields()
{
    QList<QBEText::SortItem> items = SortItems();
    for (int i = 0; i < ListBox1->count(); ++i) {
        const QListWidgetItem *item = ListBox1->item(i);
        if (!item->isSelected())
            continue;
        const QString text = item->data(Qt::UserRole).toString();
        const bool held = std::any_of(items.cbegin(), items.cend(), [&](const auto &s) { return s.text == text; });
        if (!held)
            items.append({ text, false });
    }
    SetSortItems(items);
}

void TQBEForm::RemoveSortField()
{
    delete ListBox2->currentItem();
}

void TQBEForm::MoveSortItem(int from, int to)
{
    if (from < 0 || from >= ListBox2->count())
        return;
    QListWidgetItem *item = ListBox2->takeItem(from);
    ListBox2->insertItem(to < 0 || to >= ListBox2->count() ? ListBox2->count() : to, item);
}
