// Exports to spreadsheet workbooks, read back from the written files.
#include "MasterHelpers.h"
#include "XlsxReader.h"

#include "ExcelApplication.h"
#include "core/Exception.h"
#include "data/Packet.h"
#include "datamodules/DoubleCD.h"
#include "export/ExportCells.h"
#include "export/ExportFiles.h"
#include "export/OleExcel.h"
#include "export/ShowStatusCF.h"
#include "session/Brokers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaro;
using namespace tessaro::server::test;

namespace {

// Each test gets a fresh temporary directory with c_data made, used as the export working
// directory. The desktop opener is replaced by one that only records the paths it is given.
class ExportTest : public DoubleModuleTest
{
protected:
    void SetUp() override
    {
        DoubleModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("c_data")));
        dm->SetExportWorkingDirectory(work.path());
        // SetDesktopOpener returns the opener it replaces, and TearDown puts that one back. The
        // lambda returns true, so every open counts as successful.
        previousOpener = sheets::SetDesktopOpener([this](const QString &path) {
            opened.append(path);
            return true;
        });
    }
    void TearDown() override
    {
        sheets::SetDesktopOpener(previousOpener);
        // Resetting the creation hook keeps a cancel hook set by one test from firing in later
        // tests.
        TfrmShowStatus::OnCreated() = {};
        DoubleModuleTest::TearDown();
    }

    // Exports land in c_data under the working directory in a folder named after the session. The
    // tests expect KL here.
    QString folder() const { return QDir(work.path()).filePath(QStringLiteral("c_data/KL")); }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files); }
    // Gives an empty path when there are zero or several files, so a check that this is not empty
    // also proves exactly one file was written.
    QString onlyFile() const
    {
        const QStringList names = files();
        return names.size() == 1 ? QDir(folder()).filePath(names.first()) : QString();
    }
    // The memory dataset of the cell rules: one row per call of `row`.
    void fillRow(ClientDataSet &ds, const VariantList &values)
    {
        ds.append();
        for (int i = 0; i < values.size(); ++i)
            ds.field(i)->setValue(values.at(i));
        ds.post();
    }

    // The directory is removed together with the fixture, so written workbooks do not outlive the
    // test.
    QTemporaryDir work;
    QStringList opened;
    sheets::DesktopOpener previousOpener;
};

} // namespace

