/*
 * Drives TBrowseGrid through a TFDBGrid shown over a three-row packet. Its SQL, program,
 * detail-page and browsing hooks are replaced by lambdas that record what they are asked. Title
 * clicks and SortByColumn sort the data set and set the title images, and KeyFields tints title
 * colours. LinkTarget builds a program and condition from link rows, and Ctrl plus hover arms a
 * link cell so that a click runs the program. Other tests cover link cell colours, the selection
 * column toggled by double-click, and a grid that keeps working once its behaviour is deleted.
 */
#include "ControlsFixture.h"

#include "controls/BrowseGrid.h"

#include <QHeaderView>
#include <QMouseEvent>

using namespace tessaro;

namespace {

class BrowseGridTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        browse.close();
        // An internal one-character field added before the data; the selection test expects it as
        // column 0.
        browse.addField(QStringLiteral("MultiSelected"), FieldType::String, 1, FieldKind::InternalCalc);
        DataPacket p;
        p.fields = { { QStringLiteral("TA001"), FieldType::String, 10, 0, {}, {} },
            { QStringLiteral("TA012"), FieldType::String, 10, 0, {}, {} },
            { QStringLiteral("TA003"), FieldType::Integer, 0, 0, {}, {} } };
        // TA003 arrives as 3,1,2 so any sort shows; K3 has an empty TA012, used as the cell that
        // gives no link hint.
        p.rows = { { QStringLiteral("K1"), QStringLiteral("00123"), 3 },
            { QStringLiteral("K2"), QStringLiteral("AB-12"), 1 }, { QStringLiteral("K3"), QString(), 2 } };
        browse.setData(Packets::encode(p));
        source.setDataSet(&browse);
        grid = new TFDBGrid(&window);
        grid->setGeometry(0, 0, 500, 300);
        grid->SetDataSource(&source);
        TBrowseGrid::Hooks hooks;
        // Hooks read fixture members at call time, so a test can switch browsing or answer midway.
        hooks.IsBrowsing = [this] { return browsing; };
        // Each query is logged as sql|columns; an empty optional is handed back as no answer.
        hooks.SimpleSql = [this](const QString &sql, const QString &columns) -> std::optional<QList<QStringList>> {
            queries.append(sql + QLatin1Char('|') + columns);
            return answer;
        };
        hooks.RunProgram = [this](const QString &program, const QString &condition) {
            runs.append(program + QLatin1Char(':') + condition);
        };
        hooks.ShowDetailPage = [this] { ++detailPages; };
        behaviour = new TBrowseGrid(grid, hooks);
        behaviour->ProgramCode = QStringLiteral("CNDI02");
        behaviour->TitleSortEnabled = true;
        // SqlType 1 makes link conditions join split columns with ||, as in the LinkTarget cases.
        behaviour->SqlType = 1;
    }

    // Displayed texts of column c from top to bottom, joined by commas, e.g. "1,2,3" after an
    // ascending sort.
    QString column(int c) const
    {
        QStringList values;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            values.append(grid->model()->index(r, c).data().toString());
        return values.join(QLatin1Char(','));
    }
    // Clicks the centre of the field's header section, as a user would.
    void clickTitle(const QString &fieldName)
    {
        QHeaderView *title = grid->horizontalHeader();
        const int c = grid->ColumnOf(fieldName);
        QTest::mouseClick(title->viewport(), Qt::LeftButton, {},
            QPoint(title->sectionViewportPosition(c) + title->sectionSize(c) / 2, title->height() / 2));
    }
    // Asks the grid's title-image handler; as the tests read it, -1 is no image, 0 ascending and 1
    // descending.
    int titleImage(const QString &fieldName)
    {
        int image = -1;
        grid->OnCalcTitleImage(browse.findField(fieldName), image);
        return image;
    }
    QPoint cellCentre(int row, const QString &fieldName) const
    {
        return grid->visualRect(grid->model()->index(row, grid->ColumnOf(fieldName))).center();
    }
    // Sends a button-less move to the viewport so hover handling sees the given modifiers, such as
    // Ctrl.
    void moveMouse(const QPoint &at, Qt::KeyboardModifiers modifiers)
    {
        QMouseEvent move(
            QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(grid->viewport(), &move);
    }

    ClientDataSet browse;
    TFDBGrid *grid = nullptr;
    TBrowseGrid *behaviour = nullptr;
    bool browsing = true;
    std::optional<QList<QStringList>> answer;
    QStringList queries;
    QStringList runs;
    int detailPages = 0;
};

} // namespace

