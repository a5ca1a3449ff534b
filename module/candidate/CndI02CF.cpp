#include "candidate/CndI02CF.h"

#include "candidate/CndI02CD.h"
#include "candidate/ImportCF.h"
#include "controls/FDBGrid.h"
#include "controls/FDbChkBox.h"
#include "controls/KlDBRadioGroup.h"
#include "controls/KlcEdit.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "datamodules/FieldWriter.h"
#include "environment/Alerts.h"
#include "session/Brokers.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::Variant;

namespace {

TdmVoredir *createCandidateModule(QObject *owner)
{
    return new TdmCndI02(owner);
}

const char *const DateHint = "[F2]日期快手";
const char *const PhraseHint = "[F2]常用语查询";
const char *const SourceHint = "[F2]来源信息查询";
const char *const EmployeeHint = "[F2]员工资料查询";
const char *const AddressHint = "[F2]地址资料查询";

QGridLayout *pageGrid(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    return grid;
}

// Label and editor columns: editors stretch, labels keep their width.
void stretchEditors(QGridLayout *grid, int pairs, int lastRow)
{
    for (int p = 0; p < pairs; ++p)
        grid->setColumnStretch(p * 2 + 1, 1);
    grid->setRowStretch(lastRow + 1, 1);
}

void setPaletteBase(QWidget *w, const QColor &colour)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::Active, QPalette::Base, colour);
    palette.setColor(QPalette::Inactive, QPalette::Base, colour);
    w->setPalette(palette);
}

} // namespace

const QList<TfrmCndI02::RelatedProgram> &TfrmCndI02::RelatedPrograms()
{
    static const QList<RelatedProgram> programs = {
        { "N3", "录入个人教育经历", "CNDI03" },
        { "N4", "录入个人工作经验", "CNDI04" },
        { "N5", "录入个人特长和技能", "CNDI05" },
        { "N6", "录入个人语言能力", "CNDI06" },
        { "N7", "录入个人证书", "CNDI07" },
        { "N8", "录入个人家庭成员", "CNDI27" },
        { "N10", "录入个人项目经验", "CNDI28" },
    };
    return programs;
}

TfrmCndI02::TfrmCndI02(QWidget *owner)
    : TfrmDouble(owner, &createCandidateModule)
{
    setObjectName(QStringLiteral("frmCndI02"));
    setWindowTitle(QStringLiteral("录入人才库基本信息"));
    setMinimumSize(860, 600);
    resize(1000, 700);
    buildHeadPanel();
    buildPages();
    pgBody()->setTabText(0, QStringLiteral("面试记录"));
    buildGridEditors();
    buildCommands();
    RememberHeadHeight();
}

TfrmCndI02::~TfrmCndI02() = default;

TdmCndI02 *TfrmCndI02::dmCndI02() const
{
    return qobject_cast<TdmCndI02 *>(DataModule());
}

// ---- layout

TKlDBEdit *TfrmCndI02::addEdit(
    QGridLayout *grid, int row, int column, const char *field, const char *caption, const char *lookupHint)
{
    QWidget *page = grid->parentWidget();
    TKlDBEdit *edit = lookupHint ? new TKlBtnDBEdit(page) : new TKlDBEdit(page);
    edit->setObjectName(QStringLiteral("ed") + QLatin1String(field));
    edit->SetCaption(QString::fromUtf8(caption));
    edit->SetDataField(QLatin1String(field));
    if (TdmCndI02 *dm = dmCndI02())
        edit->SetDataSource(dm->dsMain());
    // Wide enough for the column's usual content, never less than a date.
    static const QHash<QString, int> widths { { QStringLiteral("TA001"), 12 }, { QStringLiteral("TA008"), 19 },
        { QStringLiteral("TA036"), 16 }, { QStringLiteral("TA015"), 13 }, { QStringLiteral("TA016"), 13 },
        { QStringLiteral("TA003"), 9 }, { QStringLiteral("TA022"), 16 }, { QStringLiteral("TA037"), 16 } };
    const int chars = widths.value(QLatin1String(field), 10);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12);
    grid->addWidget(edit->EditLabel(), row, column * 2, Qt::AlignRight | Qt::AlignVCenter);
    if (auto *button = qobject_cast<TKlBtnDBEdit *>(edit)) {
        const QString hint = QString::fromUtf8(lookupHint);
        button->setToolTip(hint);
        button->SetButtonHint(hint.mid(hint.indexOf(QLatin1Char(']')) + 1));
        auto *cell = new QHBoxLayout;
        cell->setSpacing(2);
        cell->addWidget(edit, 1);
        cell->addWidget(button->F2Button());
        grid->addLayout(cell, row, column * 2 + 1);
    } else {
        grid->addWidget(edit, row, column * 2 + 1);
    }
    return edit;
}