// FileName joins the program code, '_', the time as yyyyMMddhhmmss and ".xlsx". For example,
// 2024-03-15 14:30:05 gives P_20240315143005.xlsx. A trailing slash on the working directory does
// not double the separator.
TEST(ExportFiles, NamesAndFolders)
{
    const QDateTime at(QDate(2024, 3, 15), QTime(14, 30, 5));
    EXPECT_EQ(ExportFiles::FileName(QStringLiteral("P"), at), QStringLiteral("P_20240315143005.xlsx"));
    EXPECT_EQ(ExportFiles::Folder(QStringLiteral("/w/"), QStringLiteral("U")), QStringLiteral("/w/c_data/U"));
    // Names from the session cannot lead out of the export folder.
    EXPECT_EQ(ExportFiles::Folder(QStringLiteral("/w"), QStringLiteral("../x")), QStringLiteral("/w/c_data/.._x"));
    EXPECT_EQ(ExportFiles::Folder(QStringLiteral("/w"), QStringLiteral("..")), QStringLiteral("/w/c_data/_"));
    EXPECT_EQ(ExportFiles::FileName(QStringLiteral("a/b"), at), QStringLiteral("a_b_20240315143005.xlsx"));
    // A fresh installation ships no c_data: the whole path is made.
    QTemporaryDir dir;
    EXPECT_TRUE(ExportFiles::EnsureFolder(dir.filePath(QStringLiteral("c_data/U"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("c_data/U"))).isDir());
    EXPECT_TRUE(ExportFiles::EnsureFolder(dir.filePath(QStringLiteral("c_data/U"))));
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_FALSE(ExportFiles::EnsureFolder(dir.filePath(QStringLiteral("file/U")))) << "a file where a folder goes";
}

TEST(OleExcelTest, NumberFormats)
{
    // The format text is "#,##0" with a thousands sign and "0" without. The decimals add a point
    // and that many zeros, and "_ " always ends it. For example, 2 decimals without a sign give
    // "0.00_ ".
    TOLEExcel excel;
    const struct {
        int decimals;
        const char *sign;
        const char *format;
    } cases[] = { { 7, ",", "#,##0.0000000_ " }, { 0, ",", "#,##0_ " }, { 2, "", "0.00_ " }, { 0, "", "0_ " } };
    for (const auto &c : cases) {
        excel.SetDecimals(quint16(c.decimals));
        excel.SetThousandSign(QLatin1String(c.sign));
        EXPECT_EQ(excel.NumberFormatText(), QLatin1String(c.format)) << c.decimals << c.sign;
    }
}

TEST_F(ExportTest, CellRulesReadBackFromTheWorkbook)
{
    // A memory dataset with one column of each kind the export treats differently. HIDDEN is
    // invisible, and NOTE is a string field of size 0.
    ClientDataSet ds;
    ds.setObjectName(QStringLiteral("cdsMain"));
    ds.addField(QStringLiteral("CODE"), FieldType::String, 6).setDisplayLabel(QStringLiteral("编号"));
    ds.addField(QStringLiteral("HIDDEN"), FieldType::String, 6).setVisible(false);
    ds.addField(QStringLiteral("QTY"), FieldType::Integer).setDisplayLabel(QStringLiteral("数量"));
    ds.addField(QStringLiteral("AMOUNT"), FieldType::Float);
    ds.addField(QStringLiteral("RATE"), FieldType::Float).setEditMask(QStringLiteral("###.##%;1; "));
    ds.addField(QStringLiteral("OK"), FieldType::Boolean);
    ds.addField(QStringLiteral("BORN"), FieldType::Date);
    ds.addField(QStringLiteral("SEX"), FieldType::String, 2);
    ds.addField(QStringLiteral("TEN"), FieldType::String, 2);
    ds.addField(QStringLiteral("LONG"), FieldType::Memo);
    ds.addField(QStringLiteral("NOTE"), FieldType::String, 0);
    ds.createDataSet();
    // SEX and TEN are linked to the combo boxes named cboSex and cboTen. These are looked up in
    // the window passed to ExportFormatted.
    ds.setControlType({ QStringLiteral("SEX;CustomEdit;cboSex"), QStringLiteral("TEN;CustomEdit;cboTen") });
    QWidget window;
    auto *sex = new QComboBox(&window);
    sex->setObjectName(QStringLiteral("cboSex"));
    sex->addItem(QStringLiteral("male"), QStringLiteral("1"));
    sex->addItem(QStringLiteral("female"), QStringLiteral("2"));
    auto *ten = new QComboBox(&window);
    ten->setObjectName(QStringLiteral("cboTen"));
    ten->addItem(QStringLiteral("ten"), QStringLiteral("10"));
    ten->addItem(QStringLiteral("one"), QStringLiteral("1"));
    // The 40000-character NOTE on the first row is the value expected to come out as an error cell
    // (J2). The second row's NOTE must still be written.
    fillRow(ds,
        { QStringLiteral("001"), QStringLiteral("x"), 7, 1234.5, 0.125, true, QDateTime(QDate(2024, 1, 2), QTime()),
            QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("memo"), QString(40000, QLatin1Char('z')) });
    fillRow(ds,
        { QStringLiteral("002"), QStringLiteral("y"), Variant::null(), Variant::null(), 0.5, false, Variant::null(),
            QStringLiteral("3"), QString(), QString(), QStringLiteral("ok") });
    // The cursor is left on the second row, and its bookmark is kept to prove the export restores
    // the grid's position.
    ds.first();
    ds.next();
    const Bookmark current = ds.bookmark();

    // No answers the closing question that would open the saved workbook.
    rig->dialogs.answer(mrNo);
    EXPECT_TRUE(dm->ExportFormatted(&ds, &window));
    EXPECT_EQ(ds.bookmark(), current) << "the grid keeps its row";
    ASSERT_EQ(files().size(), 1) << files().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CNDI02_\\d{14}\\.xlsx$")).match(files().first()).hasMatch());
    EXPECT_TRUE(opened.isEmpty()) << "No keeps the program closed";

    const XlsxReader book(onlyFile());
    EXPECT_EQ(book.sheetNames(), QStringList { QStringLiteral("CNDI02") });
    const auto cells = book.cells();
    auto cell = [&](const char *ref) { return cells.value(QLatin1String(ref)); };
    // Header: hidden columns take no column.
    EXPECT_EQ(cell("A1").text, QStringLiteral("编号"));
    EXPECT_EQ(cell("B1").text, QStringLiteral("数量"));
    EXPECT_EQ(cell("C1").text, QStringLiteral("AMOUNT"));
    EXPECT_EQ(cell("J1").text, QStringLiteral("NOTE"));
    EXPECT_EQ(cell("A1").format, QStringLiteral("@"));
    // Text keeps its leading zeros in the text format.
    EXPECT_EQ(cell("A2").text, QStringLiteral("001"));
    EXPECT_EQ(cell("A2").format, QStringLiteral("@"));
    EXPECT_NE(cell("A2").type, QStringLiteral("n"));
    // Integers and floats are numbers with their formats.
    EXPECT_EQ(cell("B2").type, QStringLiteral("n"));
    EXPECT_EQ(cell("B2").text, QStringLiteral("7"));
    // The integer's format has 0 decimals and no thousands sign. The float's format has 7 decimals
    // and ',', matching the NumberFormats cases.
    EXPECT_EQ(cell("B2").format, QStringLiteral("0_ "));
    EXPECT_EQ(cell("B3").text, QStringLiteral("0")) << "an empty integer is 0";
    EXPECT_EQ(cell("C2").type, QStringLiteral("n"));
    EXPECT_EQ(cell("C2").text, QStringLiteral("1234.5"));
    EXPECT_EQ(cell("C2").format, QStringLiteral("#,##0.0000000_ "));
    // A percent column is its display text.
    ds.first();
    EXPECT_EQ(cell("D2").text, ds.fieldByName(QStringLiteral("RATE")).displayText());
    EXPECT_EQ(cell("D2").format, QStringLiteral("@"));
    // Booleans are written as Y and N.
    EXPECT_EQ(cell("E2").text, QStringLiteral("Y"));
    EXPECT_EQ(cell("E3").text, QStringLiteral("N"));
    // Dates and memos take no cell.
    EXPECT_FALSE(cells.contains(QStringLiteral("F2")));
    EXPECT_FALSE(cells.contains(QStringLiteral("I2")));
    // Coded values: the caption of the first item that contains the value.
    EXPECT_EQ(cell("G2").text, QStringLiteral("male"));
    EXPECT_EQ(cell("G3").text, QStringLiteral("3")) << "a value no item holds stays";
    // TEN's first item holds "10", which contains "1", so the value "1" shows "ten" and never
    // reaches the item "one".
    EXPECT_EQ(cell("H2").text, QStringLiteral("ten")) << "the first item containing 1";
    EXPECT_EQ(cell("H3").text, QString());
    // A cell that cannot be written says so in red; the export goes on.
    EXPECT_EQ(cell("J2").text, QStringLiteral("Error!"));
    // The colour is ARGB, with full alpha and pure red.
    EXPECT_EQ(cell("J2").color, QStringLiteral("FFFF0000"));
    EXPECT_EQ(cell("J3").text, QStringLiteral("ok"));
}

// Rows as fetched are written from their packed bytes: the workbook is the
// one their fields write cell by cell, byte for byte, kinds that do not
// match their column included.
TEST_F(ExportTest, RowsAsFetchedWriteTheWorkbookTheirFieldsWrite)
{
    // Eight columns. The rows hold nulls, XML special characters, a formula-like text, negative
    // zero, and a last row whose values are all of kinds their columns do not declare.
    DataPacket packet;
    packet.fields = { { QStringLiteral("CODE"), FieldType::String, 6, 0, {}, {} },
        { QStringLiteral("NAME"), FieldType::WideString, 20, 0, {}, {} },
        { QStringLiteral("QTY"), FieldType::Integer, 0, 0, {}, {} },
        { QStringLiteral("AMOUNT"), FieldType::Float, 0, 0, {}, {} },
        { QStringLiteral("RATE"), FieldType::Float, 0, 0, {}, {} },
        { QStringLiteral("SEX"), FieldType::String, 2, 0, {}, {} },
        { QStringLiteral("NOTE"), FieldType::String, 0, 0, {}, {} },
        { QStringLiteral("OK"), FieldType::Boolean, 0, 0, {}, {} } };
    packet.rows = {
        { QStringLiteral("001"), QStringLiteral("王建国"), 7, 1234.5, 0.125, QStringLiteral("1"),
            QStringLiteral("caf\u00e9 \u00ff"), true },
        { QString(), Variant::null(), Variant::null(), Variant::null(), 0.5, QStringLiteral("3"),
            QString(40000, QLatin1Char('z')), false },
        { QStringLiteral("a&b<c>"), QStringLiteral("=1+1"), -3, 2.0, -0.0, QStringLiteral("2"), Variant(),
            Variant::null() },
        // Kinds the column does not expect are read through the field.
        { 12, 3.5, 2.5, QStringLiteral("9"), true, 1, QDateTime(QDate(2024, 1, 2), QTime(3, 4)), 1 },
    };
    ClientDataSet ds;
    ds.setObjectName(QStringLiteral("cdsMain"));
    // Loading the encoded packet keeps the rows packed, which packedRow confirms below. This lets
    // the export take its fast path from the packed bytes.
    ds.setData(Packets::encode(packet));
    ds.fieldByName(QStringLiteral("RATE")).setEditMask(QStringLiteral("###.##%;1; "));
    ds.setControlType({ QStringLiteral("SEX;CustomEdit;cboSex") });
    QWidget window;
    auto *sex = new QComboBox(&window);
    sex->setObjectName(QStringLiteral("cboSex"));
    sex->addItem(QStringLiteral("male"), QStringLiteral("1"));
    sex->addItem(QStringLiteral("female"), QStringLiteral("2"));
    ds.first();
    ASSERT_NE(ds.packedRow(), nullptr) << "the rows are as fetched";

    rig->dialogs.answer(mrNo);
    ASSERT_TRUE(dm->ExportFormatted(&ds, &window));
    const QString written = onlyFile();
    ASSERT_FALSE(written.isEmpty());

    // The same rows through their fields, one cell at a time.
    TOLEExcel excel;
    excel.ConnectApplication(true);
    excel.NewWorkbook();
    excel.SetSheetName(QStringLiteral("CNDI02"));
    const QList<Field *> fields = ds.fields();
    for (int c = 0; c < fields.size(); ++c)
        excel.WriteTextCell(1, c + 1, true, fields.at(c)->displayLabel());
    int row = 1;
    for (ds.first(); !ds.eof(); ds.next()) {
        ++row;
        for (int c = 0; c < fields.size(); ++c) {
            const Field &field = *fields.at(c);
            try {
                WriteFormattedCell(excel, row, c + 1, field,
                    [&](const QString &text) { return dm->CodedCaption(&ds, &window, text, field.fieldName()); });
            } catch (const std::exception &) {
                excel.WriteErrorCell(row, c + 1);
            }
        }
    }
    const QString expected = QDir(work.path()).filePath(QStringLiteral("fields.xlsx"));
    excel.SaveWorkbookAs(expected);

    const XlsxReader ours(written), theirs(expected);
    // Only the sheet and styles parts are compared byte for byte. Both must be non-empty, so an
    // empty reference cannot pass by accident.
    for (const QString &part : { QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("xl/styles.xml") }) {
        EXPECT_FALSE(theirs.part(part).isEmpty()) << part.toStdString();
        EXPECT_EQ(ours.part(part), theirs.part(part)) << part.toStdString();
    }
    // What the rows must show, whichever way they were read.
    const auto cells = ours.cells();
    EXPECT_EQ(cells.value(QStringLiteral("B2")).text, QStringLiteral("王建国"));
    EXPECT_EQ(cells.value(QStringLiteral("G2")).text, QStringLiteral("caf\u00e9 \u00ff"));
    EXPECT_EQ(cells.value(QStringLiteral("F2")).text, QStringLiteral("male")) << "a coded value's caption";
    // Row 3 of the sheet is the second packet row. Its null integer reads 0 and its long NOTE is
    // the error cell.
    EXPECT_EQ(cells.value(QStringLiteral("C3")).text, QStringLiteral("0")) << "an empty integer is 0";
    EXPECT_EQ(cells.value(QStringLiteral("G3")).text, QStringLiteral("Error!"));
    EXPECT_EQ(cells.value(QStringLiteral("A4")).text, QStringLiteral("a&b<c>"));
    EXPECT_EQ(cells.value(QStringLiteral("D4")).type, QStringLiteral("n"));
    EXPECT_EQ(cells.value(QStringLiteral("A5")).text, QStringLiteral("12"));
}

TEST_F(ExportTest, TheWholeQueryIsWrittenPacketByPacket)
{
    // With 20 records per packet, the master holds only the first 20 rows, while the export must
    // still write every row of the query.
    dm->cdsMain()->setPacketRecords(20);
    dm->OpenByCondition(dm->cdsMain(), QString(), QStringLiteral("TA001"));
    ClientDataSet *main = dm->cdsMain();
    const int all = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt();
    ASSERT_GT(all, 20);
    ASSERT_EQ(main->recordCount(), 20);
    // The third row's key is kept to check that the master's cursor is back on it afterwards.
    main->setRecNo(3);
    const QString third = main->fieldByName(QStringLiteral("TA001")).asString();

    // Yes makes the desktop opener receive the saved path, which is recorded in opened.
    rig->dialogs.answer(mrYes);
    EXPECT_TRUE(dm->ExportFormatted(main, rig->form));
    EXPECT_EQ(main->fieldByName(QStringLiteral("TA001")).asString(), third);
    EXPECT_EQ(main->recordCount(), 20) << "the rows are read on a cursor of their own, not held by the master";
    ASSERT_FALSE(onlyFile().isEmpty());
    EXPECT_EQ(opened, QStringList { onlyFile() }) << "Yes shows the saved workbook";
    EXPECT_TRUE(dm->OLEExcel1()->Connected());
    const XlsxReader book(onlyFile());
    // One header row plus one row per record.
    EXPECT_EQ(book.rowCount(), all + 1);
    const auto cells = book.cells();
    EXPECT_EQ(cells.value(QStringLiteral("A1")).text, main->fieldByName(QStringLiteral("TA001")).displayLabel());
    // Ordered by TA001, so the last sheet row must hold the largest key.
    EXPECT_EQ(cells.value(QStringLiteral("A%1").arg(all + 1)).text,
        scalar(QStringLiteral("SELECT MAX(TA001) FROM $$CNDTA")).toString());

    // Shown as the master shows them: the same workbook as from a master that holds every row.
    QFile::remove(onlyFile());
    // With every row fetched into the master, a second export must give cells equal in text, type
    // and format to those of the export read packet by packet.
    dm->FetchAllRows(main);
    rig->dialogs.answer(mrNo);
    EXPECT_TRUE(dm->ExportFormatted(main, rig->form));
    ASSERT_FALSE(onlyFile().isEmpty());
    const auto held = XlsxReader(onlyFile()).cells();
    // Equal sizes and every key found in both means the two workbooks have the same set of cells.
    ASSERT_EQ(held.size(), cells.size());
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        const XlsxCell other = cells.value(it.key());
        EXPECT_EQ(other.text, it->text) << it.key().toStdString();
        EXPECT_EQ(other.type, it->type) << it.key().toStdString();
        EXPECT_EQ(other.format, it->format) << it.key().toStdString();
    }
}

