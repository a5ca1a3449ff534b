// Layout documents, grid views and options on real windows over the test databases.
#include "FormRig.h"

#include "candidate/CndI02CF.h"
#include "controls/FDBGrid.h"
#include "controls/KlcEdit.h"
#include "core/IniFile.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/BaseCD.h"
#include "settings/GridViews.h"
#include "settings/LayoutApply.h"
#include "settings/LayoutDoc.h"
#include "settings/OptionsCF.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

const QString Company = QStringLiteral("OWJnez49");

// Replaces the stored layout document of program CNDI02 for the company above by updating its
// ADMLY row, so the next window start reads it. An UPDATE never inserts, so the row must already
// exist in the test database. The assertion on one affected row fails when it is missing, rather
// than letting the document go unapplied without notice.
void setLayout(server::Storage &storage, const QString &document)
{
    QSqlQuery q(storage.connection());
    q.prepare(QStringLiteral("UPDATE ADMLY SET LY003 = ? WHERE LY001 = ? AND LY002 = ?"));
    q.addBindValue(document);
    q.addBindValue(Company);
    q.addBindValue(QStringLiteral("CNDI02"));
    ASSERT_TRUE(q.exec());
    ASSERT_EQ(q.numRowsAffected(), 1);
}

// RequiredFields is read as groups split on ';', each a dataset name, a colon and its fields. The
// text after "cdsMain:" (8 characters, matched case-insensitively) is returned. For example,
// "cdsMain:TA001,TA015;cdsBody1:TH001" gives "TA001,TA015". Empty groups from doubled separators
// are skipped, and the result is empty when no group names cdsMain.
QString requiredOfMain(const TfrmBase &form)
{
    const QStringList groups = form.RequiredFields().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &group : groups) {
        if (group.startsWith(QLatin1String("cdsMain:"), Qt::CaseInsensitive))
            return group.mid(8);
    }
    return {};
}

// A widget placed on a QToolBar is shown or hidden through the QAction that holds it. So this
// looks for the action whose widget is the named button and reports that action's visibility. It
// answers false when no action of the toolbar holds the button.
bool toolBarShows(TfrmBase &form, const char *buttonName)
{
    QToolButton *button = form.Button(QLatin1String(buttonName));
    for (QAction *action : form.ToolBar()->actions()) {
        if (form.ToolBar()->widgetForAction(action) == button)
            return action->isVisible();
    }
    return false;
}

// Stored through a session of the user, as an earlier options dialog would have.
void prefer(const std::shared_ptr<server::Storage> &storage, const QString &user, const QString &password,
    const QString &scope, const QString &path, const QString &value)
{
    // A separate services object on the same storage writes the preference straight into the
    // database, before any window starts. The calls go in order: Login, then SetSession, then the
    // SetUserDefine counter call, whose second argument lists company, user, scope, path and value
    // in that order.
    auto services = std::make_shared<server::ServicesObject>(storage);
    services->call(QStringLiteral("Login"), Company, user, password);
    services->call(QStringLiteral("SetSession"), Company, user, Company);
    const Variant answer = services->call(QStringLiteral("GETCOUNTER"), QStringLiteral("SetUserDefine"),
        Variant::fromList({ Company, user, scope, path, value }), Variant::fromList({ Company, Company }));
    // An empty answer counts as success; any other text fails the assertion and prints the path
    // concerned.
    ASSERT_EQ(answer.toString(), QString()) << path.toStdString();
}

// The SetUserDefine calls of the window's session since the log was cleared.
QList<VariantList> preferenceWrites(const FormRig &rig)
{
    QList<VariantList> writes;
    // The call arguments are read at the positions of the log entries, so log and calls are
    // treated as parallel lists. Only GETCOUNTER entries whose first argument is "SetUserDefine"
    // are kept. The result is their argument list, in which value(2) is the scope, value(3) the
    // path and value(4) the stored value.
    for (qsizetype i = 0; i < rig.host.counter->log.size(); ++i) {
        const VariantList &call = rig.host.counter->calls.at(i);
        if (rig.host.counter->log.at(i).startsWith(QLatin1String("GETCOUNTER("))
            && call.value(0).toString() == QLatin1String("SetUserDefine"))
            writes << call.value(1).toList();
    }
    return writes;
}

