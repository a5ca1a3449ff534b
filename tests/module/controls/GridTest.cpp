/*
 * Checks TFDBGrid on the fixture's window: row colours read back from grabbed viewport pixels, the
 * blank rows painted below the data, appending by clicking under the last row, two-way cursor
 * sync, packet fetching from a CandidateServer, check-box and selection columns, and column
 * fitting. GridTest creates a 400 x 300 grid in SetUp, after the fixture has filled the three-row
 * dataset. cellColour and blankColour grab a fresh image on every call, so they see any repaint
 * made since the previous check.
 */
#include "ControlsFixture.h"

#include "controls/FDBGrid.h"
#include "core/Exception.h"
#include "data/DataSetModel.h"

#include <QHeaderView>
#include <QScrollBar>

using namespace tessaro;

namespace {

// The colour in the middle of a cell, on the side away from its text.
QColor cellColour(TFDBGrid &grid, int row, int column)
{
    // The pixel is read 3 pixels inside the left edge of right-aligned cells and 4 inside the
    // right edge of others, at the cell's vertical centre.
    const QImage image = grid.viewport()->grab().toImage();
    const QModelIndex index = grid.model()->index(row, column);
    const QRect cell = grid.visualRect(index);
    const bool right = index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
    return image.pixelColor(right ? cell.left() + 3 : cell.right() - 4, cell.center().y());
}

QColor blankColour(TFDBGrid &grid, int blankRow)
{
    const QImage image = grid.viewport()->grab().toImage();
    const int height = grid.verticalHeader()->defaultSectionSize();
    // x is 6 pixels inside the first column's right edge. y is the middle of the blankRow-th blank
    // row, counting rows of the default height down from where the data rows end (UsedHeight).
    return image.pixelColor(grid.columnWidth(0) - 6, grid.UsedHeight() + blankRow * height + height / 2);
}

class GridTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        // The fixture's SetUp runs first, so the dataset and source are filled before the grid is
        // created on the window.
        ControlsTest::SetUp();
        grid = new TFDBGrid(&window);
        grid->setGeometry(0, 0, 400, 300);
    }
    TFDBGrid *grid = nullptr;
};

} // namespace

TEST_F(GridTest, RowsTakeOddEvenAndFocusColours)
{
    grid->SetDataSource(&source);
    showWindow();
    const TFDBGridColors &c = *grid->GridColors();
    EXPECT_EQ(c.OddRecColor, QColor(251, 255, 236));
    EXPECT_EQ(c.EvenRecColor, QColor(206, 249, 231));
    EXPECT_EQ(c.FocusRecColor, QColor(183, 220, 242));

    // Records count from 1, so row 0 holds record 1, which is odd, but it shows the focus colour
    // as the current row. After next(), the focus moves to row 1 and row 0 returns to the odd
    // colour.
    EXPECT_EQ(cellColour(*grid, 0, 1), c.FocusRecColor);
    EXPECT_EQ(cellColour(*grid, 1, 1), c.EvenRecColor);
    EXPECT_EQ(cellColour(*grid, 2, 1), c.OddRecColor);
    ds.next();
    EXPECT_EQ(cellColour(*grid, 0, 1), c.OddRecColor);
    EXPECT_EQ(cellColour(*grid, 1, 1), c.FocusRecColor);

    // The window's colour event runs after the grid's colours.
    grid->OnCalcCellColors = [](Field *field, int, bool, TCellColors &colors) {
        if (field->fieldName() == QLatin1String("NAME") && field->asString() == QLatin1String("three"))
            colors.background = Qt::red;
    };
    grid->viewport()->update();
    EXPECT_EQ(cellColour(*grid, 2, 1), QColor(Qt::red));
    // The handler recolours only the NAME cell, so the ID cell of the same row keeps the odd
    // colour.
    EXPECT_EQ(cellColour(*grid, 2, 0), c.OddRecColor);
}

TEST_F(GridTest, BlankRowsFillTheRestAndContinueTheAlternation)
{
    grid->SetDataSource(&source);
    showWindow();
    const int height = grid->verticalHeader()->defaultSectionSize();
    const int free = grid->viewport()->height() - grid->UsedHeight();
    ASSERT_GT(free, 0);
    // The blank-row count rounds the free space up. For example, 100 free pixels with rows of 30
    // give (100 + 29) / 30 = 4, the last row cut.
    EXPECT_EQ(grid->BlankRowCount(), (free + height - 1) / height);
    const QList<QColor> colours = grid->BlankRowColors();
    ASSERT_GE(colours.size(), 2);
    const TFDBGridColors &c = *grid->GridColors();
    EXPECT_EQ(colours.at(0), c.EvenRecColor); // row 3 was odd
    EXPECT_EQ(colours.at(1), c.OddRecColor);
    EXPECT_EQ(blankColour(*grid, 0), c.EvenRecColor);
    EXPECT_EQ(blankColour(*grid, 1), c.OddRecColor);

    // With SetGrawGridInBlank(false), the first blank row no longer shows the even colour.
    grid->SetGrawGridInBlank(false);
    EXPECT_NE(blankColour(*grid, 0), c.EvenRecColor);
}