void TfrmCndI02::buildHeadPanel()
{
    QWidget *panel = pnlHead();
    auto *holder = new QWidget(panel);
    holder->setObjectName(QStringLiteral("pnlCandidate"));
    panel->layout()->addWidget(holder);
    QGridLayout *grid = pageGrid(holder);
    grid->setContentsMargins(10, 6, 10, 4);
    addEdit(grid, 0, 0, "TA001", "人才编号");
    addEdit(grid, 0, 1, "TA002", "建立日期", DateHint);
    addEdit(grid, 0, 2, "TA003", "姓名");
    addEdit(grid, 0, 3, "TA007", "出生日期", DateHint);
    addEdit(grid, 1, 0, "TA045", "工作年资");
    addEdit(grid, 1, 1, "TA008", "身份证号");
    addEdit(grid, 1, 2, "TA046", "目前年薪");
    addEdit(grid, 1, 3, "TA044", "户口信息", PhraseHint);
    addEdit(grid, 2, 1, "TA015", "联络电话一");
    addEdit(grid, 2, 2, "TA016", "联络电话二");
    addEdit(grid, 2, 3, "TA037", "电子邮件");

    auto *sex = new TKlDBRadioGroup(holder);
    sex->setObjectName(QStringLiteral("rgTA009"));
    sex->setTitle(QStringLiteral("性别"));
    sex->SetColumns(2);
    sex->SetItems({ QStringLiteral("男"), QStringLiteral("女") });
    sex->SetValues({ QStringLiteral("1"), QStringLiteral("2") });
    sex->SetDataField(QStringLiteral("TA009"));
    if (TdmCndI02 *dm = dmCndI02())
        sex->SetDataSource(dm->dsMain());
    grid->addWidget(sex, 2, 0, 1, 2);

    // The document type drives numbering; nobody types it.
    TKlDBEdit *type = addEdit(grid, 3, 0, "TA032", "单别");
    type->hide();
    type->EditLabel()->hide();
    type->setFocusPolicy(Qt::NoFocus);
    stretchEditors(grid, 4, 2);
    grid->setRowStretch(3, 0);
    panel->show();
}

