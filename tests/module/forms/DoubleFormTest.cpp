// The master-detail window over the demo server: candidates with their
// interview rows.
#include "FormRig.h"

#include "controls/FDBGrid.h"
#include "core/Dialogs.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "data/Provider.h"
#include "core/Exception.h"
#include "datamodules/DoubleCD.h"
#include "forms/DoubleCF.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QShortcut>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Stands in for the client's main menu, which takes the message-centre text.
class MainMenuStandIn : public QWidget
{
    Q_OBJECT
public:
    MainMenuStandIn() { setObjectName(QStringLiteral("Orv_Steward_MainMenu")); }
    // Records each delivery in the three lists at once, so index i of `senders`, `ids` and
    // `received` always describes the same call.
    Q_INVOKABLE void copyData(qint64 sender, int id, const QByteArray &data)
    {
        senders.append(sender);
        ids.append(id);
        received.append(data);
    }
    // Parallel lists with one entry per `copyData` call: the sender's window id, the numeric id
    // and the raw bytes.
    QList<qint64> senders;
    QList<int> ids;
    QList<QByteArray> received;
};

// The application server after the connection dropped: every save raises.
class DroppedOnSave : public AutomationObject
{
public:
    // Wraps the live application-server reference so the test can later reattach the same `inner`
    // object unchanged.
    explicit DroppedOnSave(AutomationRef inner)
        : m_inner(std::move(inner))
    {
    }
    // Only `ApplyUpdates` throws. Reads, lookups and every other member still go to the real
    // server, so the form can open and edit normally and fails only when it saves.
    Variant invoke(const QString &member, VariantList &args) override
    {
        if (member == QLatin1String(AppServerMembers::ApplyUpdates))
            throw Exception(QStringLiteral("the connection to the application server was lost"));
        return m_inner->invoke(member, args);
    }
    // Property reads and writes pass through untouched, so the form sees the same server state as
    // before the wrap.
    Variant getProperty(const QString &name) override { return m_inner->getProperty(name); }
    void setProperty(const QString &name, const Variant &value) override { m_inner->setProperty(name, value); }

private:
    AutomationRef m_inner;
};

} // namespace

// The helpers read the form through its own accessors, and read storage directly with SQL. Tests
// can then compare what the window shows with what was actually stored.
class DoubleFormTest : public FormTest
{
protected:
    // Builds a fresh rig whose window factory makes a `TfrmDouble`, then shows it. "KL" is one of
    // the users the rig holds a password for. Keep-on-add is turned off after showing, so a
    // successful save returns the form to browse.
    void startDouble(const QString &user = QStringLiteral("KL"))
    {
        FormRig::Start s;
        s.user = user;
        s.window = [] { return new TfrmDouble; };
        start(s);
        rig->show();
        // Tests that want the next add after a save say so.
        form()->SetIsKeepOnAdd(false);
    }
    // `qobject_cast` yields null if the rig's form is not a `TfrmDouble`, so every helper below
    // needs `startDouble` to have run first.
    TfrmDouble *form() const { return qobject_cast<TfrmDouble *>(rig->form.data()); }
    TdmDouble *dm() const { return form()->dmDouble(); }
    // The detail dataset that `gdBody1` is bound to. Its current record is what `bodyText` and
    // `setBody` act on.
    ClientDataSet *body() const { return form()->cdsBody1(); }
    ClientDataSet *main() const { return rig->main(); }
    QString bodyText(const char *name) const { return body()->fieldByName(QLatin1String(name)).asString(); }
    // Writes into the body's current record, so the body must already be in edit or insert state.
    void setBody(const char *name, const QString &text) const
    {
        body()->fieldByName(QLatin1String(name)).setText(text);
    }
    void setMain(const char *name, const QString &text) const
    {
        main()->fieldByName(QLatin1String(name)).setText(text);
    }
    // Runs a one-value query straight against storage for the test company, bypassing the form. On
    // a failed query or an empty result it returns an invalid `QVariant`, which reads as 0 from
    // `toInt` and as an empty string from `toString`.
    QVariant scalar(const QString &sql) const
    {
        QSqlQuery q(m_storage->connection());
        if (!q.exec(m_storage->resolve(sql, QStringLiteral("OWJnez49"))) || !q.next())
            return {};
        return q.value(0);
    }
    // Returns the lowest candidate number with at least `rows` interview rows, or an empty string
    // if none exists. With rows = 2 the body is guaranteed a second record to move to.
    QString candidateWithInterviews(int rows) const
    {
        return scalar(
            QStringLiteral("SELECT TH001 FROM $$CNDTH GROUP BY TH001 HAVING COUNT(*) >= %1 ORDER BY TH001").arg(rows))
            .toString();
    }
    // Counts stored interview rows for one candidate. The number is spliced into the quoted SQL
    // literal as given.
    int interviews(const QString &number) const
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = '%1'").arg(number)).toInt();
    }
    // Opens one candidate, as a query would.
    void openCandidate(const QString &number)
    {
        // The condition uses the form's `CNDTA.TA001='…'` syntax. `ASSERT_EQ` inside this void
        // helper ends only the helper, not the calling test. `ShowPage(0)` puts the record page,
        // with its body, in front.
        form()->OpenByCondition(main(), QStringLiteral("CNDTA.TA001='%1'").arg(number), QString());
        ASSERT_EQ(main()->recordCount(), 1);
        form()->ShowPage(0);
    }
    // A new document with its head filled, the body entered.
    void addDocument(const QString &number)
    {
        // `BeginAdd(true)` starts a new head. After the head key and name are set, `gdBody1Enter`
        // behaves as if the grid got focus: the head is posted locally and a first body row is
        // inserted.
        ASSERT_TRUE(form()->BeginAdd(true));
        setMain("TA001", number);
        setMain("TA003", QStringLiteral("新人"));
        form()->gdBody1Enter();
    }
    // Status panel 2 carries the counter's label and panel 3 carries "current/total", as checked
    // in the tests below.
    QString panel(int index) const { return form()->StatusPanel(index)->text(); }
};