TEST_F(ExportTest, RowsPastTheSheetLimitContinueOnAFurtherSheet)
{
    dm->OpenByCondition(dm->cdsMain(), QString(), QStringLiteral("TA001"));
    ClientDataSet *main = dm->cdsMain();
    dm->FetchAllRows(main);
    const int all = main->recordCount();
    ASSERT_GT(all, 7);
    // The limit is half the rows, so at least two sheets are needed.
    dm->SetSheetRowLimit(all / 2);
    rig->dialogs.answer(mrNo);
    EXPECT_TRUE(dm->ExportFormatted(main, rig->form));
    const XlsxReader book(onlyFile());
    const int limit = all / 2;
    // Rounds up. For example, 9 rows give limit 4 and (9+3)/4 = 3 sheets, holding 4, 4 and 1 rows.
    const int sheets = (all + limit - 1) / limit;
    ASSERT_EQ(book.sheetNames().size(), sheets);
    // Further sheets are named after the program code with "_2" and so on.
    EXPECT_EQ(book.sheetNames().at(1), QStringLiteral("CNDI02_2"));
    int rows = 0;
    for (int s = 1; s <= sheets; ++s) {
        // Every sheet but the last is full: the header and `limit` rows.
        if (s < sheets)
            EXPECT_EQ(book.rowCount(s), limit + 1) << "sheet " << s;
        else
            EXPECT_LE(book.rowCount(s), limit + 1);
        rows += book.rowCount(s) - 1;
        EXPECT_EQ(book.cells(s).value(QStringLiteral("B1")).text, book.cells(1).value(QStringLiteral("B1")).text)
            << "each sheet has the header";
    }
    EXPECT_EQ(rows, all);
}