void TfrmCndI02::buildPages()
{
    // The framework's first page holds the positions wanted.
    pgHead()->setTabText(pgHead()->indexOf(tbsHead1()), QStringLiteral("求职意向"));
    QGridLayout *wanted = pageGrid(tbsHead1());
    addEdit(wanted, 0, 0, "TA004", "应聘项目一", PhraseHint);
    addEdit(wanted, 1, 0, "TA033", "应聘项目二", PhraseHint);
    addEdit(wanted, 2, 0, "TA034", "应聘项目三", PhraseHint);
    wanted->setColumnStretch(1, 1);
    wanted->setColumnStretch(2, 2);
    wanted->setRowStretch(3, 1);

    auto *page1 = new QWidget;
    page1->setObjectName(QStringLiteral("tsPg1"));
    QGridLayout *grid = pageGrid(page1);
    addEdit(grid, 0, 0, "TA010", "来源", SourceHint);
    auto *sourceName = addEdit(grid, 0, 1, "TA010C", "");
    sourceName->setObjectName(QStringLiteral("txtTA010C"));
    addEdit(grid, 1, 0, "TA011", "介绍人", EmployeeHint);
    auto *referrerName = addEdit(grid, 1, 1, "TA011C", "");
    referrerName->setObjectName(QStringLiteral("txtTA011C"));
    for (TKlDBEdit *name : { sourceName, referrerName }) {
        name->setReadOnly(true);
        name->setProperty("ReadOnly", true);
        name->setFocusPolicy(Qt::NoFocus);
        name->EditLabel()->hide();
    }
    addEdit(grid, 2, 0, "TA047", "民族", PhraseHint);
    addEdit(grid, 2, 1, "TA048", "政治面貌", PhraseHint);
    addEdit(grid, 3, 0, "TA012", "期望工资");
    addEdit(grid, 3, 1, "TA013", "期望工作地区", PhraseHint);
    addEdit(grid, 4, 0, "TA014", "开始上班时间", DateHint);
    addEdit(grid, 4, 1, "TA043", "预计毕业日期", DateHint);
    addEdit(grid, 5, 0, "TA036", "护照号码");

    m_cboTA035 = new TKlDBComboBox(page1);
    m_cboTA035->setObjectName(QStringLiteral("cboTA035"));
    m_cboTA035->SetCaption(QStringLiteral("身份别"));
    m_cboTA035->SetItems({ QStringLiteral("1.国内人士\t1"), QStringLiteral("2.国外人士\t2") });
    m_cboTA035->SetDataField(QStringLiteral("TA035"));
    grid->addWidget(m_cboTA035->EditLabel(), 5, 2, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_cboTA035, 5, 3);

    auto *marriage = new TKlDBRadioGroup(page1);
    marriage->setObjectName(QStringLiteral("rgTA017"));
    marriage->setTitle(QStringLiteral("婚姻状况"));
    marriage->SetColumns(2);
    marriage->SetItems({ QStringLiteral("已婚"), QStringLiteral("未婚") });
    marriage->SetValues({ QStringLiteral("1"), QStringLiteral("2") });
    marriage->SetDataField(QStringLiteral("TA017"));
    grid->addWidget(marriage, 6, 0, 1, 2);

    m_chkTA042 = new TFDbCheckBox(page1);
    m_chkTA042->setObjectName(QStringLiteral("chkTA042"));
    m_chkTA042->SetAutoCaption(false);
    m_chkTA042->SetCaption(QStringLiteral("应届毕业"));
    m_chkTA042->SetValueChecked(QStringLiteral("Y"));
    m_chkTA042->SetValueUnchecked(QStringLiteral("N"));
    m_chkTA042->SetDataField(QStringLiteral("TA042"));
    grid->addWidget(m_chkTA042, 6, 2, 1, 2);
    connect(m_chkTA042, &TBitCheckBox::clicked, this, [this] { chkTA042Click(); });

    // The export's texts, kept here so that language packages translate them.
    m_memLNG = new QPlainTextEdit(page1);
    m_memLNG->setObjectName(QStringLiteral("memLNG"));
    m_memLNG->setPlainText(QStringLiteral("创建目录：%s失败\t\n"
                                          "转出文档\t%s%s%s\n"
                                          "开启时若出现文本导入向导可直接点击完成钮进入!\t\n"
                                          "是否打开文档?\t\n"
                                          "开启%s失败!\t\n"
                                          "保存为---->%s%s失败!"));
    m_memLNG->hide();
    if (TdmCndI02 *dm = dmCndI02()) {
        for (auto *control : { static_cast<TFieldBoundControl *>(m_cboTA035),
                 static_cast<TFieldBoundControl *>(marriage), static_cast<TFieldBoundControl *>(m_chkTA042) })
            control->SetDataSource(dm->dsMain());
    }
    stretchEditors(grid, 2, 6);
    InsertDataPage(page1, QStringLiteral("基本资料一"));

    auto *page2 = new QWidget;
    page2->setObjectName(QStringLiteral("tsPg2"));
    grid = pageGrid(page2);
    addEdit(grid, 0, 0, "TA022", "英文姓名");
    addEdit(grid, 0, 1, "TA023", "血型");
    addEdit(grid, 1, 0, "TA024", "身高");
    addEdit(grid, 1, 1, "TA025", "体重");
    addEdit(grid, 2, 0, "TA026", "户籍邮政编码");
    addEdit(grid, 2, 1, "TA027", "户籍地址", AddressHint);
    addEdit(grid, 3, 0, "TA028", "通讯邮政编码");
    addEdit(grid, 3, 1, "TA029", "通讯地址", AddressHint);
    addEdit(grid, 4, 0, "TA030", "公司E-MAIL");
    addEdit(grid, 5, 0, "TA031", "备注", PhraseHint);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 2);
    grid->setRowStretch(6, 1);
    InsertDataPage(page2, QStringLiteral("基本资料二"));
}