TEST_F(DoubleFormTest, LayoutCommandsAndStartState)
{
    startDouble();
    // Checks the body grid's start state: bound to the body dataset, read-only and refusing
    // inserts while browsing.
    EXPECT_EQ(form()->gdBody1()->DataSet(), body());
    EXPECT_TRUE(form()->gdBody1()->ReadOnly());
    EXPECT_FALSE(form()->gdBody1()->AllowInsert());
    EXPECT_TRUE(form()->pnlFoot()->isHidden());
    EXPECT_EQ(form()->ImgConfirm()->size(), QSize(49, 48));
    // The record page shares the window with the body; the browse page fills it.
    const QString first = firstCandidate(*m_storage);
    EXPECT_EQ(form()->pgHead()->currentWidget(), form()->tbsHead1());
    EXPECT_FALSE(form()->pgBody()->isHidden());
    EXPECT_EQ(panel(2), QStringLiteral("单身笔数"));
    // The form opens on the lowest-numbered candidate. Panel 3 reads "0/0" when that candidate has
    // no interview rows, and "1/N" otherwise, because the body cursor starts on its first row.
    EXPECT_EQ(panel(3), interviews(first) ? QStringLiteral("1/%1").arg(interviews(first)) : QStringLiteral("0/0"));
    // Switching to the browse page hides the body and relabels the counter as the head count.
    form()->ShowPage(form()->pgHead()->indexOf(form()->tbsBrowse()));
    EXPECT_TRUE(form()->pgBody()->isHidden());
    EXPECT_EQ(panel(2), QStringLiteral("单头笔数"));
    // Polls for up to 15000 ms, because the head counter may not be filled in at the moment the
    // page switches.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel(3) == QStringLiteral("1/45"); }, 15000))
        << panel(3).toStdString();
    // None of the confirmation commands, neither buttons nor menu items, are enabled in this
    // window.
    for (const char *off : { "btnConfirm", "btnUnConfirm", "btnInvalid", "miConfirm", "miUnConfirm", "miInvalid",
             "miBBConfirm", "miBBCancelConfirm" })
        EXPECT_FALSE(rig->enabled(QLatin1String(off))) << off;
    // The body export shortcuts stay live even though the `miBodyToExcel` menu item itself is
    // hidden below.
    for (const char *key : { "scBodyToExcel", "scBodyToExcel2" })
        EXPECT_TRUE(form()->findChild<QShortcut *>(QLatin1String(key))->isEnabled()) << key;
    for (const char *on : { "btnReFresh", "miReFresh", "KLPager" })
        EXPECT_TRUE(rig->enabled(QLatin1String(on))) << on;
    EXPECT_FALSE(form()->Action(QStringLiteral("mnuCopy"))->isVisible());
    EXPECT_FALSE(form()->Action(QStringLiteral("miBodyToExcel"))->isVisible()) << "reached by its key only";
    EXPECT_FALSE(form()->Button(QStringLiteral("btnRavel"))->isVisible());
    EXPECT_TRUE(form()->Button(QStringLiteral("btnFlow"))->isVisible());
    EXPECT_EQ(form()->Action(QStringLiteral("miBodyToExcel"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F3));
    EXPECT_EQ(form()->Action(QStringLiteral("miBodyToExcel2"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F4));
}

TEST_F(DoubleFormTest, PagesAndCountersFollowHeadAndBody)
{
    startDouble();
    // With at least two rows, stepping the body moves the counter: for 3 rows it reads "1/3", then
    // "2/3" after `next()`.
    const QString number = candidateWithInterviews(2);
    openCandidate(number);
    const int rows = interviews(number);
    EXPECT_FALSE(form()->pgBody()->isHidden());
    EXPECT_EQ(panel(2), QStringLiteral("单身笔数"));
    EXPECT_EQ(panel(3), QStringLiteral("1/%1").arg(rows));
    body()->next();
    EXPECT_EQ(panel(3), QStringLiteral("2/%1").arg(rows));
    EXPECT_GE(form()->pgHead()->height(), 84) << "the head keeps its height beside the body";

    // Only one candidate was opened, so the browse page's head counter reads "1/1".
    form()->ShowPage(form()->pgHead()->indexOf(form()->tbsBrowse()));
    EXPECT_TRUE(form()->pgBody()->isHidden());
    EXPECT_EQ(panel(2), QStringLiteral("单头笔数"));
    EXPECT_EQ(panel(3), QStringLiteral("1/1"));
}

TEST_F(DoubleFormTest, NewDocumentWithBodyRowsIsSavedAndReadBack)
{
    startDouble();
    const QString number = QStringLiteral("T26121301");
    addDocument(number);
    // Entering the body posted the head locally only and started the first row.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toInt(), 0);
    EXPECT_EQ(main()->state(), DataSetState::Edit);
    ASSERT_EQ(body()->state(), DataSetState::Insert);
    // Body sequence numbers are assigned on insert: the first row gets "0001", and the row started
    // by `append` gets "0002".
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("0001"));
    setBody("TH006", QStringLiteral("甲公司"));
    body()->post();
    body()->append();
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("0002"));
    setBody("TH006", QStringLiteral("乙公司"));
    // The second row is still in insert state here. The count of 2 stored rows below shows that
    // saving posts it along with the head.
    ASSERT_TRUE(form()->SaveRecord());

    EXPECT_EQ(form()->FormState(), TfrmBase::fsBrowse);
    EXPECT_FALSE(form()->gdBody1()->AllowInsert());
    EXPECT_FALSE(form()->BodyAllowsDelete());
    EXPECT_EQ(interviews(number), 2);
    // The re-read flag is off straight after a save. Once `RefreshData` has run, it reads true
    // again.
    EXPECT_FALSE(form()->ReReadFromSaved());
    form()->RefreshData();
    ASSERT_EQ(main()->recordCount(), 1);
    EXPECT_EQ(main()->fieldByName(QStringLiteral("TA001")).asString(), number);
    ASSERT_EQ(body()->recordCount(), 2);
    QStringList read;
    // Reads the body in dataset order, so the expected list also checks that the rows come back in
    // `TH002` order.
    for (body()->first(); !body()->eof(); body()->next())
        read.append(bodyText("TH001") + QLatin1Char('/') + bodyText("TH002") + QLatin1Char('/') + bodyText("TH006"));
    EXPECT_EQ(read, (QStringList { number + QStringLiteral("/0001/甲公司"), number + QStringLiteral("/0002/乙公司") }));
    EXPECT_TRUE(form()->ReReadFromSaved());
}