TEST_F(GridTest, BlankRowCountIsTheRoomBelowTheRows)
{
    grid->SetDataSource(&source);
    showWindow();
    const int height = grid->verticalHeader()->defaultSectionSize();
    // Room for exactly five more rows, then a little more (a cut sixth one).
    const int chrome = grid->height() - grid->viewport()->height();
    grid->resize(400, chrome + 8 * height);
    EXPECT_EQ(grid->BlankRowCount(), 5);
    grid->resize(400, chrome + 8 * height + 3);
    EXPECT_EQ(grid->BlankRowCount(), 6);
}

TEST_F(GridTest, ClickBelowTheRowsAppendsOnceWhereAllowed)
{
    grid->SetDataSource(&source);
    showWindow();
    // The click point is 5 pixels into the NAME column and 5 pixels below the last data row.
    const QPoint below(grid->columnViewportPosition(1) + 5, grid->UsedHeight() + 5);

    // The click appends record 4 in Insert state and selects the clicked column's field.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    EXPECT_EQ(ds.recNo(), 4);
    EXPECT_EQ(grid->SelectedField()->fieldName(), QStringLiteral("NAME"));
    EXPECT_EQ(grid->model()->rowCount(), 4);

    // Again while the new row is untouched and last: only the column moves.
    const QPoint belowFirst(grid->columnViewportPosition(0) + 5, grid->UsedHeight() + 5);
    // Clicking below again while the appended row is untouched and last adds no row; it only moves
    // the selected field to ID.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, belowFirst);
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(grid->SelectedField()->fieldName(), QStringLiteral("ID"));
    ds.cancel();

    // Right of the last column: nothing.
    const int end = grid->columnViewportPosition(1) + grid->columnWidth(1);
    // This check runs only when the viewport has room right of the last column. A click there
    // leaves the dataset in Browse.
    if (end + 5 < grid->viewport()->width()) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(end + 5, grid->UsedHeight() + 5));
        EXPECT_EQ(ds.state(), DataSetState::Browse);
    }
}

TEST_F(GridTest, ClickBelowTheRowsOfAReadOnlyGridAddsNothing)
{
    struct Case {
        const char *name;
        bool readOnly;
        bool allowInsert;
    };
    // A read-only grid and a grid that refuses inserts both ignore the click below the rows,
    // leaving three records in Browse.
    const Case cases[] = { { "readOnly", true, true }, { "noInsert", false, false } };
    grid->SetDataSource(&source);
    showWindow();
    for (const Case &c : cases) {
        grid->SetReadOnly(c.readOnly);
        grid->SetAllowInsert(c.allowInsert);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(5, grid->UsedHeight() + 5));
        EXPECT_EQ(ds.state(), DataSetState::Browse) << c.name;
        EXPECT_EQ(ds.recordCount(), 3) << c.name;
    }
}