void TfrmCndI02::buildGridEditors()
{
    // The grids' drop-down editors: caption TAB code.
    const struct {
        const char *name;
        bool body;
        QStringList items;
    } editors[] = {
        { "cboTA009G", false, { QStringLiteral("男\t1"), QStringLiteral("女\t2") } },
        { "cboTA017G", false, { QStringLiteral("已婚\t1"), QStringLiteral("未婚\t2") } },
        { "cboTA035G", false, { QStringLiteral("1.国内人士\t1"), QStringLiteral("2.国外人士\t2") } },
        { "cboTH023G", true, { QStringLiteral("1.笔试 \t1"), QStringLiteral("2.面试\t2") } },
        { "cboTH008G", true,
            { QStringLiteral("1.录用\t1"), QStringLiteral("2.不录用\t2"), QStringLiteral("3.复试\t3"),
                QStringLiteral("4.未到职\t4"), QStringLiteral("5.预约\t5") } },
    };
    for (const auto &e : editors) {
        auto *combo = new TKlDBComboBox(e.body ? tbsBody1() : tbsBrowse());
        combo->setObjectName(QLatin1String(e.name));
        combo->SetItems(e.items);
        combo->hide();
        combo->EditLabel()->hide();
    }
    // Grids show the caption of a coded column and keep its code.
    TdmCndI02 *dm = dmCndI02();
    if (!dm)
        return;
    for (ClientDataSet *dataSet : { dm->cdsMain(), dm->cdsBody1() }) {
        for (const QString &entry : dataSet->controlType()) {
            const QStringList parts = entry.split(QLatin1Char(';'));
            if (parts.size() < 3 || parts.at(1) != QLatin1String("CustomEdit"))
                continue;
            Field *field = dataSet->findField(parts.at(0));
            const QPointer<TKlDBComboBox> combo = findChild<TKlDBComboBox *>(parts.at(2));
            if (!field || !combo)
                continue;
            field->setOnGetText([combo](Field &f, QString &text, bool display) {
                text = f.asString();
                if (!display || !combo)
                    return;
                for (int i = 0; i < combo->Items().size(); ++i) {
                    if (combo->ValueOf(i) == text) {
                        const QString item = combo->Items().at(i);
                        text = item.left(item.indexOf(QLatin1Char('\t')));
                        return;
                    }
                }
            });
        }
    }
}

void TfrmCndI02::buildCommands()
{
    m_pmPeopleMd = new QMenu(this);
    m_pmPeopleMd->setObjectName(QStringLiteral("pmPeopleMd"));
    for (const RelatedProgram &p : RelatedPrograms()) {
        auto *item = new QAction(QString::fromUtf8(p.caption), m_pmPeopleMd);
        item->setObjectName(QLatin1String(p.item));
        m_pmPeopleMd->addAction(item);
        const QString program = QLatin1String(p.program);
        ConnectCommand(item, &QAction::triggered, [this, program] { RunRelated(program); });
    }
    // In the tools menu too: the tool bar may not have room for the button.
    m_pmPeopleMd->setTitle(QStringLiteral("相关信息"));
    m_pmPeopleMd->menuAction()->setObjectName(QStringLiteral("miPeopleMd"));
    if (auto *tools = findChild<QMenu *>(QStringLiteral("mnTools")))
        tools->addMenu(m_pmPeopleMd);
    auto *button = new QToolButton(ToolBar());
    button->setObjectName(QStringLiteral("tbPeopleMd"));
    button->setText(QStringLiteral("相关信息"));
    button->setToolTip(QStringLiteral("更改人才相关信息"));
    button->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMenu(m_pmPeopleMd);
    button->setPopupMode(QToolButton::InstantPopup);
    ToolBar()->addWidget(button);

    if (QAction *plain = Action(QStringLiteral("miTable2Excel2"))) {
        ConnectCommand(plain, &QAction::triggered, [this] {
            if (TdmCndI02 *dm = dmCndI02())
                dm->ExportPlainText(cdsMain(), this, ExportTexts());
        });
        // Importing candidates sits beside exporting them.
        auto *import = new QAction(QStringLiteral("导入资料(&I)"), this);
        import->setObjectName(QStringLiteral("miImport"));
        if (auto *menu = findChild<QMenu *>(QStringLiteral("MenuItem1")))
            menu->insertAction(nullptr, import);
        ConnectCommand(import, &QAction::triggered, [this] { OpenImport(); });
    }
}