TEST_F(DoubleFormTest, ANumberTheServerChangesIsToldAndTheListReopensOnIt)
{
    startDouble();
    addDocument(QStringLiteral("T26121601"));
    // The program numbers a new document once its type is known.
    dm()->SetAutoNumber(true);
    ASSERT_EQ(dm()->AutoNumberField(), QStringLiteral("TA001"));
    setMain("TA032", QStringLiteral("CND")); // numbered by the server
    setBody("TH006", QStringLiteral("戊公司"));
    // Clears both logs so the checks below see only what the save itself showed.
    rig->clearShown();
    rig->dialogs.clear();
    ASSERT_TRUE(form()->SaveRecord());
    const QString stored = form()->StoredNumber();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, QStringLiteral("T26121601"));
    // Exactly one message, `I000006`, is shown, and its text carries the new number. Nothing is
    // stored under the typed number, and the form reopens on the stored one.
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("I000006") });
    EXPECT_TRUE(rig->dialogs.texts().constLast().contains(stored)) << rig->dialogs.texts().constLast().toStdString();
    EXPECT_EQ(interviews(QStringLiteral("T26121601")), 0);
    EXPECT_EQ(interviews(stored), 1);
    ASSERT_EQ(main()->recordCount(), 1);
    EXPECT_EQ(main()->fieldByName(QStringLiteral("TA001")).asString(), stored);
    ASSERT_EQ(body()->recordCount(), 1);
    EXPECT_EQ(bodyText("TH001"), stored);
}

TEST_F(DoubleFormTest, KeepAddingStartsTheNextDocumentAfterASave)
{
    startDouble();
    // With keep-on-add on, a successful save goes straight into a new insert. The head key is
    // empty, the body is empty and the grid accepts rows.
    form()->SetIsKeepOnAdd(true);
    addDocument(QStringLiteral("T26121302"));
    setBody("TH006", QStringLiteral("丙公司"));
    ASSERT_TRUE(form()->SaveRecord());
    EXPECT_EQ(interviews(QStringLiteral("T26121302")), 1);
    EXPECT_EQ(form()->FormState(), TfrmBase::fsInsert);
    EXPECT_EQ(main()->state(), DataSetState::Insert);
    EXPECT_TRUE(main()->fieldByName(QStringLiteral("TA001")).asString().isEmpty());
    EXPECT_TRUE(body()->isEmpty());
    EXPECT_TRUE(form()->gdBody1()->AllowInsert());
}