TEST_F(BrowseGridTest, TitleClicksSortUpDownUpWithTheirImages)
{
    showWindow();
    const int ta003 = grid->ColumnOf(QStringLiteral("TA003"));
    EXPECT_EQ(titleImage(QStringLiteral("TA003")), -1);
    // Clicks cycle ascending, descending, ascending, and only the clicked title carries an image.
    clickTitle(QStringLiteral("TA003"));
    EXPECT_EQ(column(ta003), QStringLiteral("1,2,3"));
    EXPECT_EQ(titleImage(QStringLiteral("TA003")), 0);
    EXPECT_EQ(titleImage(QStringLiteral("TA001")), -1);
    clickTitle(QStringLiteral("TA003"));
    EXPECT_EQ(column(ta003), QStringLiteral("3,2,1"));
    EXPECT_EQ(titleImage(QStringLiteral("TA003")), 1);
    clickTitle(QStringLiteral("TA003"));
    EXPECT_EQ(column(ta003), QStringLiteral("1,2,3"));
    EXPECT_EQ(titleImage(QStringLiteral("TA003")), 0);

    // While editing nothing is re-sorted.
    browsing = false;
    clickTitle(QStringLiteral("TA003"));
    EXPECT_EQ(column(ta003), QStringLiteral("1,2,3"));
    // Clicking another title while not browsing leaves SortField on TA003 as well.
    clickTitle(QStringLiteral("TA001"));
    EXPECT_EQ(behaviour->SortState.SortField, QStringLiteral("TA003"));

    // An empty name puts back the master's own order.
    browsing = true;
    // SavedIndexFields holds the order to restore; an empty column name clears SortField and
    // writes it back to indexFieldNames.
    behaviour->SortState.SavedIndexFields = QStringLiteral("TA001");
    behaviour->SortByColumn(QString());
    EXPECT_TRUE(behaviour->SortState.SortField.isEmpty());
    EXPECT_EQ(browse.indexFieldNames(), QStringLiteral("TA001"));

    // Switched off, or on the selection column: no sorting.
    behaviour->TitleSortEnabled = false;
    behaviour->SortByColumn(QStringLiteral("TA003"));
    EXPECT_TRUE(behaviour->SortState.SortField.isEmpty());
}

TEST_F(BrowseGridTest, KeyColumnTitlesAreTintedBySubstring)
{
    // A title is tinted when its field name occurs inside KeyFields: A001 lies within TA001 and is
    // tinted, while TA0010 does not and keeps its gray.
    behaviour->KeyFields = QStringLiteral("TA001");
    ClientDataSet keys;
    for (const char *name : { "TA001", "A001", "TA0010" })
        keys.addField(QString::fromLatin1(name), FieldType::String, 10);
    const QPair<const char *, bool> cases[] = { { "TA001", true }, { "A001", true }, { "TA0010", false } };
    for (const auto &[name, tinted] : cases) {
        QFont font;
        QColor background = Qt::gray;
        grid->OnCalcTitleAttributes(keys.findField(QString::fromLatin1(name)), font, background);
        EXPECT_EQ(background == QColor(0, 200, 200), tinted) << name;
    }
}

