/*
 * Tests colour management in the candidate window `TfrmCndI02`. The rules are an XML document
 * stored in `ADMNH` for `CNDI02`, and colour management is turned on by a user-preference row in
 * `ADMUD`. `setDocument` and `startWindow` prepare these before the window starts, and `cell` asks
 * the browse grid for the colours of one cell. The tests check text colours and hints of browse
 * rows, the colour of an edit field, the colour filter menu and dialog, rules whose SQL fails, a
 * document that is not XML, switching colour management off, and the rules of a body grid.
 */
#include "FormRig.h"

#include "candidate/CndI02CF.h"
#include "controls/FDBGrid.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/DoubleCD.h"
#include "query/ColorManager.h"
#include "query/KlColorQBE.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Rule colours are decimal numbers with red in the low byte: 16711680, which is 0xFF0000, is
// expected as `Blue`, and 255 as `Red`.
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);

// The demo rules with the browse grid's conditions replaced.
QString documentWithRowRules(const QString &conditions)
{
    // The `edTA003` rule is always present and colours the name red when `TA009` is `'2'`; only
    // the browse grid's conditions vary between tests.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><colormanager><head>"
                          "<component name=\"gdHead\" enable=\"Y\">%1</component>"
                          "<component name=\"edTA003\" enable=\"Y\">"
                          "<condition value=\"CNDTA.TA009 = '2'\" colorx=\"255\" bkcolor=\"\" msg=\"female\"/>"
                          "</component></head></colormanager>")
        .arg(conditions);
}

QString rule(const QString &value, const QString &colour, const QString &msg)
{
    // The SQL condition is HTML-escaped because it sits inside a double-quoted attribute.
    return QStringLiteral("<condition value=\"%1\" colorx=\"%2\" bkcolor=\"\" msg=\"%3\"/>")
        .arg(value.toHtmlEscaped(), colour, msg);
}

} // namespace

class ColourFormTest : public FormTest
{
protected:
    // Without the preference row, colour management stays inactive for the window.
    void startWindow(bool colourManagement = true)
    {
        if (colourManagement)
            execSql(*m_storage,
                QStringLiteral("INSERT INTO ADMUD (UD001, UD002, UD003, UD004) VALUES ('OWJnez49', 'KL', 'CNDI02', "
                               "'<UserDefine><InputSettings003><IsColorManage>True</IsColorManage>"
                               "</InputSettings003></UserDefine>')"));
        FormRig::Start s;
        s.window = [] { return new TfrmCndI02; };
        start(s);
        rig->show();
    }
    void setDocument(const QString &document)
    {
        // Single quotes are doubled so the document fits in one SQL string literal.
        execSql(*m_storage,
            QStringLiteral("UPDATE $$ADMNH SET NH003 = '%1' WHERE NH001 = 'CNDI02'")
                .arg(QString(document).replace(QLatin1Char('\''), QStringLiteral("''"))));
    }
    TFDBGrid *grid() const { return qobject_cast<TFDBGrid *>(rig->form->gdHead()); }
    TColorManager &colours() const { return *rig->form->ColorManager(); }
    // The colours the browse grid gives a cell of a row.
    TCellColors cell(int row, const char *field) const
    {
        // The defaults are the grid's font, black text and the grid's own row colour;
        // `OnCalcCellColors` changes them only when a rule is met. `RowPeek` positions the master
        // on the row for the scope of this call.
        TCellColors colors { grid()->font(), Qt::black, grid()->RowColor(row) };
        ClientDataSet::RowPeek peek(*rig->main(), row);
        grid()->OnCalcCellColors(rig->main()->findField(QLatin1String(field)), row, false, colors);
        return colors;
    }
    QString value(int row, const char *field) const
    {
        ClientDataSet::RowPeek peek(*rig->main(), row);
        return rig->main()->fieldByName(QLatin1String(field)).asString();
    }
    // Master rows whose field equals the value: how many, and whether all do.
    QPair<int, bool> rowsWith(const char *field, const QString &wanted) const
    {
        int count = 0;
        for (int r = 0; r < rig->main()->recordCount(); ++r)
            count += value(r, field) == wanted;
        return { count, count == rig->main()->recordCount() };
    }
    QLineEdit *editor(const char *name) const { return rig->form->findChild<QLineEdit *>(QLatin1String(name)); }
    // A failed assertion here returns from this helper only, so the calling test carries on.
    void moveToFirst(const char *field, const QString &wanted)
    {
        ClientDataSet *master = rig->main();
        master->first();
        while (!master->eof() && master->fieldByName(QLatin1String(field)).asString() != wanted)
            master->next();
        ASSERT_FALSE(master->eof()) << "no row with " << field << " = " << wanted.toStdString();
    }
};