TEST_F(DoubleFormTest, ASaveThatRaisesKeepsTheChangeInEditAndOffersNothingThatDropsIt)
{
    startDouble();
    const QString number = candidateWithInterviews(1);
    openCandidate(number);
    ASSERT_TRUE(form()->BeginEdit());
    setMain("TA003", QStringLiteral("改名"));
    // Keeps the real server so that it can be reattached after the simulated drop.
    const AutomationRef server = dm()->AppServer().toObject();
    dm()->AttachAppServer(std::make_shared<DroppedOnSave>(server));
    const QString before = scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toString();
    bool saved = false;
    // `saved` stays false whether `SaveRecord` returns false or the exception leaves the lambda
    // before the assignment. Either way, the command path has to leave the form usable.
    form()->RunCommand([&] { saved = form()->SaveRecord(); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toString(), before);
    EXPECT_EQ(form()->FormState(), TfrmBase::fsEdit);
    EXPECT_EQ(main()->state(), DataSetState::Edit) << "the change stays in edit";
    EXPECT_EQ(main()->fieldByName(QStringLiteral("TA003")).asString(), QStringLiteral("改名"));
    // Add, query and delete are all disabled because each would leave the pending change. Only
    // saving again or cancelling is offered.
    for (const char *command : { "miAdd", "miQuery", "miDelete" })
        EXPECT_FALSE(form()->Action(QLatin1String(command))->isEnabled()) << command;
    EXPECT_TRUE(form()->Action(QStringLiteral("miOK"))->isEnabled()) << "the user may save again";
    EXPECT_TRUE(form()->Action(QStringLiteral("miCancel"))->isEnabled());

    // Back on line, the same change saves.
    dm()->AttachAppServer(server);
    form()->RunCommand([&] { saved = form()->SaveRecord(); });
    EXPECT_TRUE(saved);
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toString(),
        QStringLiteral("改名"));
}

TEST_F(DoubleFormTest, AnUntouchedNewBodyRowGoesWhenTheGridIsLeft)
{
    startDouble();
    addDocument(QStringLiteral("T26121303"));
    // Entering the empty grid starts a row. Leaving it with nothing typed withdraws that row, so
    // the count goes back to 0.
    ASSERT_EQ(body()->state(), DataSetState::Insert) << "entering the empty grid starts a row";
    form()->gdBody1Exit();
    EXPECT_EQ(body()->state(), DataSetState::Browse);
    EXPECT_EQ(body()->recordCount(), 0);

    form()->gdBody1Enter();
    setBody("TH006", QStringLiteral("丁公司"));
    form()->gdBody1Exit();
    EXPECT_EQ(body()->recordCount(), 1) << "a row with something typed stays";
    // `false` cancels without the confirmation that `CancelRecord(true)` shows in the cancel test.
    ASSERT_TRUE(form()->CancelRecord(false));
}

TEST_F(DoubleFormTest, EmptyBodyRule)
{
    struct Case {
        const char *name;
        int rule;
        int answer; // to the warning
        const char *message; // shown, or empty
        bool saved;
    };
    // Rule 0 saves an empty body silently. Rule 1 warns with `W100079` and the user's answer
    // decides whether to save. Rule 2 refuses with `E000032` whatever the answer.
    const Case cases[] = {
        { "allow", 0, mrOk, "", true },
        { "warnOk", 1, mrOk, "W100079", true },
        { "warnCancel", 1, mrCancel, "W100079", false },
        { "refuse", 2, mrOk, "E000032", false },
    };
    startDouble();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own head number, `T26121401` through `T26121404`, so one case's
        // stored head cannot affect the next.
        const QString number = QStringLiteral("T2612140%1").arg(++n);
        form()->SetEmptyBodyRule(c.rule);
        ASSERT_TRUE(form()->BeginAdd(true));
        setMain("TA001", number);
        setMain("TA003", QStringLiteral("新人"));
        ASSERT_TRUE(form()->pgBody()->isVisible());
        rig->clearShown();
        rig->dialogs.clear();
        // Sets the answer the rig's dialogs give to the next question. Rule 0 asks nothing, so its
        // answer goes unused.
        rig->dialogs.answer(c.answer);
        EXPECT_EQ(form()->SaveRecord(), c.saved);
        const QStringList shown = rig->shownIds();
        if (*c.message) {
            ASSERT_EQ(shown, QStringList { QLatin1String(c.message) });
            EXPECT_TRUE(rig->dialogs.texts().constLast().contains(QStringLiteral("单身没有资料")));
        } else {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char(',')).toStdString();
        }
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toInt(),
            c.saved ? 1 : 0);
        // A refused save leaves the new head in edit, with OK still available. It has to be
        // cancelled here, or the next case's `BeginAdd` assertion would fail.
        if (!c.saved) {
            EXPECT_EQ(main()->state(), DataSetState::Edit);
            EXPECT_TRUE(rig->enabled(QStringLiteral("btnOK")));
            EXPECT_EQ(form()->FormState(), TfrmBase::fsInsert);
            ASSERT_TRUE(form()->CancelRecord(false));
        }
    }
}