TEST(LinkTargetTest, BuildsTheConditionOfEachCase)
{
    // EMPTY holds only blanks, which the emptyValue case expects to open nothing.
    const QHash<QString, QString> texts { { "TA001", "K1" }, { "TA002", "N" }, { "TA012", "00123" },
        { "TA013", "AB-12" }, { "TA014", "O'Hara" }, { "SEL", "B" }, { "EMPTY", "  " } };
    // Unknown names read as an empty string through QHash::value.
    const auto text = [&](const QString &name) { return texts.value(name); };
    // MR002..MR011: -, selector, A, B, program, X, Y, separator, selector value, order
    const auto row = [](const QString &a, const QString &b, const QString &x, const QString &y, const QString &d = {},
                         const QString &selector = {}, const QString &value = {}) {
        return QStringList { QString(), selector, a, b, QStringLiteral("CNDI05"), x, y, d, value, QString() };
    };
    struct Case {
        const char *name;
        QList<QStringList> rows;
        int sqlType;
        QString expected; // empty: nothing opens
    };
    // Two different source columns with two targets give two conditions joined by and; with one
    // target their texts are joined with the separator. One source split over two targets
    // concatenates X and Y, with || under SqlType 1 and + under 0. Around a separator, type 0
    // takes SUBSTRING with length 2 for both AB and 12.
    const Case cases[] = {
        { "oneColumn", { row("TA012", "TA012", "MI001", "MI001") }, 1, "MI001='00123'" },
        { "twoColumnsTwoTargets", { row("TA001", "TA002", "MI001", "MI002") }, 1, "MI001='K1' and MI002='N'" },
        { "twoColumnsOneTarget", { row("TA001", "TA002", "MI001", "MI001", "-") }, 1, "MI001='K1-N'" },
        { "twoColumnsOneTargetNoSeparator", { row("TA001", "TA002", "MI001", "MI001") }, 1, "MI001='K1N'" },
        { "splitByConcatenation", { row("TA012", "TA012", "X", "Y") }, 1, "X||Y='00123'" },
        { "splitByPlus", { row("TA012", "TA012", "X", "Y") }, 0, "X+Y='00123'" },
        { "splitAtSeparatorSubstring", { row("TA013", "TA013", "X", "Y", "-") }, 0,
            "SUBSTRING(X,1,2)+'-'+SUBSTRING(Y,1,2)='AB-12'" },
        { "splitAtSeparatorBars", { row("TA013", "TA013", "X", "Y", "-") }, 1, "X||'-'||Y='AB-12'" },
        { "emptyValue", { row("EMPTY", "EMPTY", "MI001", "MI001") }, 1, "" },
        { "quotesDoubled", { row("TA014", "TA014", "MI001", "MI001") }, 1, "MI001='O''Hara'" },
        { "selectorChoosesSecond",
            { row("TA001", "TA001", "A1", "A1", {}, "SEL", "A"), row("TA001", "TA001", "B1", "B1", {}, "SEL", "B ") },
            1, "B1='K1'" },
        { "selectorMatchesNone", { row("TA001", "TA001", "A1", "A1", {}, "SEL", "C") }, 1, "" },
        { "noRows", {}, 1, "" },
    };
    // With selector rows, the row whose selector value matches the text of SEL is used, so the
    // value "B " matches B despite its trailing blank. No match, or no rows, gives no target.
    for (const Case &c : cases) {
        const auto target = TBrowseGrid::LinkTarget(c.rows, text, c.sqlType);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(target.has_value()) << c.name;
        } else {
            ASSERT_TRUE(target.has_value()) << c.name;
            EXPECT_EQ(target->first, QStringLiteral("CNDI05")) << c.name;
            EXPECT_EQ(target->second, c.expected) << c.name;
        }
    }
}

TEST_F(BrowseGridTest, LinkColumnsLoadOnceEachAndKeepTheirListWithoutAnAnswer)
{
    // Rows answer MR004 and MR005 pairs; the list keeps TA001 once, leaves out TA01 and separates
    // names with character 3.
    answer = QList<QStringList> { { "TA001", "TA001" }, { "TA002", "TA010" }, { "TA01", "TA012" } };
    behaviour->LoadLinkColumns();
    EXPECT_EQ(queries.value(0), QStringLiteral("SELECT MR004,MR005 FROM ADMMR WHERE MR001= 'CNDI02'|MR004,MR005"));
    const QChar s(3);
    EXPECT_EQ(behaviour->LinkColumns(), QStringLiteral("TA001") + s + "TA002" + s + "TA010" + s + "TA012");
    // With no answer the second load keeps the four names, three separators, from before.
    answer.reset();
    behaviour->LoadLinkColumns();
    EXPECT_EQ(behaviour->LinkColumns().count(s), 3);
}

