/*
 * Exercises how a client dataset orders, finds and remembers its rows. Each fixture fills a
 * dataset with four ID and NAME rows through fillLocal. The tests switch the order with named
 * index definitions or plain field lists, then read the visible ID sequence with the ids helper.
 * Other tests check that resorts, edits and appends keep the cursor on the right row, and that
 * bookmarks outlive resorts but not deletion. They also check that clones share rows while each
 * keeps its own cursor and order, and that text sorts by the collation of the data code page.
 */
#include "DataFixtures.h"

#include "core/CodePage.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Walks from first to eof and joins each row's ID with commas, so an order reads as "3,2,4,1". A
// valid bookmark taken before the walk puts the cursor back; with NoBookmark the cursor is left
// where the walk ended.
QString ids(ClientDataSet &ds)
{
    QStringList out;
    const Bookmark here = ds.bookmark();
    for (ds.first(); !ds.eof(); ds.next())
        out.append(ds.fieldByName("ID").asString());
    if (here != NoBookmark)
        ds.gotoBookmark(here);
    return out.join(QLatin1Char(','));
}

} // namespace

class IndexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // In ID order the rows are 1 b, 2 a, 3 C, 4 a. The two equal names and the capital C make
        // stable ordering, case folding and descending order each give a different sequence.
        fillLocal(ds, {{1, "b"}, {2, "a"}, {3, "C"}, {4, "a"}});
    }
    ClientDataSet ds;
};

TEST_F(IndexTest, OrdersAscendingDescendingAndByNamedIndexes)
{
    struct Case {
        IndexDef def;
        QString order;
    };
    // Traced: code-point order puts capital C before the lowercase names, then the tied a rows in
    // stored order 2,4, then b, giving 3,2,4,1. Case-insensitive order moves C after b, giving
    // 2,4,1,3. Descending gives b, a, a, C, giving 1,2,4,3. byNameIdDesc breaks the a tie on ID
    // with ID named as the third member, and the rows come out 4,2.
    const QList<Case> cases = {
            {{"byName", "NAME", "", 0}, "3,2,4,1"},                 // code-point order, stable
            {{"byNameCi", "NAME", "", ixCaseInsensitive}, "2,4,1,3"},
            {{"byNameDesc", "NAME", "", ixDescending}, "1,2,4,3"},
            {{"byNameIdDesc", "NAME;ID", "ID", ixCaseInsensitive}, "4,2,1,3"},
    };
    for (const Case &c : cases) {
        // Definitions pile up across iterations, and each is added before it is chosen by name; an
        // unknown name throws, as the "missing" check below shows.
        ds.addIndexDef(c.def);
        ds.setIndexName(c.def.name);
        EXPECT_EQ(ids(ds), c.order) << c.def.name.toStdString();
    }
    // Choosing a plain field list clears the selected index name, so the two ways of ordering
    // replace each other.
    ds.setIndexFieldNames(QStringLiteral("ID"));
    EXPECT_TRUE(ds.indexName().isEmpty());
    EXPECT_EQ(ids(ds), QStringLiteral("1,2,3,4"));
    // Unknown index names and unknown field names both raise Exception.
    EXPECT_THROW(ds.setIndexName(QStringLiteral("missing")), Exception);
    EXPECT_THROW(ds.setIndexFieldNames(QStringLiteral("NOPE")), Exception);
    EXPECT_EQ(ds.indexFieldNames(), QStringLiteral("ID")); // a failed change keeps the order
}

TEST_F(IndexTest, ResortingKeepsTheCurrentRowAndPostedRowsFindTheirPlace)
{
    // ID 3 is named C, which sorts first by code point, so after the resort the cursor stays on ID
    // 3 and that row becomes record 1.
    ds.locate(QStringLiteral("ID"), 3);
    ds.setIndexFieldNames(QStringLiteral("NAME"));
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 3);
    EXPECT_EQ(ds.recNo(), 1);
    // Renaming the current row to z moves it to the end on post, and the cursor follows it to
    // record 4.
    ds.edit();
    ds.fieldByName("NAME").setAsString("z");
    ds.post();
    EXPECT_EQ(ds.recNo(), 4);
    // The names are now 1 b, 2 a, 3 z, 4 a, and "aa" sorts after both a rows and before b, so ID 5
    // lands third: 2,4,5,1,3.
    ds.append();
    ds.fieldByName("ID").setAsInteger(5);
    ds.fieldByName("NAME").setAsString("aa");
    ds.post();
    EXPECT_EQ(ids(ds), QStringLiteral("2,4,5,1,3"));
}