TEST_F(ColourFormTest, RowsHintsAndEditFieldsTakeTheColoursOfTheRulesTheyMeet)
{
    setDocument(documentWithRowRules(
        rule(QStringLiteral("CNDTA.TA009 = '1'"), QStringLiteral("16711680"), QStringLiteral("男性"))));
    startWindow();
    ASSERT_TRUE(rig->main()->isActive());
    ASSERT_TRUE(colours().Loaded());
    // With more than 20 rows, rows past the first colour packet are checked too.
    ASSERT_GT(rig->main()->recordCount(), 20) << "more rows than one colour packet";
    int male = 0;
    for (int r = 0; r < rig->main()->recordCount(); ++r) {
        const bool isMale = value(r, "TA009") == QLatin1String("1");
        male += isMale;
        for (const char *field : { "TA001", "TA003", "TA042" })
            EXPECT_EQ(cell(r, field).fontColor, isMale ? Blue : QColor(Qt::black)) << "row " << r << " " << field;
        // No rule sets a background, so the grid's row colour must be kept.
        EXPECT_EQ(cell(r, "TA001").background, grid()->RowColor(r)) << "no background rule met";
        EXPECT_EQ(colours().RowHint(r), isMale ? QStringLiteral("男性") : QString()) << "row " << r;
    }
    EXPECT_GT(male, 0);
    EXPECT_LT(male, rig->main()->recordCount());

    // Taken on the starting row, before any move, as the edit field's uncoloured text colour.
    const QColor ownText = editor("edTA003")->palette().color(QPalette::Text);
    moveToFirst("TA009", QStringLiteral("2"));
    EXPECT_EQ(editor("edTA003")->palette().color(QPalette::Text), Red) << "a woman's name";
    moveToFirst("TA009", QStringLiteral("1"));
    EXPECT_EQ(editor("edTA003")->palette().color(QPalette::Text), ownText);

    // While a record is edited, nothing is coloured.
    moveToFirst("TA009", QStringLiteral("2"));
    // `recNo` counts from 1 and grid rows from 0.
    const int row = rig->main()->recNo() - 1;
    // Editing removes every colour, and `CancelRecord` brings the rule's colour back.
    ASSERT_TRUE(rig->form->BeginEdit());
    EXPECT_EQ(editor("edTA003")->palette().color(QPalette::Text), ownText);
    EXPECT_EQ(cell(row, "TA001").fontColor, QColor(Qt::black));
    ASSERT_TRUE(rig->form->CancelRecord(false));
    EXPECT_EQ(editor("edTA003")->palette().color(QPalette::Text), Red) << "browsing again";
}