TEST(SheetRowsTest, EverySheetButTheLastHoldsExactlyTheLimit)
{
    // Each case gives a sheet limit, a number of rows and the rows expected on each sheet. A new
    // sheet starts only when a row needs it, so 3 rows under limit 3 stay on one sheet.
    const struct {
        int limit, rows;
        QList<int> perSheet;
    } cases[] = {
        { 1, 1, { 1 } },
        { 1, 2, { 1, 1 } },
        { 3, 2, { 2 } },
        { 3, 3, { 3 } },
        { 3, 4, { 3, 1 } },
        { 3, 6, { 3, 3 } },
        { 3, 7, { 3, 3, 1 } },
    };
    for (const auto &c : cases) {
        // perSheet starts with an entry for the first sheet, and each callback adds one for the
        // sheet it starts. The callback is never called for the first sheet.
        QList<int> perSheet { 0 };
        QList<int> started;
        SheetRows rows(c.limit, [&](int sheet) {
            started.append(sheet);
            perSheet.append(0);
        });
        for (int i = 0; i < c.rows; ++i) {
            // Rows below the header, from the second row of each sheet.
            const int row = rows.next();
            // next returns the sheet row for the data row: rows already on the current sheet plus
            // 2, counting from row 2 below the header. For limit 3 and 7 rows this gives rows 2,
            // 3, 4 on each of two sheets and then 2 on the third sheet.
            EXPECT_EQ(row, perSheet.last() + 2) << c.limit << "/" << c.rows << " row " << i;
            ++perSheet.last();
        }
        EXPECT_EQ(perSheet, c.perSheet) << c.limit << "/" << c.rows;
        EXPECT_EQ(rows.sheets(), int(c.perSheet.size())) << c.limit << "/" << c.rows;
        QList<int> expectedStarts;
        for (int s = 2; s <= c.perSheet.size(); ++s)
            expectedStarts.append(s);
        // For 7 rows at limit 3, the callback reports sheets 2 and 3 in that order.
        EXPECT_EQ(started, expectedStarts) << c.limit << "/" << c.rows;
    }
}

