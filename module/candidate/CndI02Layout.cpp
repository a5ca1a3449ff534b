// TfrmCndI02: the head panel, the data pages and the grid's editors.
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

// Tool-tip hints for the lookup editors. addEdit shows the text after ']' as the button's own
// hint.
const char *const DateHint = "[F2]日期快手";
const char *const PhraseHint = "[F2]常用语查询";
const char *const SourceHint = "[F2]来源信息查询";
const char *const EmployeeHint = "[F2]员工资料查询";
const char *const AddressHint = "[F2]地址资料查询";

// Constructing the layout with the page as its parent installs it on that page.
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
    // With pairs 4, editor columns 1, 3, 5 and 7 stretch, while label columns 0, 2, 4 and 6 keep
    // their width. The row after lastRow takes the spare height, so the editors stay at the top.
    for (int p = 0; p < pairs; ++p)
        grid->setColumnStretch(p * 2 + 1, 1);
    grid->setRowStretch(lastRow + 1, 1);
}

} // namespace

TKlDBEdit *TfrmCndI02::addEdit(
    QGridLayout *grid, int row, int column, const char *field, const char *caption, const char *lookupHint)
{
    QWidget *page = grid->parentWidget();
    // A lookup hint selects the edit that carries an F2 button. Without a hint, a plain edit is
    // created.
    TKlDBEdit *edit = lookupHint ? new TKlBtnDBEdit(page) : new TKlDBEdit(page);
    // The name is ed followed by the field, for example edTA043, which is what followGraduation
    // and LoadClientSettings look up.
    edit->setObjectName(QStringLiteral("ed") + QLatin1String(field));
    edit->SetCaption(QString::fromUtf8(caption));
    edit->SetDataField(QLatin1String(field));
    // Without the data module, the editor stays unbound.
    if (TdmCndI02 *dm = dmCndI02())
        edit->SetDataSource(dm->dsMain());
    // Wide enough for the column's usual content, never less than a date.
    static const QHash<QString, int> widths { { QStringLiteral("TA001"), 12 }, { QStringLiteral("TA008"), 19 },
        { QStringLiteral("TA036"), 16 }, { QStringLiteral("TA015"), 13 }, { QStringLiteral("TA016"), 13 },
        { QStringLiteral("TA003"), 9 }, { QStringLiteral("TA022"), 16 }, { QStringLiteral("TA037"), 16 } };
    // Fields not listed get 10 characters. For example, TA008 gets 19 widths of '0' plus 12 pixels
    // of margin.
    const int chars = widths.value(QLatin1String(field), 10);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12);
    // Pair column c puts the label in grid column 2c and the editor in 2c+1, which is the layout
    // stretchEditors assumes.
    grid->addWidget(edit->EditLabel(), row, column * 2, Qt::AlignRight | Qt::AlignVCenter);
    if (auto *button = qobject_cast<TKlBtnDBEdit *>(edit)) {
        const QString hint = QString::fromUtf8(lookupHint);
        button->setToolTip(hint);
        // '[F2]xyz' gives 'xyz'. Without ']', indexOf gives -1, mid(0) is used, and the whole hint
        // shows.
        button->SetButtonHint(hint.mid(hint.indexOf(QLatin1Char(']')) + 1));
        // The editor and its F2 button share one cell, and the editor takes the spare width.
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
    // pnlHead must already have a layout. The holder and its grid go into it.
    panel->layout()->addWidget(holder);
    QGridLayout *grid = pageGrid(holder);
    grid->setContentsMargins(10, 6, 10, 4);
    // Four label/editor pairs per row across rows 0 to 2. Row 2 leaves pair 0 free for the sex
    // radio group.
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
    // Spans grid columns 0 and 1, the slot of pair 0 in row 2. It stores 1 or 2 in TA009.
    grid->addWidget(sex, 2, 0, 1, 2);

    // The document type drives numbering; nobody types it.
    TKlDBEdit *type = addEdit(grid, 3, 0, "TA032", "单别");
    type->hide();
    type->EditLabel()->hide();
    type->setFocusPolicy(Qt::NoFocus);
    // stretchEditors gives row 3, which holds only the hidden TA032 editor, a stretch of 1. The
    // next line resets it to 0.
    stretchEditors(grid, 4, 2);
    grid->setRowStretch(3, 0);
    panel->show();
}

void TfrmCndI02::buildPages()
{
    // The framework's first page holds the positions wanted.
    pgHead()->setTabText(pgHead()->indexOf(tbsHead1()), QStringLiteral("求职意向"));
    // This page has a single pair column, so editor column 1 and the empty column 2 share the
    // spare width in the ratio 1:2.
    QGridLayout *wanted = pageGrid(tbsHead1());
    addEdit(wanted, 0, 0, "TA004", "应聘项目一", PhraseHint);
    addEdit(wanted, 1, 0, "TA033", "应聘项目二", PhraseHint);
    addEdit(wanted, 2, 0, "TA034", "应聘项目三", PhraseHint);
    wanted->setColumnStretch(1, 1);
    wanted->setColumnStretch(2, 2);
    wanted->setRowStretch(3, 1);

    buildFirstDataPage();
    buildSecondDataPage();
}