TEST_F(ColourFormTest, TheColourFilterNarrowsTheListAndLeavesTheConditionAlone)
{
    setDocument(documentWithRowRules(
        rule(QStringLiteral("CNDTA.TA009 = '1'"), QStringLiteral("16711680"), QStringLiteral("male"))
        + rule(QStringLiteral("CNDTA.TA001 IN (SELECT MIN(TA001) FROM $$CNDTA WHERE TA009 = '2')"),
            QStringLiteral("255"), QStringLiteral("first woman"))));
    startWindow();
    QToolButton *button = rig->form->Button(QStringLiteral("btnColorFilter"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isHidden());
    ASSERT_TRUE(button->menu());
    ASSERT_EQ(button->menu()->actions().size(), 2);
    EXPECT_EQ(button->menu()->actions().at(1)->objectName(), QStringLiteral("mnuColor1"));
    EXPECT_EQ(button->menu()->actions().at(1)->text(), QStringLiteral("first woman"));
    const QString condition = rig->form->CurrentCondition();
    const int males = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA009 = '1'")).toInt();
    const int either = males + 1;
    // Both counts must stay under 40 so the filtered lists fit in one packet, while the unfiltered
    // list shows 40.
    ASSERT_LT(males, 40);
    ASSERT_LT(either, 40);

    // A menu item filters by its condition alone.
    button->menu()->actions().at(0)->trigger();
    EXPECT_EQ(rig->main()->recordCount(), males);
    EXPECT_TRUE(rowsWith("TA009", QStringLiteral("1")).second);
    EXPECT_EQ(rig->form->CurrentCondition(), condition) << "the filter is not the window's condition";
    EXPECT_EQ(rig->form->pgHead()->currentWidget(), rig->form->tbsBrowse());

    // The window ticks what is selected; OK filters by the ticks.
    QStringList ticked;
    // Records which boxes were ticked when the dialog opened, which the previous menu filter
    // should have set to `chkColor0`. It then ticks `chkColor1` and presses OK.
    rig->dialogs.handleDialog([&ticked](QDialog &dialog) {
        const QList<QCheckBox *> boxes = dialog.findChildren<QCheckBox *>();
        for (QCheckBox *box : boxes) {
            if (box->isChecked())
                ticked.append(box->objectName());
        }
        dialog.findChild<QCheckBox *>(QStringLiteral("chkColor1"))->setChecked(true);
        dialog.findChild<QPushButton *>(QStringLiteral("BBOK"))->click();
        return int(dialog.result());
    });
    rig->form->Action(QStringLiteral("miColorFilter"))->trigger();
    EXPECT_EQ(ticked, QStringList { QStringLiteral("chkColor0") });
    EXPECT_EQ(rig->main()->recordCount(), either);
    EXPECT_TRUE(colours().HeadConditions().at(0).Selected && colours().HeadConditions().at(1).Selected);

    // Cancel changes nothing and runs nothing.
    rig->dialogs.handleDialog([](QDialog &dialog) {
        dialog.findChild<QCheckBox *>(QStringLiteral("chkColor0"))->setChecked(false);
        dialog.findChild<QPushButton *>(QStringLiteral("BBCancel"))->click();
        return int(dialog.result());
    });
    button->click();
    EXPECT_EQ(rig->main()->recordCount(), either);
    EXPECT_TRUE(colours().HeadConditions().at(0).Selected);

    // Nothing ticked: the list of the window's own condition.
    rig->dialogs.handleDialog([](QDialog &dialog) {
        for (QCheckBox *box : dialog.findChildren<QCheckBox *>())
            box->setChecked(false);
        dialog.findChild<QPushButton *>(QStringLiteral("BBOK"))->click();
        return int(dialog.result());
    });
    button->click();
    EXPECT_EQ(rig->main()->recordCount(), 40) << "the first packet of every row";
    EXPECT_TRUE(rig->shownIds().isEmpty()) << rig->shownIds().join(QLatin1Char(',')).toStdString();
}

TEST_F(ColourFormTest, ABrokenConditionMarksNothingAndTheWindowGoesOn)
{
    // Of the four rules, only the male rule is expected to colour anything. The unknown column,
    // the subquery on `ADMPW` and the malformed SQL leave their rows black, and no message appears
    // at start-up.
    setDocument(
        documentWithRowRules(rule(QStringLiteral("NOSUCH = 1"), QStringLiteral("255"), QStringLiteral("unknown column"))
            + rule(QStringLiteral("TA001 IN (SELECT PW002 FROM ADMPW)"), QStringLiteral("65280"),
                QStringLiteral("credentials"))
            + rule(QStringLiteral("CNDTA.TA009 = '1'"), QStringLiteral("16711680"), QStringLiteral("male"))
            + rule(QStringLiteral("TA003 = = 'x'"), QStringLiteral("255"), QStringLiteral("bad SQL"))));
    startWindow();
    ASSERT_TRUE(rig->main()->isActive());
    ASSERT_TRUE(rig->form->dmBase()->cdsMainColor()->isActive()) << "the good rules still come";
    EXPECT_TRUE(rig->dialogs.messages().isEmpty());
    for (int r = 0; r < rig->main()->recordCount(); ++r) {
        const bool isMale = value(r, "TA009") == QLatin1String("1");
        EXPECT_EQ(cell(r, "TA003").fontColor, isMale ? Blue : QColor(Qt::black)) << "row " << r;
        EXPECT_EQ(colours().RowHint(r), isMale ? QStringLiteral("male") : QString()) << "row " << r;
    }

    // Filtering by a broken rule says so and shows the list as it was.
    rig->clearShown();
    // Filtering by the unknown-column rule shows message `E000032` and keeps the 40-row list open.
    rig->form->Button(QStringLiteral("btnColorFilter"))->menu()->actions().at(0)->trigger();
    EXPECT_TRUE(rig->shownIds().contains(QStringLiteral("E000032")))
        << rig->shownIds().join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(rig->main()->isActive());
    EXPECT_EQ(rig->main()->recordCount(), 40);

    // The window's commands still work.
    ASSERT_TRUE(rig->form->BeginEdit());
    EXPECT_TRUE(rig->form->CancelRecord(false));
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsBrowse);
}

TEST_F(ColourFormTest, ADefinitionThatIsNoXmlSaysSoAndColoursNothing)
{
    // The truncated document gives one message and hides the filter button, while the data still
    // opens uncoloured.
    setDocument(QStringLiteral("<colormanager><head><component name="));
    startWindow();
    ASSERT_EQ(rig->dialogs.messages().size(), 1);
    EXPECT_TRUE(rig->dialogs.texts().value(0).contains(QStringLiteral("颜色管理xml格式错误")));
    EXPECT_TRUE(rig->form->Button(QStringLiteral("btnColorFilter"))->isHidden());
    ASSERT_TRUE(rig->main()->isActive());
    EXPECT_EQ(cell(0, "TA001").fontColor, QColor(Qt::black));
}