TEST_F(BrowseGridTest, CtrlClickOnALinkCellOpensTheLinkedProgram)
{
    behaviour->SetLinkColumns(QStringLiteral("TA012"));
    showWindow();
    const QPoint cell = cellCentre(0, QStringLiteral("TA012"));

    // Without Ctrl: the hint, but a click follows nothing.
    moveMouse(cell, Qt::NoModifier);
    EXPECT_EQ(behaviour->Hint(), QStringLiteral("按住CTRL并单击鼠标以跟踪链接"));
    EXPECT_FALSE(behaviour->LinkArmed());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QCoreApplication::processEvents();
    EXPECT_TRUE(runs.isEmpty());

    // With Ctrl: the hand, and a click opens the program on the clicked value.
    answer = QList<QStringList> { { QString(), QString(), "TA012", "TA012", "CNDI05", "X", "Y", "", "", "1" } };
    moveMouse(cell, Qt::ControlModifier);
    EXPECT_TRUE(behaviour->LinkArmed());
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, QStringList { QStringLiteral("CNDI05:X||Y='00123'") });
    // The rows are looked up for program CNDI02 where TA012 is either source column, ordered by
    // MR011.
    EXPECT_TRUE(queries.last().startsWith(
        QStringLiteral("SELECT * FROM ADMMR AS ADMMR  WHERE MR001='CNDI02' and (MR004='TA012' or MR005='TA012')  "
                       "order by MR011|MR002,MR003,")));
    // Following the link disarms it.
    EXPECT_FALSE(behaviour->LinkArmed());

    // Over an empty cell, or any other column: no hint.
    moveMouse(cellCentre(2, QStringLiteral("TA012")), Qt::ControlModifier);
    EXPECT_TRUE(behaviour->Hint().isEmpty());
    EXPECT_FALSE(behaviour->LinkArmed());
    moveMouse(cellCentre(0, QStringLiteral("TA001")), Qt::ControlModifier);
    EXPECT_TRUE(behaviour->Hint().isEmpty());
}

TEST_F(BrowseGridTest, LinkCellsAreBlueAndUnderlinedOnlyWhileBrowsing)
{
    // Two link columns separated by character 3; each probe starts red on white and bold, to show
    // what the handler overwrites.
    behaviour->SetLinkColumns(QStringLiteral("TA001") + QChar(3) + QStringLiteral("TA012"));
    const auto coloursOf = [&](const char *name) {
        TCellColors colours { QFont(), Qt::red, Qt::white };
        colours.font.setBold(true);
        grid->OnCalcCellColors(browse.findField(QString::fromLatin1(name)), 0, false, colours);
        return colours;
    };
    TCellColors link = coloursOf("TA012");
    EXPECT_EQ(link.fontColor, QColor(Qt::blue));
    EXPECT_TRUE(link.font.underline());
    // A link cell turns blue and underlined and loses bold; TA003, not a link, is set to black.
    EXPECT_FALSE(link.font.bold());
    TCellColors plain = coloursOf("TA003");
    EXPECT_EQ(plain.fontColor, QColor(Qt::black));
    EXPECT_FALSE(plain.font.underline());
    // Once not browsing, the link cell is black too.
    browsing = false;
    EXPECT_EQ(coloursOf("TA012").fontColor, QColor(Qt::black));
}

TEST_F(BrowseGridTest, SelectionColumnTogglesByDoubleClickAndIsTheOnlyEditableOne)
{
    showWindow();
    ASSERT_EQ(grid->ColumnOf(QStringLiteral("MultiSelected")), 0);
    // The grid is read-only on every field but the selection column.
    grid->SetSelectedField(QStringLiteral("TA012"));
    EXPECT_TRUE(grid->ReadOnly());
    grid->SetSelectedField(QStringLiteral("MultiSelected"));
    EXPECT_FALSE(grid->ReadOnly());

    // Double-clicking the selection cell toggles that row and opens no detail page; a second
    // double-click clears the row again.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(1, QStringLiteral("MultiSelected")));
    EXPECT_TRUE(grid->IsRowSelected(1));
    EXPECT_EQ(detailPages, 0);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(1, QStringLiteral("MultiSelected")));
    EXPECT_FALSE(grid->IsRowSelected(1));

    // A double-click elsewhere calls ShowDetailPage once and leaves the grid read-only.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(1, QStringLiteral("TA001")));
    EXPECT_EQ(detailPages, 1);
    EXPECT_TRUE(grid->ReadOnly());
}

TEST_F(BrowseGridTest, TheGridOutlivesItsBehaviour)
{
    showWindow();
    // Deleting the behaviour clears the grid's handlers; painting and a title click must then
    // still work without it.
    delete behaviour;
    behaviour = nullptr;
    EXPECT_FALSE(grid->OnCalcCellColors);
    grid->grab(); // paints without the behaviour's handlers
    clickTitle(QStringLiteral("TA003"));
}