TEST_F(ExportTest, ACancelledExportLeavesNoFile)
{
    dm->OpenByCondition(dm->cdsMain(), QString(), QString());
    int steps = 0;
    // The hook runs when the status window is created, and it clicks Cancel on the third change of
    // the progress bar's value.
    TfrmShowStatus::OnCreated() = [&](TfrmShowStatus &status) {
        QObject::connect(status.StatusBar(), &QProgressBar::valueChanged, &status, [&status, &steps] {
            if (++steps == 3)
                status.btnCancel()->click();
        });
    };
    rig->dialogs.clear();
    const auto temporary
        = [] { return QDir::temp().entryList({ QStringLiteral("tessaro-sheet-*") }, QDir::Files).size(); };
    const qsizetype temporaryBefore = temporary();
    EXPECT_FALSE(dm->ExportFormatted(dm->cdsMain(), rig->form));
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(temporary(), temporaryBefore) << "the unsaved workbook leaves nothing behind";
    ASSERT_EQ(rig->dialogs.texts().size(), 1);
    EXPECT_TRUE(rig->dialogs.texts().first().contains(QStringLiteral("已取消")))
        << rig->dialogs.texts().first().toStdString();
    // After the cancel, the export connection is closed.
    EXPECT_FALSE(dm->OLEExcel1()->Connected());
}

