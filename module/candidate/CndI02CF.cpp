/*
 * Drives the candidate-entry window on top of the two-panel framework. The constructor builds the
 * head panel, the pages, the grid editors and the commands. After that, the overridden framework
 * hooks add the candidate rules. Settings and field definitions register the key, date, required
 * and currency fields with the data module. UpdateCommands keeps the import action, the graduation
 * date editor and the identity type in step with the record, while LoadRights, BeginAdd and
 * BeginEdit keep the interview grid read-only. The related-information menu and the F2 lookups
 * both read the current cdsMain record, and the plain-text export takes its message texts from the
 * hidden memLNG editor.
 */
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

// Factory handed to the framework so that it creates this window's data module, passing the
// framework's owner through.
TdmVoredir *createCandidateModule(QObject *owner)
{
    return new TdmCndI02(owner);
}

void setPaletteBase(QWidget *w, const QColor &colour)
{
    // Both the Active and the Inactive groups are set, so the colour stays when the window loses
    // focus. The Disabled group is left as it was.
    QPalette palette = w->palette();
    palette.setColor(QPalette::Active, QPalette::Base, colour);
    palette.setColor(QPalette::Inactive, QPalette::Base, colour);
    w->setPalette(palette);
}

} // namespace

const QList<TfrmCndI02::RelatedProgram> &TfrmCndI02::RelatedPrograms()
{
    // Built once, on the first call. Each entry gives the menu item's object name, its UTF-8
    // caption and the program code that RunRelated starts.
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
    // RememberHeadHeight runs last, after the head panel and the pages have been filled with
    // editors.
    buildHeadPanel();
    buildPages();
    // Renames the body's first tab, which shows the interview rows.
    pgBody()->setTabText(0, QStringLiteral("面试记录"));
    buildGridEditors();
    buildCommands();
    RememberHeadHeight();
}

TfrmCndI02::~TfrmCndI02() = default;

TdmCndI02 *TfrmCndI02::dmCndI02() const
{
    // Null when the framework's data module is not a TdmCndI02, which is why the callers below
    // check the result.
    return qobject_cast<TdmCndI02 *>(DataModule());
}

void TfrmCndI02::buildCommands()
{
    m_pmPeopleMd = new QMenu(this);
    m_pmPeopleMd->setObjectName(QStringLiteral("pmPeopleMd"));
    // One action per RelatedPrograms entry. The program code is captured by value, so each action
    // starts its own program.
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
    // Without an mnTools menu, the related programs can be reached only from the tool-bar button.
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
    // InstantPopup opens the menu on any click, because the button has no action of its own to
    // run.
    button->setPopupMode(QToolButton::InstantPopup);
    ToolBar()->addWidget(button);

    // The plain-text export and the import command are both set up only when the framework
    // provides miTable2Excel2. Otherwise neither exists, and UpdateCommands finds no miImport.
    if (QAction *plain = Action(QStringLiteral("miTable2Excel2"))) {
        ConnectCommand(plain, &QAction::triggered, [this] {
            if (TdmCndI02 *dm = dmCndI02())
                dm->ExportPlainText(cdsMain(), this, ExportTexts());
        });
        // Importing candidates sits beside exporting them.
        auto *import = new QAction(QStringLiteral("导入资料(&I)"), this);
        import->setObjectName(QStringLiteral("miImport"));
        // insertAction with nullptr appends at the end of MenuItem1. Without that menu, the action
        // exists but is shown nowhere.
        if (auto *menu = findChild<QMenu *>(QStringLiteral("MenuItem1")))
            menu->insertAction(nullptr, import);
        ConnectCommand(import, &QAction::triggered, [this] { OpenImport(); });
    }
}

void TfrmCndI02::OpenImport()
{
    // exec blocks until the import window closes, and the window is destroyed when the method
    // returns.
    TfrmImport window(dmCndI02(), this);
    window.exec();
}

// ---- start