TEST_F(GridTest, FollowsTheCursorBothWays)
{
    grid->SetDataSource(&source);
    showWindow();
    ds.last();
    // The dataset's recNo counts from 1 while grid rows count from 0. Moving either side moves the
    // other: last() selects row 2, Up gives record 2, and a click on row 0 gives record 1.
    EXPECT_EQ(grid->currentIndex().row(), 2);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(ds.recNo(), 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    EXPECT_EQ(ds.recNo(), 1);

    // A refused move keeps both where they were.
    ds.setHandler(DataSetEvent::BeforeScroll, [](ClientDataSet &) { Abort(); });
    QTest::keyClick(grid, Qt::Key_Down);
    // processEvents lets any queued cursor change run before checking that neither side moved.
    QCoreApplication::processEvents();
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

TEST_F(GridTest, ColumnWidthsSurviveFetchesAndEdits)
{
    // A server of 200 numbered rows is sent in packets of 20. The manual width of 123 must survive
    // fetching another packet and an edit that is then cancelled.
    CandidateServer server(CandidateServer::numbered(200));
    ClientDataSet remote;
    server.open(remote, 20);
    source.setDataSet(&remote);
    grid->SetDataSource(&source);
    showWindow();
    grid->setColumnWidth(1, 123);
    grid->DataModel()->fetchMore({});
    remote.edit();
    remote.cancel();
    EXPECT_EQ(grid->columnWidth(1), 123);
}

TEST_F(GridTest, FetchesPacketsOnlyAsTheUserScrolls)
{
    // A server of 1000 rows is sent in packets of 50. After the first paint only the first packet
    // is fetched.
    CandidateServer server(CandidateServer::numbered(1000));
    ClientDataSet remote;
    server.open(remote, 50);
    source.setDataSet(&remote);
    grid->SetDataSource(&source);
    showWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(remote.recordCount(), 50); // the first packet fills the view
    EXPECT_FALSE(remote.allFetched());

    // Scrolling to the end of the fetched rows brings the next packet, one at a time.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(remote.recordCount(), 100);
    grid->setFocus();
    // Ctrl+End brings at most one more packet, never the whole 1000 rows.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_LE(remote.recordCount(), 150);
    EXPECT_FALSE(remote.allFetched());
}

TEST_F(GridTest, CheckBoxCellsShowAndToggleTheirColumn)
{
    ClientDataSet flags;
    DataPacket p;
    // FLAG is a one-character string column. setControlType makes it a check box whose checked
    // value is Y and unchecked value N.
    p.fields = { { QStringLiteral("ID"), FieldType::Integer, 0, 0, {}, {} },
        { QStringLiteral("FLAG"), FieldType::String, 1, 0, {}, {} } };
    p.rows = { { 1, QStringLiteral("Y") }, { 2, QStringLiteral("n") }, { 3, QStringLiteral("?") } };
    flags.setData(Packets::encode(p));
    flags.setControlType({ QStringLiteral("FLAG;CheckBox;Y;N") });
    source.setDataSet(&flags);
    grid->SetDataSource(&source);
    showWindow();
    // "n" and "?" both read as unchecked. ID is not a check-box column, so CellChecked gives no
    // value there.
    EXPECT_EQ(grid->CellChecked(0, 1), std::optional<bool>(true));
    EXPECT_EQ(grid->CellChecked(1, 1), std::optional<bool>(false));
    EXPECT_EQ(grid->CellChecked(2, 1), std::optional<bool>(false));
    EXPECT_EQ(grid->CellChecked(0, 0), std::nullopt);

    grid->setFocus();
    grid->SetSelectedField(QStringLiteral("FLAG"));
    // Space on the FLAG column writes the opposite value: Y becomes N, then N becomes Y. A
    // read-only grid leaves the value alone.
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(flags.fieldByName("FLAG").asString(), QStringLiteral("N"));
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(flags.fieldByName("FLAG").asString(), QStringLiteral("Y"));

    grid->SetReadOnly(true);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(flags.fieldByName("FLAG").asString(), QStringLiteral("Y"));
}

TEST_F(GridTest, SelectAllTakesOnlyTheFetchedRows)
{
    // 45 rows are sent in packets of 20, and the 120-pixel grid needs only the first packet.
    CandidateServer server(CandidateServer::numbered(45));
    ClientDataSet remote;
    server.open(remote, 20);
    source.setDataSet(&remote);
    grid->resize(400, 120);
    grid->SetDataSource(&source);
    // The selection field TA001 shows a selection check box in column 0, which CellChecked reads.
    grid->SetSelectionField(QStringLiteral("TA001"));
    showWindow();
    ASSERT_EQ(remote.recordCount(), 20);
    // SelectAll marks the 20 fetched rows without fetching the rest.
    grid->SelectAll();
    EXPECT_EQ(grid->SelectedCount(), 20);
    EXPECT_EQ(remote.recordCount(), 20);
    EXPECT_TRUE(grid->IsRowSelected(19));
    EXPECT_EQ(grid->CellChecked(19, 0), std::optional<bool>(true));
    grid->UnselectAll();
    EXPECT_EQ(grid->SelectedCount(), 0);

    // Space on the selection column toggles the current row.
    grid->setFocus();
    grid->SetSelectedField(QStringLiteral("TA001"));
    // Space toggles the current row's selection without taking the dataset out of Browse.
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_TRUE(grid->IsCurrentRowSelected());
    EXPECT_EQ(remote.state(), DataSetState::Browse);
}

TEST_F(GridTest, FitColumnsFillsTheWidth)
{
    grid->SetDataSource(&source);
    showWindow();
    grid->setColumnWidth(0, 50);
    grid->setColumnWidth(1, 60);
    // FitColumns shares the free width evenly. For example, with widths 50 and 60 and a 398-pixel
    // viewport, each column grows by (398 - 110) / 2 = 144.
    grid->FitColumns();
    const int room = grid->viewport()->width();
    const int grow = (room - 110) / 2;
    EXPECT_EQ(grid->columnWidth(0), 50 + grow);
    EXPECT_EQ(grid->columnWidth(1), 60 + grow);

    // Wider than the grid: unchanged.
    grid->setColumnWidth(0, room);
    // A column already as wide as the viewport leaves no room to share, so its width stays.
    grid->FitColumns();
    EXPECT_EQ(grid->columnWidth(0), room);
}