void TfrmCndI02::OpenImport()
{
    TfrmImport window(dmCndI02(), this);
    window.exec();
}

// ---- start

void TfrmCndI02::LoadClientSettings()
{
    TfrmDouble::LoadClientSettings();
    SetFirstKeyEditor(findChild<QWidget *>(QStringLiteral("edTA001")));
    SetFirstDataEditor(findChild<QWidget *>(QStringLiteral("edTA002")));
    SetDocumentDateField(QStringLiteral("TA002"));
    AddRequiredFields(QStringLiteral("CdsMain:TA003"));
    TdmCndI02 *dm = dmCndI02();
    if (!dm)
        return;
    dm->SetKeepFields(QStringLiteral("TA002"));
    dm->SetAutoNumberField(QStringLiteral("TA001"));
}

void TfrmCndI02::DefineFields()
{
    TfrmDouble::DefineFields();
    TdmCndI02 *dm = dmCndI02();
    if (!dm)
        return;
    dm->LocaliseCaptions();
    dm->RegisterCurrencyFields(nullptr, TdmBase::cdtMoney, QStringLiteral("CdsMain:TA012,TA046"));
}

// ---- commands

void TfrmCndI02::UpdateCommands()
{
    TfrmDouble::UpdateCommands();
    if (QAction *import = findChild<QAction *>(QStringLiteral("miImport")); import && Action(QStringLiteral("miAdd")))
        import->setEnabled(Action(QStringLiteral("miAdd"))->isEnabled() && FormState() == fsBrowse);
    followGraduation(false);
    paintIdentity();
}

void TfrmCndI02::chkTA042Click()
{
    followGraduation(true);
}

void TfrmCndI02::followGraduation(bool clear)
{
    auto *date = findChild<TKlDBEdit *>(QStringLiteral("edTA043"));
    if (!date || !m_chkTA042)
        return;
    const bool graduating = m_chkTA042->Checked();
    date->setEnabled(graduating);
    setPaletteBase(date, QApplication::palette(date).color(graduating ? QPalette::Base : QPalette::Button));
    if (graduating || !clear)
        return;
    ClientDataSet *master = cdsMain();
    Field *field = master ? master->findField(QStringLiteral("TA043")) : nullptr;
    if (field && (master->state() == tessaro::DataSetState::Edit || master->state() == tessaro::DataSetState::Insert))
        SetFieldText(field, QString());
    date->clear();
}

void TfrmCndI02::paintIdentity()
{
    TdmCndI02 *dm = dmCndI02();
    if (!dm || !m_cboTA035)
        return;
    const int index = m_cboTA035->currentIndex();
    if (index == 0)
        dm->ApplyIdentityType(QStringLiteral("1"));
    else if (index == 1)
        dm->ApplyIdentityType(QStringLiteral("2"));
}

// A candidate's interview rows are entered in their own program: the body
// grid neither adds nor removes rows, and its columns, the user-defined ones
// too, stay read-only. A new candidate too, or entering the grid would leave
// an empty interview row that no column can fill.
void TfrmCndI02::LoadRights()
{
    TfrmDouble::LoadRights();
    if (ClientDataSet *body = cdsBody1()) {
        for (Field *field : body->fields()) {
            if (field->isVisible())
                field->setReadOnly(true);
        }
    }
}

bool TfrmCndI02::BeginAdd(bool clearKept)
{
    const bool adding = TfrmDouble::BeginAdd(clearKept);
    SetBodyEditing(false, false);
    return adding;
}

bool TfrmCndI02::BeginEdit()
{
    const bool editing = TfrmDouble::BeginEdit();
    SetBodyEditing(false, false);
    return editing;
}