TEST_F(ExportTest, FailuresAreReportedWithoutAFile)
{
    dm->OpenByCondition(dm->cdsMain(), QString(), QString());
    // A file where the export folder goes: the folder cannot be made.
    QFile blocker(work.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dm->SetExportWorkingDirectory(work.filePath(QStringLiteral("blocker")));
    rig->dialogs.clear();
    EXPECT_FALSE(dm->ExportFormatted(dm->cdsMain(), rig->form));
    ASSERT_EQ(rig->dialogs.texts().size(), 1);
    EXPECT_TRUE(rig->dialogs.texts().first().startsWith(QStringLiteral("创建目录")))
        << rig->dialogs.texts().first().toStdString();

    // A sheet name the program refuses.
    dm->SetExportWorkingDirectory(work.path());
    // Square brackets are not allowed in a spreadsheet sheet name, and the program code becomes
    // the sheet name.
    rig->brokers->SetProgramCode(QStringLiteral("BAD[NAME]"));
    rig->dialogs.clear();
    EXPECT_FALSE(dm->ExportFormatted(dm->cdsMain(), rig->form));
    ASSERT_EQ(rig->dialogs.texts().size(), 1);
    EXPECT_EQ(rig->dialogs.texts().first(), QStringLiteral("创建新的 EXCEL 文件"));
    EXPECT_TRUE(files().isEmpty());

    // An empty master: nothing at all.
    rig->brokers->SetProgramCode(QStringLiteral("CNDI02"));
    dm->OpenByCondition(dm->cdsMain(), QStringLiteral("1=2"), QString());
    rig->dialogs.clear();
    // An empty master succeeds without writing a file and without showing any message.
    EXPECT_TRUE(dm->ExportFormatted(dm->cdsMain(), rig->form));
    EXPECT_TRUE(rig->dialogs.texts().isEmpty());
}

TEST_F(ExportTest, BodyExportsWriteTheMasterKeyWithEveryBodyRow)
{
    ASSERT_TRUE(dm->OpenMaster());
    dm->OpenByCondition(dm->cdsMain(), QString(), QStringLiteral("TA001"));
    const int bodyRows = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH")).toInt();
    ASSERT_GT(bodyRows, 4);
    // A body row limit two below the total forces the body rows onto a second sheet. The same
    // checks run for both the formatted and the plain export.
    const int limit = bodyRows - 2;
    dm->SetBodyRowLimit(limit);
    for (const bool formatted : { true, false }) {
        SCOPED_TRACE(formatted ? "formatted" : "plain");
        for (const QString &name : files())
            QFile::remove(QDir(folder()).filePath(name));
        rig->dialogs.clear();
        // Answers are consumed in order: Ok for the limit message, then No for the question about
        // opening the document.
        rig->dialogs.answer(mrOk); // the limit message
        rig->dialogs.answer(mrNo);
        const bool done = formatted ? dm->ExportBodyFormatted(dm->cdsMain(), dm->cdsBody1(), rig->form)
                                    : dm->ExportBodyPlain(dm->cdsMain(), dm->cdsBody1(), rig->form);
        EXPECT_TRUE(done);
        ASSERT_GE(rig->dialogs.texts().size(), 2);
        // The first message names the limit and the total number of body rows.
        EXPECT_EQ(rig->dialogs.texts().at(0),
            QStringLiteral("记录数超出%1条(共：%2条),超出的记录将接续输出到下一个工作表！").arg(limit).arg(bodyRows));
        ASSERT_FALSE(onlyFile().isEmpty());
        EXPECT_EQ(rig->dialogs.texts().last(),
            QStringLiteral("转出文档: \n%1\n\n是否打开文档?").arg(QDir::toNativeSeparators(onlyFile())));
        ASSERT_TRUE(dm->parent());
        // Every message shown during the export is expected to go over dm->parent().
        for (const ScriptedDialogs::Shown &shown : rig->dialogs.messages())
            EXPECT_EQ(shown.request.parent, dm->parent()) << "over the window that asked, titled like it";
        const XlsxReader book(onlyFile());
        ASSERT_EQ(book.sheetNames().size(), 2);
        // The data rows of both sheets add up to the total. Column A carries the master key,
        // headed by TA001's label, with the smallest TH001 first.
        EXPECT_EQ(book.rowCount(1) - 1 + book.rowCount(2) - 1, bodyRows);
        const auto cells = book.cells(1);
        EXPECT_EQ(
            cells.value(QStringLiteral("A1")).text, dm->cdsMain()->fieldByName(QStringLiteral("TA001")).displayLabel());
        const QString first = scalar(QStringLiteral("SELECT MIN(TH001) FROM $$CNDTH")).toString();
        EXPECT_EQ(cells.value(QStringLiteral("A2")).text, first);
    }
    // No was answered for both exports, so the opener was never called.
    EXPECT_TRUE(opened.isEmpty());
}

TEST(ShowStatusTest, ProgressStepsAndTheWaysToCancel)
{
    // ShowProgress sets the title and the label. The bar is shown because the maximum is above 0.
    TfrmShowStatus status;
    EXPECT_EQ(status.windowTitle(), QStringLiteral("处理进度")) << "before any work names itself";
    status.ShowProgress(QStringLiteral("查询结果转 Excel 文件进度"), 0, 2);
    EXPECT_EQ(status.windowTitle(), QStringLiteral("查询结果转 Excel 文件进度"));
    EXPECT_EQ(status.Label1()->text(), QStringLiteral("查询结果转 Excel 文件进度"));
    EXPECT_TRUE(status.StatusBar()->isVisible());
    // StepProgress keeps returning true while the work is not cancelled, but the position stops at
    // the maximum: three steps on a maximum of 2 leave it at 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(status.StepProgress());
    EXPECT_EQ(status.Position(), 2) << "never past the maximum";
    // A screenshot of the window is saved only when TESSARO_SHOT_DIR is set.
    const QString shot = qEnvironmentVariable("TESSARO_SHOT_DIR");
    if (!shot.isEmpty())
        status.grab().save(QDir(shot).filePath(QStringLiteral("showstatus.png")));

    // Closing the window by hand and Escape ask the work to stop.
    status.close();
    // close() leaves the window visible and marks it cancelled, and StepProgress then returns
    // false.
    EXPECT_TRUE(status.isVisible());
    EXPECT_TRUE(status.Cancelled());
    EXPECT_FALSE(status.StepProgress());
    TfrmShowStatus other;
    other.ShowProgress(QStringLiteral("x"), 0, 0);
    // A maximum of 0 hides the progress bar.
    EXPECT_FALSE(other.StatusBar()->isVisible());
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_TRUE(other.Cancelled());
    // Only CloseProgress hides the window.
    other.CloseProgress();
    EXPECT_FALSE(other.isVisible());
    status.CloseProgress();
}

TEST_F(ExportTest, AnOpenedWorkbookIsShownWithTheDesktopsProgram)
{
    // An empty file is enough for OpenWorkbook to find an existing path.
    const QString path = QDir(work.path()).filePath(QStringLiteral("given.xlsx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TOLEExcel excel;
    excel.ConnectApplication(true);
    excel.OpenWorkbook(path);
    // Opening the workbook alone does not call the desktop opener. Showing the application passes
    // it the workbook's path, and opening a file that does not exist throws.
    EXPECT_TRUE(opened.isEmpty());
    excel.ShowApplication(true);
    EXPECT_EQ(opened, QStringList { path });
    EXPECT_THROW(excel.OpenWorkbook(QDir(work.path()).filePath(QStringLiteral("missing.xlsx"))), Exception);
}