void TfrmCndI02::buildFirstDataPage()
{
    // Created without a parent. InsertDataPage receives it together with its tab caption.
    auto *page1 = new QWidget;
    page1->setObjectName(QStringLiteral("tsPg1"));
    QGridLayout *grid = pageGrid(page1);
    addEdit(grid, 0, 0, "TA010", "来源", SourceHint);
    // The companion editors for TA010C and TA011C are renamed txt…, made read-only and kept out of
    // the focus order, and their empty labels are hidden.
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
    // Each item is the text, a tab, then the stored value. Index 0 stores 1 and index 1 stores 2,
    // as paintIdentity expects.
    m_cboTA035->SetItems({ QStringLiteral("1.国内人士\t1"), QStringLiteral("2.国外人士\t2") });
    m_cboTA035->SetDataField(QStringLiteral("TA035"));
    // Placed by hand at row 5, grid columns 2 and 3, the slot of pair 1.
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
    // TA042 stores Y when checked and N when unchecked.
    m_chkTA042->SetValueChecked(QStringLiteral("Y"));
    m_chkTA042->SetValueUnchecked(QStringLiteral("N"));
    m_chkTA042->SetDataField(QStringLiteral("TA042"));
    grid->addWidget(m_chkTA042, 6, 2, 1, 2);
    // Only user clicks can clear the graduation date. Record changes refresh through
    // UpdateCommands without clearing it.
    connect(m_chkTA042, &TBitCheckBox::clicked, this, [this] { chkTA042Click(); });

    // The export's texts, kept here so that language packages translate them.
    m_memLNG = new QPlainTextEdit(page1);
    m_memLNG->setObjectName(QStringLiteral("memLNG"));
    // Six lines, read by index through ExportTexts: 0 is the folder failure, 1 the file written, 2
    // and 3 the question, 4 the failure to open, 5 the failure to save. %s marks each argument,
    // and trimming in ExportPlainText drops the trailing tabs.
    m_memLNG->setPlainText(QStringLiteral("创建目录：%s失败\t\n"
                                          "转出文档\t%s%s%s\n"
                                          "开启时若出现文本导入向导可直接点击完成钮进入!\t\n"
                                          "是否打开文档?\t\n"
                                          "开启%s失败!\t\n"
                                          "保存为---->%s%s失败!"));
    m_memLNG->hide();
    // The combo box, the radio group and the check box are all bound to dsMain here, after
    // creation.
    if (TdmCndI02 *dm = dmCndI02()) {
        for (auto *control : { static_cast<TFieldBoundControl *>(m_cboTA035),
                 static_cast<TFieldBoundControl *>(marriage), static_cast<TFieldBoundControl *>(m_chkTA042) })
            control->SetDataSource(dm->dsMain());
    }
    // Two pairs per row. The row after row 6 takes the spare height.
    stretchEditors(grid, 2, 6);
    InsertDataPage(page1, QStringLiteral("基本资料一"));
}

void TfrmCndI02::buildSecondDataPage()
{
    auto *page2 = new QWidget;
    page2->setObjectName(QStringLiteral("tsPg2"));
    QGridLayout *grid = pageGrid(page2);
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
    // Rows 4 and 5 have one pair each. Editor columns 1 and 3 share the spare width in the ratio
    // 1:2.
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
        // Entries read field;kind;editor name. Only CustomEdit entries with at least three parts
        // are used; TA009;CustomEdit;cboTA009G, for example, ties TA009 to that combo.
        for (const QString &entry : dataSet->controlType()) {
            const QStringList parts = entry.split(QLatin1Char(';'));
            if (parts.size() < 3 || parts.at(1) != QLatin1String("CustomEdit"))
                continue;
            Field *field = dataSet->findField(parts.at(0));
            // The combo is held through a QPointer, so the handler falls back to the stored code
            // if the combo is destroyed before the field.
            const QPointer<TKlDBComboBox> combo = findChild<TKlDBComboBox *>(parts.at(2));
            if (!field || !combo)
                continue;
            // For display, the stored code is replaced by the caption of the matching item: with
            // items 男\t1 and 女\t2, a stored 2 shows 女. For editing, or when nothing matches, the
            // code itself is shown.
            field->setOnGetText([combo](Field &f, QString &text, bool display) {
                text = f.asString();
                if (!display || !combo)
                    return;
                for (int i = 0; i < combo->Items().size(); ++i) {
                    if (combo->ValueOf(i) == text) {
                        const QString item = combo->Items().at(i);
                        // The caption is the text before the tab. An item without a tab gives
                        // indexOf -1, and left(-1) returns the whole item.
                        text = item.left(item.indexOf(QLatin1Char('\t')));
                        return;
                    }
                }
            });
        }
    }
}