TEST_F(DoubleFormTest, CancelRestoresTheDocumentAndItsBody)
{
    startDouble();
    const QString number = candidateWithInterviews(2);
    openCandidate(number);
    // Records the row count and the first row's text before any change, so the cancel can be
    // checked against storage and against the dataset.
    const int rows = body()->recordCount();
    body()->first();
    const QString before = bodyText("TH006");
    ASSERT_TRUE(form()->BeginEdit());
    EXPECT_FALSE(form()->gdBody1()->ReadOnly());
    EXPECT_TRUE(form()->gdBody1()->AllowInsert());
    // The body already has rows, so entering it starts no new row. The test edits the first row
    // and appends one itself.
    form()->gdBody1Enter();
    body()->first();
    body()->edit();
    setBody("TH006", QStringLiteral("改过"));
    body()->post();
    body()->append();
    setBody("TH006", QStringLiteral("新的一行"));
    rig->dialogs.answer(mrOk);
    // Cancelling with confirmation asks `C000002`, answered OK. Afterwards the edited and the
    // appended row are both gone, the head has no pending changes, and storage is unchanged.
    ASSERT_TRUE(form()->CancelRecord(true));
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("C000002") });

    EXPECT_EQ(form()->FormState(), TfrmBase::fsBrowse);
    EXPECT_TRUE(form()->gdBody1()->ReadOnly());
    EXPECT_FALSE(form()->gdBody1()->AllowInsert());
    EXPECT_EQ(body()->state(), DataSetState::Browse);
    EXPECT_EQ(body()->recordCount(), rows);
    body()->first();
    EXPECT_EQ(bodyText("TH006"), before);
    EXPECT_EQ(main()->changeCount(), 0);
    EXPECT_EQ(interviews(number), rows);
}

TEST_F(DoubleFormTest, EnteringAndLeavingTheBodyByFocus)
{
    startDouble();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
    // The head's last control: Enter there goes to the body instead of saving.
    auto *last = new QLineEdit(form()->tbsHead1());
    last->setObjectName(QStringLiteral("edLast"));
    last->show();
    form()->ComputePageLastControls();
    ASSERT_EQ(form()->FinalControl(), QStringLiteral("edLast"));

    ASSERT_TRUE(form()->BeginAdd(true));
    setMain("TA001", QStringLiteral("T26121501"));
    setMain("TA003", QStringLiteral("新人"));
    last->setFocus();
    // Return on the final head control moves focus into the grid and starts row "0001" instead of
    // saving.
    QTest::keyClick(last, Qt::Key_Return);
    EXPECT_TRUE(form()->gdBody1()->hasFocus());
    EXPECT_EQ(form()->FormState(), TfrmBase::fsInsert) << "no save";
    ASSERT_EQ(body()->state(), DataSetState::Insert);
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("0001"));
    setBody("TH006", QStringLiteral("丁公司"));
    // Enter in the grid moves to the next column, not into the window's Enter.
    const int column = form()->gdBody1()->currentIndex().column();
    // Inside the grid, Return moves one column to the right and leaves the row in insert.
    QTest::keyClick(form()->gdBody1(), Qt::Key_Return);
    EXPECT_EQ(form()->gdBody1()->currentIndex().column(), column + 1);
    EXPECT_EQ(body()->state(), DataSetState::Insert);

    // Leaving the grid posts the row.
    last->setFocus();
    // Focus-change events are handled only once events are processed. Leaving the grid then posts
    // the typed row.
    QApplication::processEvents();
    EXPECT_EQ(body()->state(), DataSetState::Browse);
    EXPECT_EQ(body()->recordCount(), 1);
    EXPECT_EQ(bodyText("TH006"), QStringLiteral("丁公司"));

    // Ctrl+Down goes back into the body; no second first row.
    QTest::keyClick(last, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(form()->gdBody1()->hasFocus());
    EXPECT_EQ(body()->recordCount(), 1);
    EXPECT_EQ(body()->state(), DataSetState::Browse);
    ASSERT_TRUE(form()->CancelRecord(false));
}