// Runs the window's options command; `script` sets the dialog before OK.
void runOptions(FormRig &rig, const std::function<void(TfrmOptions &)> &script)
{
    // The script is queued on a zero timer before the command is triggered, so it runs from the
    // event loop once the options dialog is up. Every visible TfrmOptions among the top-level
    // widgets is handed to the script and then closed with its btnOK button. When none is visible,
    // nothing is done.
    QTimer::singleShot(0, [script] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<TfrmOptions *>(w); dialog && dialog->isVisible()) {
                script(*dialog);
                dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            }
        }
    });
    rig.form->Action(QStringLiteral("miOptions"))->trigger();
}

QCheckBox *box(TfrmOptions &dialog, const char *name)
{
    // Returns null when the dialog has no check box of that name; callers click the result
    // directly.
    return dialog.findChild<QCheckBox *>(QLatin1String(name));
}

} // namespace

class SettingsFormTest : public FormTest
{
protected:
    // Starts the candidate window for the given user, KL by default; prefer stores its preferences
    // for KL with the password "kl-test".
    void startCandidate(const QString &user = QStringLiteral("KL"))
    {
        FormRig::Start s;
        s.user = user;
        s.window = [] { return new TfrmCndI02; };
        start(s);
    }
};

TEST_F(SettingsFormTest, TheDemoLayoutMovesRenamesAndRequires)
{
    QFile demo(QStringLiteral(TESSARO_CLIENT_DIR "/../seed/layout-CNDI02.xml"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    // The seed document must be stored before startCandidate, because the window reads its layout
    // from the database when it starts.
    setLayout(*m_storage, QString::fromUtf8(demo.readAll()));
    startCandidate();
    rig->show();
    auto *form = rig->form.data();
    auto *remarks = form->findChild<TKlDBEdit *>(QStringLiteral("edTA031"));
    ASSERT_TRUE(remarks);
    // The demo document moves edTA031 to the user-defined page and renames edTA022. It also makes
    // TA015 required and gives edUDF03 the Custom data source.
    EXPECT_TRUE(form->tbsUDF()->isAncestorOf(remarks)) << "moved to the user-defined page by its name";
    EXPECT_EQ(remarks->EditLabel()->parentWidget(), remarks->parentWidget()) << "its caption goes with it";
    EXPECT_TRUE(form->pgHead()->isTabVisible(form->pgHead()->indexOf(form->tbsUDF())));
    EXPECT_FALSE(remarks->isHidden());
    EXPECT_EQ(form->findChild<TKlDBEdit *>(QStringLiteral("edTA022"))->Caption(), QStringLiteral("英文名"));
    EXPECT_TRUE(requiredOfMain(*form).split(QLatin1Char(',')).contains(QStringLiteral("TA015")))
        << requiredOfMain(*form).toStdString();
    // The renamed caption also becomes the display label of the bound field, not only the edit's
    // caption.
    EXPECT_EQ(form->cdsMain()->fieldByName(QStringLiteral("TA022")).displayLabel(), QStringLiteral("英文名"));
    // The user-defined data origin looks up phrases.
    EXPECT_EQ(
        form->UdfComponentSetting(QStringLiteral("edUDF03"), QStringLiteral("DataSource")), QStringLiteral("Custom"));
    // A setting the document does not hold comes back as the Missing marker, not as an empty
    // string.
    EXPECT_EQ(form->UdfComponentSetting(QStringLiteral("edUDF02"), QStringLiteral("DataSource")), TMT_Doc::Missing);
    EXPECT_EQ(form->findChild<QWidget *>(QStringLiteral("edUDF03"))->toolTip(), QStringLiteral("[F2]常用语查询"));

    // The moved edit has a place of its own on the page.
    form->pgHead()->setCurrentWidget(form->tbsUDF());
    QApplication::processEvents();
    // The screenshot is taken only when TESSARO_SHOT_DIR is set; otherwise the test writes no
    // file.
    if (const QString shot = qEnvironmentVariable("TESSARO_SHOT_DIR"); !shot.isEmpty())
        form->grab().save(shot + QStringLiteral("/demo-udf-page.png"));
    EXPECT_TRUE(remarks->isVisible());
    EXPECT_GT(remarks->width(), 50);
    // Edits may sit under different parents, so each rectangle is mapped into form coordinates
    // before the overlap check. Only visible controls whose names start with "ed" are compared
    // with the moved edit.
    for (QWidget *other : form->tbsUDF()->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^ed")))) {
        if (other != remarks && other->isVisible())
            EXPECT_FALSE(QRect(other->mapTo(form, QPoint()), other->size())
                             .intersects(QRect(remarks->mapTo(form, QPoint()), remarks->size())))
                << other->objectName().toStdString();
    }
}

TEST_F(SettingsFormTest, AMovedControlLandsOnThePageNamedByItsCaption)
{
    // The Parent of a component is matched against the caption the same document gives tbsUDF.
    // "Header" names the header panel, and a caption no page has leaves the edit where it was.
    setLayout(*m_storage,
        QStringLiteral("<MT_User><Components>"
                       "<Component ID=\"tbsUDF\"><Caption>附加资料</Caption></Component>"
                       "<Component ID=\"edTA008\"><Parent>附加资料</Parent></Component>"
                       "<Component ID=\"edTA016\"><Parent>附加资料</Parent></Component>"
                       "<Component ID=\"edTA037\"><Parent>Header</Parent></Component>"
                       "<Component ID=\"edTA013\"><Parent>no such page</Parent></Component>"
                       "</Components></MT_User>"));
    startCandidate();
    // Captured before the first show, while the layout has not yet moved anything, so it can be
    // compared with the parent after show.
    QWidget *ownPage = rig->form->findChild<QWidget *>(QStringLiteral("edTA013"))->parentWidget();
    rig->show();
    auto *form = rig->form.data();
    const int page = form->pgHead()->indexOf(form->tbsUDF());
    EXPECT_EQ(form->pgHead()->tabText(page), QStringLiteral("附加资料"));
    for (const char *name : { "edTA008", "edTA016" }) {
        auto *edit = form->findChild<TKlDBEdit *>(QLatin1String(name));
        EXPECT_TRUE(form->tbsUDF()->isAncestorOf(edit)) << name;
        EXPECT_EQ(edit->EditLabel()->parentWidget(), edit->parentWidget()) << name;
    }
    EXPECT_EQ(form->findChild<QWidget *>(QStringLiteral("edTA037"))->parentWidget(), form->pnlHead());
    EXPECT_FALSE(form->pnlHead()->isHidden()) << "the header panel shows what was put on it";
    EXPECT_EQ(form->findChild<QWidget *>(QStringLiteral("edTA013"))->parentWidget(), ownPage) << "no such page";

    // The two moved edits do not share a place.
    form->pgHead()->setCurrentIndex(page);
    QApplication::processEvents();
    // Both edits end up under the same page, so their geometries share one coordinate system and
    // can be compared directly.
    const QRect first = form->findChild<QWidget *>(QStringLiteral("edTA008"))->geometry();
    const QRect second = form->findChild<QWidget *>(QStringLiteral("edTA016"))->geometry();
    EXPECT_FALSE(first.intersects(second));
}

TEST_F(SettingsFormTest, ALayoutReachesOnlyWhatUsersMaySet)
{
    // Each entry tries to change something users may not set. These include rights, result code,
    // run mode, start text, module file, bound field, object name, the nesting of the page
    // control, grid and toolbar, command enabling, the language file and the code page. There are
    // also non-numeric, negative and oversized geometry, unknown or missing IDs, and a grid field
    // with bad values. The assertions below check that each stays as the window set it, while the
    // caption and the Visible and Enabled flags of an edit do apply.
    setLayout(*m_storage,
        QStringLiteral("<MT_User><Components>"
                       "<Component ID=\"frmCndI02\"><AllowedOperations>0</AllowedOperations><ResultCode>7</ResultCode>"
                       "<RunMode>10</RunMode><StartText>1=1</StartText><ModuleFileName>/tmp/x.so</ModuleFileName>"
                       "<Caption>候选人</Caption><Width>-5</Width><Left>99999999</Left></Component>"
                       "<Component ID=\"edTA003\"><DataField>TA048</DataField><objectName>edX</objectName>"
                       "<MaxLength>abc</MaxLength><Width>-50</Width><Top>2147483647</Top><LabelSpacing>99999999</"
                       "LabelSpacing></Component>"
                       "<Component ID=\"edTA004\"><Visible>F</Visible></Component>"
                       "<Component ID=\"edTA007\"><DCVisible>no</DCVisible><Enabled>0</Enabled></Component>"
                       "<Component ID=\"pgHead\"><Parent>tbsHead1</Parent></Component>"
                       "<Component ID=\"tbsBrowse\"><Parent>Header</Parent></Component>"
                       "<Component ID=\"gdHead\"><Parent>tbsHead1</Parent></Component>"
                       "<Component ID=\"tbMain\"><Parent>tbsHead1</Parent></Component>"
                       "<Component ID=\"miDelete\"><Enabled>True</Enabled><Caption>Remove</Caption></Component>"
                       "<Component ID=\"btnDelete\"><Enabled>True</Enabled></Component>"
                       "<Component ID=\"LangController\"><FileName>/etc/passwd</FileName></Component>"
                       "<Component ID=\"KlConverter\"><SystemCodePage>950</SystemCodePage></Component>"
                       "<Component ID=\"edNothing\"><Caption>x</Caption></Component>"
                       "<Component><Caption>no id</Caption></Component>"
                       "</Components>"
                       "<gdHead><Field ID=\"TA003\"><DisplayWidth>-1</DisplayWidth><Index>abc</Index></Field></gdHead>"
                       "</MT_User>"));
    FormRig::Start s;
    s.window = [] { return new TfrmCndI02; };
    // Delete is left out of the rights so that both the layout's AllowedOperations of 0 and its
    // Enabled of True on delete can be seen not to change them.
    s.allowed = TfrmVoredir::AllOperations & ~TfrmVoredir::opDelete;
    start(s);
    auto *form = rig->form.data();
    // These values are read before show, when the layout is not yet applied, and are compared with
    // the same values afterwards.
    const int widthBefore = form->cdsMain()->fieldByName(QStringLiteral("TA003")).displayWidth();
    QWidget *pagesParent = form->pgHead()->parentWidget();
    const int browseIndex = form->pgHead()->indexOf(form->tbsBrowse());
    const bool headHidden = form->pnlHead()->isHidden();
    rig->show();
    EXPECT_EQ(form->AllowedOperations(), TfrmVoredir::AllOperations & ~TfrmVoredir::opDelete);
    EXPECT_EQ(form->ResultCode(), 0);
    EXPECT_EQ(form->RunMode(), 0);
    EXPECT_EQ(form->StartText(), QString());
    // The module path stays the one the window was started with; the layout's ModuleFileName is
    // ignored.
    EXPECT_EQ(form->ModuleFileName(), QStringLiteral("/opt/tessaro/CNDI02C.so"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("候选人")) << "the caption is the user's to set";
    auto *name = form->findChild<TKlDBEdit *>(QStringLiteral("edTA003"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->DataField(), QStringLiteral("TA003"));
    EXPECT_GT(name->width(), 0);
    EXPECT_LT(name->LabelSpacing(), 100);
    EXPECT_TRUE(form->findChild<QWidget *>(QStringLiteral("edTA004"))->isHidden());
    // DCVisible with the text "no" still counts as true, so edTA007 stays shown, while its Enabled
    // of 0 does apply.
    EXPECT_FALSE(form->findChild<QWidget *>(QStringLiteral("edTA007"))->isHidden()) << "\"no\" is a true flag";
    EXPECT_FALSE(form->findChild<QWidget *>(QStringLiteral("edTA007"))->isEnabled());
    EXPECT_EQ(form->pgHead()->parentWidget(), pagesParent);
    EXPECT_EQ(form->pgHead()->indexOf(form->tbsBrowse()), browseIndex);
    EXPECT_EQ(form->gdHead()->parentWidget(), form->tbsBrowse());
    EXPECT_EQ(form->ToolBar()->parentWidget(), form);
    EXPECT_EQ(form->pnlHead()->isHidden(), headHidden);
    // A command's caption is open to the layout even though its Enabled flag is not.
    EXPECT_EQ(form->Action(QStringLiteral("miDelete"))->text(), QStringLiteral("Remove"));
    // Commands follow the rights and the window's state, not the layout.
    QAction *remove = form->Action(QStringLiteral("miDelete"));
    remove->setEnabled(false);
    // SetComponentProperty answers false for Enabled on a command and on a toolbar button, and
    // leaves the disabled state as it was.
    EXPECT_FALSE(Layout::SetComponentProperty(*form, remove, QStringLiteral("Enabled"), QStringLiteral("True")));
    EXPECT_FALSE(remove->isEnabled());
    QToolButton *button = form->Button(QStringLiteral("btnDelete"));
    button->setEnabled(false);
    EXPECT_FALSE(Layout::SetComponentProperty(*form, button, QStringLiteral("Enabled"), QStringLiteral("True")));
    EXPECT_FALSE(button->isEnabled());
    // The code page stays 936 even though the layout asks for 950.
    EXPECT_EQ(form->SystemCodePage(), QStringLiteral("936"));
    EXPECT_EQ(form->cdsMain()->fieldByName(QStringLiteral("TA003")).displayWidth(), widthBefore);
}

TEST_F(SettingsFormTest, AnUnreadableLayoutGivesTheDefaultDocument)
{
    // The document is cut off inside a Component element. It cannot be parsed, so the window falls
    // back to the default document and moves nothing.
    setLayout(*m_storage, QStringLiteral("<MT_User><Components><Component ID=\"edTA003\">"));
    startCandidate();
    QWidget *ownPage = rig->form->findChild<QWidget *>(QStringLiteral("edTA031"))->parentWidget();
    rig->show();
    EXPECT_TRUE(rig->form->LayoutDoc().IsDefault());
    EXPECT_EQ(rig->form->findChild<QWidget *>(QStringLiteral("edTA031"))->parentWidget(), ownPage);
    EXPECT_EQ(rig->form->LayoutDoc().ComponentSetting(QStringLiteral("edUDF01"), QStringLiteral("DataSource")),
        TMT_Doc::Missing);
}

TEST_F(SettingsFormTest, ANewRecordTakesTheComboDefaultOfTheLayout)
{
    // Tag names are matched without regard to case here, since both DEFAULTTEXT and defaulttext
    // appear. An empty default leaves the field empty.
    setLayout(*m_storage,
        QStringLiteral("<MT_User><Components>"
                       "<Component ID=\"cboTA035\"><DEFAULTTEXT>2</DEFAULTTEXT></Component>"
                       "<Component ID=\"cboTA036\"><defaulttext></defaulttext></Component>"
                       "</Components></MT_User>"));
    FormRig::Start s;
    // Builds a plain single-table window with two combos on tbsHead1, bound to the main data
    // source. Each item is a caption and a stored value separated by a tab, so "二\t2" stores "2".
    s.window = [] {
        auto *form = new TfrmSingle;
        for (const char *name : { "TA035", "TA036" }) {
            auto *combo = new TKlDBComboBox(form->tbsHead1());
            combo->setObjectName(QStringLiteral("cbo") + QLatin1String(name));
            combo->SetItems({ QStringLiteral("一\t1"), QStringLiteral("二\t2") });
            combo->SetDataField(QLatin1String(name));
            combo->SetDataSource(form->dmBase()->dsMain());
        }
        return form;
    };
    start(s);
    rig->show();
    ASSERT_TRUE(rig->form->BeginAdd(true));
    // Values are trimmed before comparing, so padding in the stored string does not matter.
    EXPECT_EQ(rig->main()->fieldByName(QStringLiteral("TA035")).asString().trimmed(), QStringLiteral("2"));
    EXPECT_EQ(rig->main()->fieldByName(QStringLiteral("TA036")).asString().trimmed(), QString());
    // The added record is cancelled so that no pending insert is left when the rig closes the
    // window.
    rig->form->CancelRecord(false);
}

TEST_F(SettingsFormTest, TheSharedGridViewServesUntilTheUserSavesOwn)
{
    startCandidate();
    // The installation's shared view, before the window's first show loads views.
    const QString shared = GridViews::Folder() + QStringLiteral("CNDI02C.ugs");
    const QString own = GridViews::Folder() + QStringLiteral("KL/CNDI02C.ugs");
    {
        QDir().mkpath(GridViews::Folder());
        QFile file(shared);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The inner scope closes the file, so its content is on disk before the first show loads
        // views.
        file.write("[cdsMain]\nTA003=0;33\nTA001=x;5\n");
    }
    rig->show();
    Field &name = rig->main()->fieldByName(QStringLiteral("TA003"));
    EXPECT_EQ(name.index(), 0);
    EXPECT_EQ(name.displayWidth(), 33);

    // Saving writes the user's own file, which is read from then on.
    name.setDisplayWidth(21);
    // The NG command saves the grid views; the assertion below shows it writes the user's own file
    // rather than the shared one.
    rig->form->Action(QStringLiteral("NG"))->trigger();
    ASSERT_TRUE(QFile::exists(own));
    name.setDisplayWidth(5);
    name.setIndex(4);
    // After the save, the widths are changed on purpose. Reloading brings back 21 and index 0 from
    // the user's own file, not 33 from the shared one, and the shared file keeps "0;33".
    rig->form->LoadGridViews();
    EXPECT_EQ(name.displayWidth(), 21);
    EXPECT_EQ(name.index(), 0);
    tessaro::IniFile sharedFile(shared);
    EXPECT_EQ(sharedFile.value(QStringLiteral("cdsMain"), QStringLiteral("TA003")), QStringLiteral("0;33"));

    // A save that cannot be written says so.
    ASSERT_TRUE(QFile::remove(own));
    ASSERT_TRUE(QDir(GridViews::Folder()).removeRecursively());
    {
        // Folder() ends with a separator, so chopped(1) is the folder's own path. An empty file
        // created there blocks the folder from being made again, so the next save cannot write.
        QDir().mkpath(QFileInfo(GridViews::Folder().chopped(1)).absolutePath());
        QFile blocker(GridViews::Folder().chopped(1));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Clears the messages shown so far, so the comparison sees only what this failed save reports:
    // exactly one message, E000075.
    rig->clearShown();
    rig->form->Action(QStringLiteral("NG"))->trigger();
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000075") });
}

TEST_F(SettingsFormTest, AnOptionsChangeIsKeptForTheUserOnTheServer)
{
    startCandidate();
    rig->show();
    ASSERT_TRUE(rig->form->IsKeepOnAdd());
    runOptions(*rig, [](TfrmOptions &dialog) { box(dialog, "chkKeepOnAdd")->click(); });
    EXPECT_FALSE(rig->form->IsKeepOnAdd()) << "keep-on-add takes effect at once";

    // Resetting the rig closes the window before a new one starts. The setting must therefore come
    // back from the server, not from the old window.
    rig.reset();
    startCandidate();
    EXPECT_FALSE(rig->form->IsKeepOnAdd()) << "a second session of the same user";
    rig.reset();
    startCandidate(QStringLiteral("HR01"));
    EXPECT_TRUE(rig->form->IsKeepOnAdd()) << "another user keeps the default";
}

TEST_F(SettingsFormTest, OptionsWriteOnlyWhatChanged)
{
    startCandidate();
    rig->show();
    // The log is cleared after show so that calls made while the window started are not counted as
    // option writes.
    rig->host.counter->clearLog();
    runOptions(*rig, [](TfrmOptions &dialog) {
        // With nothing stored, every number box starts checked, so both examples show thousands
        // separators and trailing zeros.
        EXPECT_EQ(dialog.MoneyExample(), QStringLiteral("9,999,999.90")) << "nothing stored: every box checked";
        EXPECT_EQ(dialog.QuantityExample(), QStringLiteral("9,999,999.900"));
    });
    EXPECT_TRUE(preferenceWrites(*rig).isEmpty()) << "OK without a change writes nothing";

    runOptions(*rig, [](TfrmOptions &dialog) {
        box(dialog, "chkMoneyAutoZero")->click();
        EXPECT_EQ(dialog.MoneyExample(), QStringLiteral("9,999,999.9"));
    });
    const QList<VariantList> writes = preferenceWrites(*rig);
    ASSERT_EQ(writes.size(), 1);
    // One write carries every number setting at once, in an NumberFieldsSetting element, under the
    // scope and path asserted here.
    EXPECT_EQ(writes.at(0).value(2).toString(), QStringLiteral("********************"));
    EXPECT_EQ(writes.at(0).value(3).toString(), QStringLiteral("."));
    EXPECT_EQ(writes.at(0).value(4).toString(),
        QStringLiteral(
            "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>True</QuantityFieldAutoZero>  "
            "<QuantityFieldThousand>True</QuantityFieldThousand>  <MoneyFieldAutoZero>False</MoneyFieldAutoZero>  "
            "<MoneyFieldThousand>True</MoneyFieldThousand></NumberFieldsSetting>"));
    EXPECT_FALSE(rig->form->dmBase()->MoneyFieldAutoZero()) << "handed to the data module at once";
}

TEST_F(SettingsFormTest, ColourManagementGoesAtOnceAndComesBackWithTheNextStart)
{
    // The preference is stored under the program scope CNDI02 before the window starts, so the
    // start reads colour management as on.
    prefer(m_storage, QStringLiteral("KL"), QStringLiteral("kl-test"), QStringLiteral("CNDI02"),
        QStringLiteral("InputSettings003/IsColorManage"), QStringLiteral("True"));
    startCandidate();
    rig->show();
    ASSERT_TRUE(rig->form->IsColorManage());
    ASSERT_TRUE(toolBarShows(*rig->form, "btnColorFilter"));
    // Cleared after show, so only the write made by the options dialog is counted.
    rig->host.counter->clearLog();
    runOptions(*rig, [](TfrmOptions &dialog) { box(dialog, "chkColorManage")->click(); });
    EXPECT_FALSE(rig->form->IsColorManage());
    EXPECT_FALSE(toolBarShows(*rig->form, "btnColorFilter"));
    const QList<VariantList> writes = preferenceWrites(*rig);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.at(0).value(2).toString(), QStringLiteral("CNDI02")) << "colour management is per program";

    // Checking the box again leaves the setting off in the running window; only the next start
    // turns it back on.
    runOptions(*rig, [](TfrmOptions &dialog) { box(dialog, "chkColorManage")->click(); });
    EXPECT_FALSE(rig->form->IsColorManage()) << "switching on waits for the next start";
    rig.reset();
    startCandidate();
    EXPECT_TRUE(rig->form->IsColorManage());
}

// The dialog in each language: every text fits its control, nothing is left in Chinese in English.
TEST_F(SettingsFormTest, TheOptionsDialogSpeaksEachLanguageAndFits)
{
    // Each code page starts its own window and rig, and the rig is reset at the end of the pass
    // before the next start.
    for (const char *codePage : { "936", "950", "437" }) {
        SCOPED_TRACE(codePage);
        FormRig::Start s;
        s.uiCodePage = QLatin1String(codePage);
        s.window = [] { return new TfrmCndI02; };
        start(s);
        rig->show();
        {
            // The dialog is built directly with the form as parent rather than through runOptions,
            // so it can be shown and inspected without being closed by OK.
            TfrmOptions dialog(rig->form);
            dialog.show();
            QApplication::processEvents();
            const QString shot = qEnvironmentVariable("TESSARO_SHOT_DIR");
            // Both tabs of pgOptions are made current in turn so that each page gets laid out, and
            // a screenshot is taken only when TESSARO_SHOT_DIR is set.
            for (int page = 0; page < 2; ++page) {
                dialog.findChild<QTabWidget *>(QStringLiteral("pgOptions"))->setCurrentIndex(page);
                QApplication::processEvents();
                if (!shot.isEmpty())
                    dialog.grab().save(
                        shot + QStringLiteral("/options-%1-%2.png").arg(QLatin1String(codePage)).arg(page));
            }
            QStringList texts;
            // Only named buttons visible in the dialog are checked. Each must be at least as wide
            // as its size hint, so that its text is not clipped.
            for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>()) {
                if (button->objectName().isEmpty() || !button->isVisibleTo(&dialog))
                    continue;
                texts << button->text();
                EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
            }
            texts << dialog.windowTitle();
            // For code page 437, no collected text may hold a Han character, and the title must be
            // the English one.
            if (QLatin1String(codePage) == QLatin1String("437")) {
                for (const QString &text : std::as_const(texts))
                    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\p{Han}")))) << text.toStdString();
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Options"));
            } else if (QLatin1String(codePage) == QLatin1String("950")) {
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("選項"));
            } else {
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选项"));
            }
            dialog.close();
        }
        rig.reset();
    }
}