void TfrmCndI02::LoadClientSettings()
{
    TfrmDouble::LoadClientSettings();
    // Focus targets are the editors named by addEdit: edTA001 for the key and edTA002 for the
    // first data field.
    SetFirstKeyEditor(findChild<QWidget *>(QStringLiteral("edTA001")));
    SetFirstDataEditor(findChild<QWidget *>(QStringLiteral("edTA002")));
    SetDocumentDateField(QStringLiteral("TA002"));
    // The field list format is the data set name, a colon, then the fields. The currency fields
    // below use the same format.
    AddRequiredFields(QStringLiteral("CdsMain:TA003"));
    // The base settings and editor choices above apply even without the candidate data module.
    // Only the module's own settings are skipped.
    TdmCndI02 *dm = dmCndI02();
    if (!dm)
        return;
    // TA002, the creation date, is named as the kept field, and TA001, the candidate number, as
    // the auto-number field.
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
    // TA012 (expected salary) and TA046 (current annual salary) are registered as money fields of
    // cdsMain.
    dm->RegisterCurrencyFields(nullptr, TdmBase::cdtMoney, QStringLiteral("CdsMain:TA012,TA046"));
}

// ---- commands

void TfrmCndI02::UpdateCommands()
{
    TfrmDouble::UpdateCommands();
    // miImport is enabled only while browsing and while adding is allowed. If miAdd is missing,
    // the import action's state is left unchanged.
    if (QAction *import = findChild<QAction *>(QStringLiteral("miImport")); import && Action(QStringLiteral("miAdd")))
        import->setEnabled(Action(QStringLiteral("miAdd"))->isEnabled() && FormState() == fsBrowse);
    // Passing false refreshes the editor state without clearing a stored date, because this runs
    // on every command update.
    followGraduation(false);
    paintIdentity();
}

void TfrmCndI02::chkTA042Click()
{
    // Passing true means that a user click which unchecks the box also clears the graduation date.
    followGraduation(true);
}

void TfrmCndI02::followGraduation(bool clear)
{
    auto *date = findChild<TKlDBEdit *>(QStringLiteral("edTA043"));
    if (!date || !m_chkTA042)
        return;
    const bool graduating = m_chkTA042->Checked();
    date->setEnabled(graduating);
    // Checked gives an enabled editor with the Base colour. Unchecked gives a disabled editor
    // painted with the Button colour.
    setPaletteBase(date, QApplication::palette(date).color(graduating ? QPalette::Base : QPalette::Button));
    // When the box is checked, or on a mere refresh, nothing is cleared.
    if (graduating || !clear)
        return;
    ClientDataSet *master = cdsMain();
    Field *field = master ? master->findField(QStringLiteral("TA043")) : nullptr;
    // The field is written only while the record is in Edit or Insert state. The editor's text is
    // cleared either way.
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
    // Index 0 applies identity type 1 and index 1 applies type 2, matching the combo's stored
    // values. Any other index, such as -1 with no selection, changes nothing.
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
        // Only visible fields are made read-only. Hidden ones keep their state.
        for (Field *field : body->fields()) {
            if (field->isVisible())
                field->setReadOnly(true);
        }
    }
}

bool TfrmCndI02::BeginAdd(bool clearKept)
{
    const bool adding = TfrmDouble::BeginAdd(clearKept);
    // The base handler's result is returned unchanged, but body editing is switched off
    // afterwards, as the LoadRights comment explains.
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
    // In browse state, the identity and duplicate checks below are skipped.
    if (FormState() == fsBrowse)
        return true;
    TdmCndI02 *dm = dmCndI02();
    if (!dm)
        return true;
    // Only for cdsMain, the field that the module names as required for identity is checked. Every
    // non-browse check then ends with the module's duplicate check.
    if (dataSet == cdsMain() && !CheckFields(dataSet, QStringLiteral("CdsMain:") + dm->RequiredIdentityField()))
        return false;
    return dm->CheckDuplicates();
}

// ---- related information

QString TfrmCndI02::RelatedCondition() const
{
    // With no active master data set, or no TA001 field, the condition compares with an empty
    // string.
    const Field *number = cdsMain() && cdsMain()->isActive() ? cdsMain()->findField(QStringLiteral("TA001")) : nullptr;
    QString value = number ? number->asString() : QString();
    // Single quotes are doubled, so a number O'Neil gives TA001 ='O''Neil' and stays one SQL
    // string literal.
    value.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("TA001 ='") + value + QLatin1Char('\'');
}