TEST_F(DoubleFormTest, ABodyRowWithoutItsOwnKeyIsRefusedAndFinishedInTheGrid)
{
    startDouble();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
    auto *head = new QLineEdit(form()->tbsHead1());
    head->setObjectName(QStringLiteral("edHead"));
    head->show();
    ASSERT_TRUE(form()->BeginAdd(true));
    setMain("TA001", QStringLiteral("T26121701"));
    setMain("TA003", QStringLiteral("新人"));
    form()->gdBody1()->setFocus();
    ASSERT_EQ(body()->state(), DataSetState::Insert);
    // Clears the row's own sequence key while keeping other typed data.
    setBody("TH002", QString());
    setBody("TH006", QStringLiteral("己公司"));
    rig->clearShown();
    // Leaving the grid tries to post the row. It is refused with `E000003`, and the row stays in
    // insert with its text while focus goes back to the grid.
    head->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000003") });
    EXPECT_EQ(body()->state(), DataSetState::Insert) << "the row and what was typed stay";
    EXPECT_EQ(bodyText("TH006"), QStringLiteral("己公司"));
    EXPECT_TRUE(form()->gdBody1()->hasFocus());
    ASSERT_TRUE(form()->CancelRecord(false));
}

TEST_F(DoubleFormTest, CtrlDeleteInTheBodyAsksWhileChangingAndDoesNothingWhileBrowsing)
{
    startDouble();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
    const QString number = candidateWithInterviews(2);
    openCandidate(number);
    const int rows = body()->recordCount();
    form()->gdBody1()->setFocus();
    // While browsing, Ctrl+Delete in the body neither deletes a row nor shows a message.
    QTest::keyClick(form()->gdBody1(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(body()->recordCount(), rows);
    EXPECT_TRUE(rig->shownIds().isEmpty());

    ASSERT_TRUE(form()->BeginEdit());
    form()->gdBody1()->setFocus();
    rig->dialogs.answer(mrCancel);
    // While changing, the same key asks `C000005`. Cancel keeps the row, and OK removes one row,
    // which the save then stores.
    QTest::keyClick(form()->gdBody1(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("C000005") });
    EXPECT_EQ(body()->recordCount(), rows);
    rig->dialogs.answer(mrOk);
    QTest::keyClick(form()->gdBody1(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(body()->recordCount(), rows - 1);
    ASSERT_TRUE(form()->SaveRecord());
    EXPECT_EQ(interviews(number), rows - 1);
}

TEST_F(DoubleFormTest, TitleClickSortsWhileBrowsingOnly)
{
    startDouble();
    const QString number = candidateWithInterviews(2);
    openCandidate(number);
    // Joins the first and last `TH002` values. With two or more distinct rows, "a-b" turns into
    // "b-a" when the order reverses.
    auto firstAndLast = [this] {
        body()->first();
        const QString a = bodyText("TH002");
        body()->last();
        return a + QLatin1Char('-') + bodyText("TH002");
    };
    const QString ascending = firstAndLast();
    // The first title click sorts ascending on `TH002`, which matches the order the rows were
    // loaded in. The second click on the same column reverses it.
    form()->gdBody1TitleButtonClick(QStringLiteral("TH002"));
    EXPECT_EQ(dm()->SortedBodyField(), QStringLiteral("TH002"));
    EXPECT_EQ(firstAndLast(), ascending);
    form()->gdBody1TitleButtonClick(QStringLiteral("TH002"));
    const QString descending = firstAndLast();
    EXPECT_NE(descending, ascending);
    EXPECT_FALSE(dm()->BodySortedAscending());

    ASSERT_TRUE(form()->BeginEdit());
    // In edit state a title click leaves the sort direction as it was.
    form()->gdBody1TitleButtonClick(QStringLiteral("TH002"));
    EXPECT_FALSE(dm()->BodySortedAscending()) << "no sort while changing";
    ASSERT_TRUE(form()->CancelRecord(false));
}

TEST_F(DoubleFormTest, ARefusedBodyRowKeepsTheUsersEdits)
{
    startDouble();
    const QString number = candidateWithInterviews(2);
    openCandidate(number);
    ASSERT_TRUE(form()->BeginEdit());
    form()->gdBody1Enter();
    body()->first();
    const QString sequence = bodyText("TH002");
    body()->edit();
    setBody("TH006", QStringLiteral("用户的修改"));
    body()->post();
    // Changes the stored row behind the form, both its `FLAG` and its text. The save then meets a
    // row that differs from the one the form read.
    execSql(*m_storage,
        QStringLiteral("UPDATE $$CNDTH SET FLAG = FLAG + 5, TH006 = 'other' WHERE TH001 = '%1' AND TH002 = '%2'")
            .arg(number, sequence));
    rig->clearShown();
    // The save is refused with `E000008` and marked as failed. The form stays in edit with OK
    // disabled, the user's text stays in the body, and storage keeps "other".
    EXPECT_FALSE(form()->SaveRecord());
    EXPECT_TRUE(rig->shownIds().contains(QStringLiteral("E000008")))
        << rig->shownIds().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(form()->LastSaveFailed());
    EXPECT_EQ(form()->FormState(), TfrmBase::fsEdit);
    EXPECT_EQ(main()->state(), DataSetState::Edit);
    EXPECT_FALSE(rig->enabled(QStringLiteral("btnOK")));
    EXPECT_FALSE(rig->enabled(QStringLiteral("miOK")));
    ASSERT_TRUE(body()->locate(QStringLiteral("TH002"), Variant(sequence)));
    EXPECT_EQ(bodyText("TH006"), QStringLiteral("用户的修改"));
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT TH006 FROM $$CNDTH WHERE TH001 = '%1' AND TH002 = '%2'").arg(number, sequence))
            .toString(),
        QStringLiteral("other"));
}

TEST_F(DoubleFormTest, BodyLookupsRunOnlyWhileChanging)
{
    startDouble();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
    const QString number = candidateWithInterviews(2);
    openCandidate(number);
    form()->gdBody1()->setFocus();
    // F2 in the body while browsing is dropped, and the body stays in browse.
    QTest::keyClick(form()->gdBody1(), Qt::Key_F2);
    EXPECT_EQ(body()->state(), DataSetState::Browse) << "dropped while browsing";

    ASSERT_TRUE(form()->BeginEdit());
    // The lookup menu's items ask the window for the lookup of the control it was opened for.
    form()->PopupLookupMenu(form()->gdBody1(), form()->mapToGlobal(QPoint(10, 10)));
    form()->LookupMenu()->actions().at(0)->trigger();
    form()->LookupMenu()->close();
    QApplication::processEvents();
    EXPECT_EQ(body()->state(), DataSetState::Edit) << "F2 in the body puts it into edit state";
    ASSERT_TRUE(form()->CancelRecord(false));
}

TEST_F(DoubleFormTest, PrintCarriesTheHeadKey)
{
    startDouble();
    const QString number = candidateWithInterviews(1);
    openCandidate(number);
    // Makes the host's `ExecWork` answer true, then clears the log so the search below finds only
    // the print call.
    rig->host.manager->onValue(QStringLiteral("ExecWork"), true);
    rig->host.manager->clearLog();
    form()->PrintRecord();
    const qsizetype at = rig->host.manager->log.indexOf(QRegularExpression(QStringLiteral("^ExecWork\\(.*")));
    ASSERT_GE(at, 0) << rig->host.manager->log.join(QLatin1Char('\n')).toStdString();
    // The call's first argument is the caller: user, company, print program and window id. The
    // third argument is a three-item request whose last item holds the keys.
    const VariantList &args = rig->host.manager->calls.at(at);
    const VariantList who = args.value(0).toList();
    ASSERT_EQ(who.size(), 4);
    EXPECT_EQ(who.at(0).toString(), QStringLiteral("KL"));
    EXPECT_EQ(who.at(1).toString(), QStringLiteral("OWJnez49"));
    EXPECT_EQ(who.at(2).toString(), form()->ReportProgram()) << "the print program of this one";
    EXPECT_EQ(who.at(3).toInt64Or(0), qint64(form()->winId()));
    const VariantList request = args.value(2).toList();
    ASSERT_EQ(request.size(), 3);
    const VariantList keys = request.at(2).toList();
    ASSERT_EQ(keys.size(), 3);
    // Keys are the preview flag, the shown texts and the head number. The shown texts are
    // name/text pairs for the head, plus one entry for each body row.
    EXPECT_FALSE(keys.at(0).toBool()) << "printing, not previewing";
    EXPECT_EQ(keys.at(2).toString(), number);
    // The texts the window shows go along: the head's, and a row for each
    // body row.
    const VariantList shown = keys.at(1).toList();
    ASSERT_EQ(shown.size(), 2);
    bool nameShown = false;
    for (const Variant &pair : shown.at(0).toList())
        nameShown = nameShown
            || (pair.toList().value(0).toString() == QLatin1String("TA003")
                && pair.toList().value(1).toString() == main()->fieldByName(QStringLiteral("TA003")).displayText());
    EXPECT_TRUE(nameShown);
    EXPECT_EQ(shown.at(1).length(), body()->recordCount());

    rig->host.manager->clearLog();
    form()->PreviewRecord();
    // If no `ExecWork` were logged, `indexOf` gives -1 and `calls.value` an empty list. The check
    // would then fail instead of crashing.
    const VariantList preview = rig->host.manager->calls.value(
        rig->host.manager->log.indexOf(QRegularExpression(QStringLiteral("^ExecWork\\(.*"))));
    EXPECT_TRUE(preview.value(2).toList().value(2).toList().value(0).toBool()) << "the preview flag reaches the host";
    // The form's own preview flag is back to false after the preview call.
    EXPECT_FALSE(form()->PreviewFlag());
}

TEST_F(DoubleFormTest, ReReadConditions)
{
    startDouble();
    const QString number = candidateWithInterviews(1);
    openCandidate(number);
    // The key condition is the same with or without a column argument.
    EXPECT_EQ(form()->KeyCondition(), QStringLiteral("CNDTA.TA001='%1'").arg(number));
    EXPECT_EQ(form()->KeyCondition(QStringLiteral("X1")), QStringLiteral("CNDTA.TA001='%1'").arg(number))
        << "only a numbered column takes the stored number";
    // The following condition starts at this number (`TA001 >=`) and continues with further terms
    // in parentheses.
    EXPECT_TRUE(form()->FollowingCondition().startsWith(QStringLiteral("CNDTA.TA001>='%1' and (").arg(number)))
        << form()->FollowingCondition().toStdString();

    // Re-read flag on (from start-up): this document and the ones after it.
    ASSERT_TRUE(form()->ReReadFromSaved());
    // With the re-read flag on, the refresh loads this document and all later ones: `TotalCount`
    // equals the stored count with `TA001 >=` this number, and the cursor stays on it.
    form()->RefreshData();
    const int after = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 >= '%1'").arg(number)).toInt();
    EXPECT_EQ(dm()->TotalCount(), after);
    EXPECT_EQ(main()->fieldByName(QStringLiteral("TA001")).asString(), number);
    // Off: this document alone, then on again.
    form()->SetReReadFromSaved(false);
    form()->RefreshData();
    EXPECT_EQ(main()->recordCount(), 1);
    EXPECT_TRUE(form()->ReReadFromSaved());
}

TEST_F(DoubleFormTest, MessageCentreGetsTheDocumentAndTheWindowMinimises)
{
    startDouble();
    const QString number = candidateWithInterviews(1);
    openCandidate(number);
    {
        MainMenuStandIn menu;
        // One click sends one `copyData` with id 0 and the window's id. The data is UTF-8 with a
        // trailing zero byte, which is cut off before decoding.
        form()->KLPagerClick();
        ASSERT_EQ(menu.received.size(), 1);
        EXPECT_EQ(menu.ids, QList<int> { 0 });
        EXPECT_EQ(menu.senders.constFirst(), qint64(form()->winId()));
        const QByteArray data = menu.received.constFirst();
        ASSERT_TRUE(data.endsWith('\0'));
        const QString text = QString::fromUtf8(data.chopped(1));
        const QString label = main()->fieldByName(QStringLiteral("TA001")).displayLabel();
        EXPECT_TRUE(text.startsWith(QStringLiteral("tessaro:"))) << text.toStdString();
        EXPECT_TRUE(text.contains(
            QStringLiteral("$$<font size=\"2\"><p>&nbsp</p> <A href=\"tessaro://erp/OWJnez49/CNDI02/query/")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(
            QStringLiteral("\"><p>") + label + QStringLiteral(" : ") + number + QStringLiteral("</p></font></A>")))
            << text.toStdString();
        // The link names the document as the main menu reads it back.
        const qsizetype start = text.indexOf(QStringLiteral("href=\"")) + 6;
        const QUrl url(text.mid(start, text.indexOf(QLatin1Char('"'), start) - start));
        EXPECT_TRUE(url.path(QUrl::FullyDecoded).endsWith(QStringLiteral("/query/CNDTA.TA001 = '%1'").arg(number)))
            << url.toString().toStdString();
        EXPECT_TRUE(form()->isMinimized());
    }
    // Restoring the window first makes the second minimise a fresh result rather than the state
    // left from before.
    form()->showNormal();
    rig->dialogs.clear();
    form()->KLPagerClick();
    // With no main menu present, the click shows the not-found dialog and still minimises.
    ASSERT_EQ(rig->dialogs.texts(), QStringList { QStringLiteral("目标窗口没找到！") });
    EXPECT_TRUE(form()->isMinimized());
}

TEST_F(DoubleFormTest, EnglishAndTraditionalTexts)
{
    struct Case {
        const char *codePage;
        const char *confirm;
        const char *bodyCount;
    };
    for (const Case &c :
        { Case { "437", "Confirm document", "Detail rows" }, Case { "950", "單據審核", "單身筆數" } }) {
        SCOPED_TRACE(c.codePage);
        FormRig::Start s;
        s.uiCodePage = QLatin1String(c.codePage);
        s.window = [] { return new TfrmDouble; };
        start(s);
        rig->show();
        EXPECT_EQ(form()->Action(QStringLiteral("miConfirm"))->text(), QString::fromUtf8(c.confirm));
        form()->ShowPage(0);
        EXPECT_EQ(panel(2), QString::fromUtf8(c.bodyCount));
        // Resetting before the next `start` matters. Otherwise the new rig would be built first
        // and the old rig's destructor would then unregister the server objects and reset the code
        // page under it.
        rig.reset();
    }
}

#include "DoubleFormTest.moc"