bool TfrmCndI02::CheckRequired(ClientDataSet *dataSet)
{
    if (!TfrmDouble::CheckRequired(dataSet))
        return false;
    if (FormState() == fsBrowse)
        return true;
    TdmCndI02 *dm = dmCndI02();
    if (!dm)
        return true;
    if (dataSet == cdsMain() && !CheckFields(dataSet, QStringLiteral("CdsMain:") + dm->RequiredIdentityField()))
        return false;
    return dm->CheckDuplicates();
}

// ---- related information

QString TfrmCndI02::RelatedCondition() const
{
    const Field *number = cdsMain() && cdsMain()->isActive() ? cdsMain()->findField(QStringLiteral("TA001")) : nullptr;
    QString value = number ? number->asString() : QString();
    value.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("TA001 ='") + value + QLatin1Char('\'');
}

int TfrmCndI02::RunRelated(const QString &programCode)
{
    if (!Brokers())
        return -1;
    Variant result;
    return Brokers()->RunProgram(programCode, RelatedCondition(), true, result, Variant::fromList({ 8, 0, Variant() }));
}

// ---- lookups

void TfrmCndI02::HandleF2(int &key, QWidget *control)
{
    TfrmDouble::HandleF2(key, control);
    if (!control || control == gdBody1() || gdBody1()->isAncestorOf(control))
        return;
    const QString column = BoundField(control).trimmed();
    if (column.isEmpty() || !cdsMain() || !cdsMain()->findField(column))
        return;
    lookup(control, column.toUpper());
}

void TfrmCndI02::lookup(QWidget *control, const QString &column)
{
    TBrokers *brokers = Brokers();
    TdmCndI02 *dm = dmCndI02();
    Field *field = cdsMain()->findField(column);
    if (!brokers || !dm || !field)
        return;
    static const QStringList phrases
        = { QStringLiteral("TA004"), QStringLiteral("TA033"), QStringLiteral("TA034"), QStringLiteral("TA044"),
              QStringLiteral("TA047"), QStringLiteral("TA048"), QStringLiteral("TA013"), QStringLiteral("TA031") };
    static const QStringList dates
        = { QStringLiteral("TA002"), QStringLiteral("TA007"), QStringLiteral("TA014"), QStringLiteral("TA043") };
    if (phrases.contains(column)) {
        QString text = field->text();
        if (brokers->PickPhrase(text) >= 0 && !text.isEmpty())
            SetFieldText(field, text);
    } else if (dates.contains(column)) {
        const QDate current = QDate::fromString(field->asString().trimmed(), QStringLiteral("yyyyMMdd"));
        const QDate start = current.isValid() ? current : QDate::currentDate();
        const QString answer = brokers->InputDay(DateKind() > 3, start.toString(QStringLiteral("yyyyMMdd")));
        if (!answer.isEmpty())
            SetFieldText(field, answer);
    } else if (column == QLatin1String("TA010") || column == QLatin1String("TA011")) {
        Variant rows;
        auto *edit = qobject_cast<QLineEdit *>(control);
        const QString current = edit ? edit->text() : field->text();
        brokers->LookupData(column == QLatin1String("TA010") ? QStringLiteral("CNDMV") : QStringLiteral("CMSMV"),
            QStringLiteral("01"), rows, {}, {}, {}, 0, false, false, current, Variant(QString()));
        if (!rows.isArray() || rows.length() == 0)
            return;
        const Variant first = rows.at(0).isArray() ? rows.at(0) : rows;
        if (!first.isArray() || first.length() == 0)
            return;
        const QString value = first.at(0).toString();
        if (edit)
            edit->setText(value);
        SetFieldText(field, value);
    } else if (column == QLatin1String("TA027") || column == QLatin1String("TA029")) {
        const QString answer = brokers->PickAddress(field->text());
        if (!answer.isEmpty())
            SetFieldText(field, answer);
    }
}

// ---- export

QStringList TfrmCndI02::ExportTexts() const
{
    QStringList lines = m_memLNG ? m_memLNG->toPlainText().split(QLatin1Char('\n')) : QStringList();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    while (lines.size() < 6)
        lines.append(QString());
    return lines;
}

void TfrmCndI02::FormClose(TCloseAction &action)
{
    action = caFree;
    SetResultCode(RunMode() == 7 || RunMode() == 8 ? 1 : 2);
    TfrmDouble::FormClose(action);
}