TEST_F(IndexTest, LocateAndLookup)
{
    // A case-insensitive locate matches C for "c". The case-sensitive try right after misses, and
    // the cursor does not move.
    EXPECT_TRUE(ds.locate(QStringLiteral("NAME"), "c", loCaseInsensitive));
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 3);
    EXPECT_FALSE(ds.locate(QStringLiteral("NAME"), "c"));
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 3); // a miss stays put
    // Several key fields are joined by semicolons and take their values as a list in the same
    // order. The dataset is still in ID order, so ID 4 is record 4.
    EXPECT_TRUE(ds.locate(QStringLiteral("ID;NAME"), Variant::fromList({4, "a"})));
    EXPECT_EQ(ds.recNo(), 4);
    ds.first();
    // lookup returns the result field of the matching row without moving the cursor, and a null
    // Variant when no row matches.
    EXPECT_EQ(ds.lookup(QStringLiteral("ID"), 3, QStringLiteral("NAME")), Variant("C"));
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_TRUE(ds.lookup(QStringLiteral("ID"), 99, QStringLiteral("NAME")).isNull());
}

TEST_F(IndexTest, BookmarksSurviveResortsAndDieWithTheirRow)
{
    // Record 2 in ID order is ID 2. The bookmark still reaches it after resorting by NAME and
    // moving to the last row.
    ds.setRecNo(2);
    const Bookmark b = ds.bookmark();
    ds.setIndexFieldNames(QStringLiteral("NAME"));
    ds.last();
    ds.gotoBookmark(b);
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 2);
    // Deleting the row invalidates its bookmark, and going to it afterwards throws instead of
    // landing on another row.
    ds.deleteRecord();
    EXPECT_FALSE(ds.bookmarkValid(b));
    EXPECT_THROW(ds.gotoBookmark(b), Exception);
}

TEST_F(IndexTest, ClonesShareRowsButNotTheCursor)
{
    ClientDataSet clone;
    // The clone sees the same rows but sorts by NAME on its own while ds stays in ID order.
    clone.cloneCursor(ds);
    clone.setIndexFieldNames(QStringLiteral("NAME"));
    EXPECT_EQ(ids(clone), QStringLiteral("3,2,4,1"));
    EXPECT_EQ(ids(ds), QStringLiteral("1,2,3,4"));

    // ds is back on ID 1 because ids() restored its bookmark. The edit, the appended ID 9 and the
    // clone's later delete all show up in the other dataset.
    ds.edit();
    ds.fieldByName("NAME").setAsString("x");
    ds.post();
    ds.append();
    ds.fieldByName("ID").setAsInteger(9);
    ds.post();
    EXPECT_EQ(clone.recordCount(), 5);
    EXPECT_TRUE(clone.locate(QStringLiteral("ID"), 1));
    EXPECT_EQ(clone.fieldByName("NAME").asString(), QStringLiteral("x"));
    clone.gotoBookmark(ds.bookmark()); // bookmarks are understood across clones
    EXPECT_EQ(clone.fieldByName("ID").asInteger(), 9);
    // Deleting through the clone removes ID 9 from ds as well, so the count returns to 4 and both
    // datasets report the same change count.
    clone.deleteRecord();
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_EQ(ds.changeCount(), clone.changeCount());
}

TEST(NestedCloneTest, ACloneOfADetailFollowsTheDetail)
{
    // Two master rows carry two and one detail rows in their nested qryBody field.
    CandidateServer srv({CandidateServer::row("A", "a", 1, {"0001", "0002"}),
                         CandidateServer::row("B", "b", 2, {"0005"})});
    ClientDataSet master, body, clone;
    srv.open(master);
    body.setDataSetField(&master.fieldByName("qryBody"));
    body.open();
    // The clone of a detail follows the master's current row: it shows 2 rows under A and, after
    // master.next(), 1 row under B.
    clone.cloneCursor(body);
    EXPECT_EQ(clone.recordCount(), 2);
    master.next();
    EXPECT_EQ(clone.recordCount(), 1);
    EXPECT_EQ(clone.fieldByName("TH002").asString(), QStringLiteral("0005"));
}

TEST(ChineseOrderTest, TextSortsByTheCollationOfTheDataCodePage)
{
    struct Case {
        int codePage;
        QString zhang;
        QString order;
        int linAt;
    };
    // 张/張 zhang (11 strokes traditional), 李 li (7), 王 wang (4), 安 an (6),
    // 林 lin (8): pronunciation for GBK, strokes for Big5.
    const QList<Case> cases = {{CodePage::GBK, "张", "4,2,3,1", 3}, {CodePage::Big5, "張", "3,4,2,1", 4}};
    for (const Case &c : cases) {
        ClientDataSet ds;
        // The code page is set on a fresh dataset before its rows are filled and sorted.
        ds.setDataCodePage(c.codePage);
        fillLocal(ds, {{1, c.zhang}, {2, "李"}, {3, "王"}, {4, "安"}});
        ds.setIndexFieldNames(QStringLiteral("NAME"));
        EXPECT_EQ(ids(ds), c.order) << c.codePage;
        ds.append(); // a posted row finds its place by the same order
        ds.fieldByName("ID").setAsInteger(5);
        ds.fieldByName("NAME").setAsString("林");
        ds.post();
        EXPECT_EQ(ds.recNo(), c.linAt) << c.codePage;
    }
}