TEST_F(ColourFormTest, OffByPreferenceOrSwitchedOffNothingIsColoured)
{
    startWindow(false);
    EXPECT_FALSE(colours().Active());
    EXPECT_TRUE(rig->form->Button(QStringLiteral("btnColorFilter"))->isHidden());
    EXPECT_FALSE(rig->form->Action(QStringLiteral("miColorFilter"))->isVisible());
    for (int r = 0; r < rig->main()->recordCount(); ++r)
        EXPECT_EQ(cell(r, "TA001").fontColor, QColor(Qt::black)) << "row " << r;
    // Destroys the first window before the second starts.
    rig.reset();

    // An empty grid condition list still leaves the `edTA003` rule, which gives something to
    // switch off.
    setDocument(documentWithRowRules(QString()));
    startWindow();
    const QColor ownText = editor("edTA003")->palette().color(QPalette::Text);
    moveToFirst("TA009", QStringLiteral("2"));
    ASSERT_EQ(editor("edTA003")->palette().color(QPalette::Text), Red);
    rig->form->SwitchColourManagementOff();
    QApplication::processEvents(); // the tool bar lays out its buttons later
    EXPECT_EQ(editor("edTA003")->palette().color(QPalette::Text), ownText);
    EXPECT_TRUE(rig->form->Button(QStringLiteral("btnColorFilter"))->isHidden());
    moveToFirst("TA009", QStringLiteral("1"));
    EXPECT_EQ(cell(rig->main()->recNo() - 1, "TA001").fontColor, QColor(Qt::black));
}

TEST_F(ColourFormTest, BodyRowsAndBodyColumnsTakeTheirOwnRules)
{
    // The demo rules: refused interviews in red, scores from 90 in green in their column alone.
    FormRig::Start s;
    // The window is built with a `TdmDouble` data module, and an extra grid `gdBody1` is bound to
    // its first body data source.
    s.window = [] {
        auto *form = new TfrmSingle(nullptr, [](QObject *owner) -> TdmVoredir * { return new TdmDouble(owner); });
        auto *grid = new TFDBGrid(form->tbsHead1());
        grid->setObjectName(QStringLiteral("gdBody1"));
        grid->SetDataSource(qobject_cast<TdmDouble *>(form->DataModule())->dsBody1());
        return form;
    };
    // The same preference row as `startWindow` inserts, and it must exist before `start`.
    execSql(*m_storage,
        QStringLiteral("INSERT INTO ADMUD (UD001, UD002, UD003, UD004) VALUES ('OWJnez49', 'KL', 'CNDI02', "
                       "'<UserDefine><InputSettings003><IsColorManage>True</IsColorManage>"
                       "</InputSettings003></UserDefine>')"));
    start(s);
    rig->show();
    auto *dm = qobject_cast<TdmDouble *>(rig->form->DataModule());
    auto *grid = rig->form->findChild<TFDBGrid *>(QStringLiteral("gdBody1"));
    ASSERT_TRUE(dm && grid);
    // No document is set, so the stored rules are used, with two body rules expected.
    ASSERT_EQ(colours().Body().Items().size(), 2);
    ClientDataSet *body = dm->cdsBody1();
    const auto paint = [&](const char *field) {
        TCellColors colors { grid->font(), Qt::black, QColor(Qt::white) };
        colours().PaintBodyCell(grid, body->findField(QLatin1String(field)), colors);
        return colors.fontColor;
    };
    int refused = 0, high = 0, rows = 0;
    for (int r = 1; r <= rig->main()->recordCount(); ++r) {
        // `setRecNo` counts from 1 and moves the master, so the body holds that master's detail
        // rows.
        rig->main()->setRecNo(r);
        for (int b = 0; b < body->recordCount(); ++b) {
            ClientDataSet::RowPeek peek(*body, b);
            const bool no = body->fieldByName(QStringLiteral("TH008")).asString() == QLatin1String("2");
            const bool top = body->fieldByName(QStringLiteral("TH012")).asFloat() >= 90;
            refused += no;
            high += top;
            ++rows;
            // `TH005` is red when `TH008` is `'2'`. `TH012` is green (0, 128, 0) from 90 up, and
            // only in that column.
            EXPECT_EQ(paint("TH005"), no ? Red : QColor(Qt::black)) << r << "/" << b;
            EXPECT_EQ(paint("TH012"), top ? QColor(0, 128, 0) : QColor(Qt::black))
                << "the column's own rule, not the row's: " << r << "/" << b;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(high, 0);
    // Some body rows must meet neither rule, so the plain black case is covered too.
    EXPECT_GT(rows, refused + high);
}