int TfrmCndI02::RunRelated(const QString &programCode)
{
    // Returns -1 when there is no broker session. Otherwise it returns RunProgram's own result.
    if (!Brokers())
        return -1;
    Variant result;
    return Brokers()->RunProgram(programCode, RelatedCondition(), true, result, Variant::fromList({ 8, 0, Variant() }));
}

// ---- lookups

void TfrmCndI02::HandleF2(int &key, QWidget *control)
{
    TfrmDouble::HandleF2(key, control);
    // Lookups here serve only the head and page editors. The body grid and its in-place editors
    // are left to the base handler.
    if (!control || control == gdBody1() || gdBody1()->isAncestorOf(control))
        return;
    // The bound field must exist in cdsMain. It is upper-cased so that the column lists in lookup
    // match whatever case it is bound with.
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
    // Phrase columns use the phrase picker and date columns use the day input. Both lists are
    // built once.
    static const QStringList phrases
        = { QStringLiteral("TA004"), QStringLiteral("TA033"), QStringLiteral("TA034"), QStringLiteral("TA044"),
              QStringLiteral("TA047"), QStringLiteral("TA048"), QStringLiteral("TA013"), QStringLiteral("TA031") };
    static const QStringList dates
        = { QStringLiteral("TA002"), QStringLiteral("TA007"), QStringLiteral("TA014"), QStringLiteral("TA043") };
    if (phrases.contains(column)) {
        QString text = field->text();
        // The field is written only when the picker returns a non-negative result and a non-empty
        // phrase, so cancelling keeps the old text.
        if (brokers->PickPhrase(text) >= 0 && !text.isEmpty())
            SetFieldText(field, text);
    } else if (dates.contains(column)) {
        // A stored value that is not a valid yyyyMMdd date, an empty one for example, opens the
        // input at today.
        const QDate current = QDate::fromString(field->asString().trimmed(), QStringLiteral("yyyyMMdd"));
        const QDate start = current.isValid() ? current : QDate::currentDate();
        const QString answer = brokers->InputDay(DateKind() > 3, start.toString(QStringLiteral("yyyyMMdd")));
        if (!answer.isEmpty())
            SetFieldText(field, answer);
    } else if (column == QLatin1String("TA010") || column == QLatin1String("TA011")) {
        Variant rows;
        auto *edit = qobject_cast<QLineEdit *>(control);
        const QString current = edit ? edit->text() : field->text();
        // TA010 looks up CNDMV and TA011 looks up CMSMV, passing in the text currently shown.
        brokers->LookupData(column == QLatin1String("TA010") ? QStringLiteral("CNDMV") : QStringLiteral("CMSMV"),
            QStringLiteral("01"), rows, {}, {}, {}, 0, false, false, current, Variant(QString()));
        if (!rows.isArray() || rows.length() == 0)
            return;
        // The result may be a list of rows or a single row. Either way, the first cell is taken:
        // [[A,B]] and [A,B] both give A.
        const Variant first = rows.at(0).isArray() ? rows.at(0) : rows;
        if (!first.isArray() || first.length() == 0)
            return;
        const QString value = first.at(0).toString();
        if (edit)
            edit->setText(value);
        SetFieldText(field, value);
    } else if (column == QLatin1String("TA027") || column == QLatin1String("TA029")) {
        // TA027 and TA029 use the address picker. An empty answer leaves the field unchanged.
        const QString answer = brokers->PickAddress(field->text());
        if (!answer.isEmpty())
            SetFieldText(field, answer);
    }
}

// ---- export

QStringList TfrmCndI02::ExportTexts() const
{
    // Lines are split on \n and a trailing \r is dropped, so CRLF text gives the same lines as LF
    // text.
    QStringList lines = m_memLNG ? m_memLNG->toPlainText().split(QLatin1Char('\n')) : QStringList();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // Padded to at least six entries, the indexes 0 to 5 that ExportPlainText reads, so a shorter
    // memo yields empty texts.
    while (lines.size() < 6)
        lines.append(QString());
    return lines;
}

void TfrmCndI02::FormClose(TCloseAction &action)
{
    // caFree asks the framework to free the window once it has closed.
    action = caFree;
    // The result code is 1 in run modes 7 and 8 and 2 otherwise. It is set before the base handler
    // runs.
    SetResultCode(RunMode() == 7 || RunMode() == 8 ? 1 : 2);
    TfrmDouble::FormClose(action);
}
