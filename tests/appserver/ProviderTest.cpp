/*
 * Tests the server's data providers end to end, once for each backend the fixture is instantiated
 * with. A test connects, opens a provider such as pvdMain or pvdColor with an optional condition,
 * order and packet size, fetches further packets with more(), and reads GetRecCount. It then
 * compares the packets with direct SQL run through m_storage against the fixture's 45 candidate
 * rows. Several tests drive SqlCursor directly and call SqlCursor::ReleaseIdle(0) between reads,
 * so that a half-read browse lets its statement go, and check that it reads on at its place.
 * Others rewrite the colour document in ADMNH or insert rows directly, to check that a refused or
 * broken condition fails alone.
 */
#include "ServerFixture.h"
#include "providers/SqlCursor.h"

#include "core/Exception.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace tessaro::server::test {

using ProviderTest = DriverFixture;

// The first packet of 20 rows must already carry the full field definitions: TA001 as an
// 11-character key string, TA012 as a float, TA037 of size 255, and qryBody as a nested data set
// whose children include TH001, TH002 and TH023.
TEST_P(ProviderTest, MainPacketsCarryFieldsAndNestedInterviewRows)
{
    auto server = connect();
    const DataPacket packet = open(*server, QStringLiteral("pvdMain"), {}, {}, 20);
    ASSERT_EQ(packet.rows.size(), 20);
    EXPECT_FALSE(packet.eof);
    // indexOf is used without a bounds check here, so a missing TA001 would fail inside at()
    // rather than as an assertion.
    const FieldDef &ta001 = packet.fields.at(Packets::indexOf(packet.fields, QStringLiteral("TA001")));
    EXPECT_EQ(ta001.type, FieldType::String);
    EXPECT_EQ(ta001.size, 11);
    EXPECT_TRUE(ta001.has(FieldDef::Key));
    EXPECT_EQ(packet.fields.at(Packets::indexOf(packet.fields, QStringLiteral("TA012"))).type, FieldType::Float);
    EXPECT_EQ(packet.fields.at(Packets::indexOf(packet.fields, QStringLiteral("TA037"))).size, 255);

    const int nested = Packets::indexOf(packet.fields, QStringLiteral("qryBody"));
    ASSERT_GE(nested, 0);
    const FieldDef &body = packet.fields.at(nested);
    EXPECT_EQ(body.type, FieldType::DataSet);
    EXPECT_GE(Packets::indexOf(body.children, QStringLiteral("TH023")), 0);
    // Nested rows are those of their own candidate, in sequence order.
    const int th001 = Packets::indexOf(body.children, QStringLiteral("TH001"));
    const int th002 = Packets::indexOf(body.children, QStringLiteral("TH002"));
    int total = 0;
    for (int r = 0; r < packet.rows.size(); ++r) {
        const VariantList rows = value(packet, r, QStringLiteral("qryBody")).toList();
        // last starts empty, so the first TH002 of each master must be a non-empty string, and
        // each later one must sort strictly after the one before it.
        QString last;
        for (const Variant &row : rows) {
            EXPECT_EQ(row.at(th001), value(packet, r, QStringLiteral("TA001")));
            EXPECT_GT(row.at(th002).toString(), last);
            last = row.at(th002).toString();
        }
        total += int(rows.size());
    }
    // The subquery takes the first 20 keys in TA001 order, which matches the master packet only if
    // the provider's default order is TA001. For example, if those 20 candidates own 37
    // interviews, total must also be 37.
    EXPECT_EQ(total, scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 IN "
                                           "(SELECT TA001 FROM $$CNDTA ORDER BY TA001 LIMIT 20)")).toInt());
    // The count covers the whole result under the open's condition, not just the 20 rows delivered
    // so far.
    EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt(), 45);
}

// 45 rows in packets of 20 split as 20, 20 and 5. Only the third packet sets eof, and a fourth
// request returns no rows.
TEST_P(ProviderTest, NextPacketsContinueWhereTheLastStopped)
{
    auto server = connect();
    const DataPacket first = open(*server, QStringLiteral("pvdMain"), {}, {}, 20);
    const DataPacket second = more(*server, QStringLiteral("pvdMain"), 20);
    const DataPacket third = more(*server, QStringLiteral("pvdMain"), 20);
    EXPECT_EQ(second.rows.size(), 20);
    EXPECT_FALSE(second.eof);
    EXPECT_EQ(third.rows.size(), 5);
    EXPECT_TRUE(third.eof);
    // Comparing the last key of one packet with the first key of the next shows that packets
    // neither overlap nor go backwards across the boundary.
    EXPECT_LT(value(first, 19, QStringLiteral("TA001")).toString(), value(second, 0, QStringLiteral("TA001")).toString());
    EXPECT_LT(value(second, 19, QStringLiteral("TA001")).toString(), value(third, 0, QStringLiteral("TA001")).toString());
    EXPECT_TRUE(more(*server, QStringLiteral("pvdMain"), 20).rows.isEmpty());
}

// A browse left unread lets its statement go, so that saves meanwhile reach
// the database file; read on, it continues with the next row.
TEST_P(ProviderTest, AnIdleBrowseLetsItsSnapshotGoAndReadsOnWhereItStopped)
{
    auto server = connect();
    // A packet size of -1 yields every row in one packet; these keys are the expected sequence for
    // the paged browse opened next.
    const DataPacket all = open(*server, QStringLiteral("pvdMain"), {}, {}, -1);
    // Reopening pvdMain replaces the full browse with one that stops after 20 rows and keeps its
    // statement open.
    const DataPacket first = open(*server, QStringLiteral("pvdMain"), {}, {}, 20);
    const auto checkpoint = [this] {
        QSqlQuery q(m_storage->connection());
        EXPECT_TRUE(q.exec(QStringLiteral("PRAGMA OWJnez49.wal_checkpoint(PASSIVE)")) && q.next()) << q.lastError().text().toStdString();
        return std::make_pair(q.value(1).toInt(), q.value(2).toInt()); // frames in the log, frames copied
    };
    const bool sqlite = GetParam() == Backend::Sqlite;
    if (sqlite) {
        // Row 30 lies beyond the 20 rows already read, so the change only writes a log frame. The
        // half-read browse's snapshot keeps that frame from being copied.
        QSqlQuery(m_storage->connection())
            .exec(QStringLiteral("UPDATE OWJnez49.CNDTA SET TA031 = 'x' WHERE TA001 = '%1'")
                      .arg(value(all, 30, QStringLiteral("TA001")).toString()));
        const auto [log, copied] = checkpoint();
        EXPECT_LT(copied, log) << "the half-read browse holds the log";
    }
    // Called here as the end of a request, so that the idle browse lets its statement go and the
    // pending frames can reach the database file.
    SqlCursor::ReleaseIdle(0);
    if (sqlite) {
        // The open's record count runs on a thread of its own and holds a
        // snapshot only while it counts.
        std::pair<int, int> frames = checkpoint();
        // Polls every 20 ms for up to 10 seconds, since the record count's own thread may still
        // hold a snapshot when the first checkpoint runs.
        const QDeadlineTimer deadline(10'000);
        while (frames.second < frames.first && !deadline.hasExpired()) {
            QThread::msleep(20);
            frames = checkpoint();
        }
        EXPECT_EQ(frames.second, frames.first);
    }
    // The first packet and the two packets read after the release must together give the same 45
    // keys, in the same order, as the full read taken before the update.
    QStringList keys;
    for (const DataPacket &packet :
        { first, more(*server, QStringLiteral("pvdMain"), 20), more(*server, QStringLiteral("pvdMain"), 20) }) {
        for (int row = 0; row < packet.rows.size(); ++row)
            keys.append(value(packet, row, QStringLiteral("TA001")).toString());
    }
    QStringList expected;
    for (int row = 0; row < all.rows.size(); ++row)
        expected.append(value(all, row, QStringLiteral("TA001")).toString());
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(more(*server, QStringLiteral("pvdMain"), 20).rows.isEmpty());
}

// A browse that let its statement go between requests reads on at its
// place: rows alike in every value are each read once.
TEST_P(ProviderTest, RowsAlikeInEveryValueAreReadOnceAcrossRequests)
{
    // The cursor is used without a session. A page size of 3 makes the first 4 fetches cross a
    // page boundary before the release.
    SqlCursor cursor(*m_storage, QStringLiteral("OWJnez49"));
    cursor.setPageSize(3);
    // All ten rows carry the single value 'same', so the cursor cannot find its place again by
    // comparing values and has to resume by position.
    cursor.open(QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 10) "
                               "SELECT 'same' AS v FROM r"),
        {});
    int rows = 0;
    // Stops after 4 rows (one full page of 3 plus one), or earlier only if the query yields fewer
    // rows.
    for (; rows < 4 && cursor.fetch(); ++rows) { }
    SqlCursor::ReleaseIdle(0); // the request ends
    while (cursor.fetch())
        ++rows;
    // 4 rows before the release plus 6 after it make 10. A resume that repeated or skipped rows
    // would give a different count.
    EXPECT_EQ(rows, 10);
}

// A browse let go after any number of rows reads on with the next one:
// the rows before its place are passed over unread when it runs again.
TEST_P(ProviderTest, ABrowseLetGoReadsOnAfterAnyPlace)
{
    // The counts cover the first row, small counts, the row before the last, and all ten rows.
    // After the release at 10, fetch must return nothing further.
    for (const int read : { 1, 2, 3, 9, 10 }) {
        SqlCursor cursor(*m_storage, QStringLiteral("OWJnez49"));
        cursor.open(QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 10) "
                                   "SELECT x FROM r"),
            {});
        QList<int> seen;
        while (seen.size() < read && cursor.fetch())
            seen.append(cursor.value(0).toInt());
        SqlCursor::ReleaseIdle(0); // the request ends
        while (cursor.fetch())
            seen.append(cursor.value(0).toInt());
        EXPECT_EQ(seen, QList<int>({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 })) << "let go after " << read << " rows";
    }
}

// Rows removed before its place meanwhile leave the statement shorter than
// the place: the browse finds its row again and reads on after it.
TEST_P(ProviderTest, ABrowseLetGoReadsOnWhenRowsBeforeItWentAway)
{
    // resolve turns the $$ name into the table name for this scheme, so the direct DELETE and
    // SELECT below hit the same table the cursor reads.
    const QString table = m_storage->resolve(QStringLiteral("$$CNDTA"), QStringLiteral("OWJnez49"));
    SqlCursor cursor(*m_storage, QStringLiteral("OWJnez49"));
    cursor.open(QStringLiteral("SELECT TA001 FROM CNDTA ORDER BY TA001"), {});
    QStringList seen;
    while (seen.size() < 30 && cursor.fetch())
        seen.append(cursor.value(0).toString());
    ASSERT_EQ(seen.size(), 30);
    SqlCursor::ReleaseIdle(0);
    {
        QSqlQuery q(m_storage->connection());
        // With unique keys, this removes the 20 rows before seen[20], leaving 25 rows. The
        // cursor's place after 30 rows now lies past the end of the shortened result.
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM %1 WHERE TA001 < '%2'").arg(table, seen.at(20))))
            << q.lastError().text().toStdString();
    }
    QStringList rest;
    while (cursor.fetch())
        rest.append(cursor.value(0).toString());
    // The expected rest is every key after the last one read: 45 - 30 = 15 rows, which the cursor
    // must return without repeats.
    QSqlQuery q(m_storage->connection());
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT TA001 FROM %1 WHERE TA001 > '%2' ORDER BY TA001").arg(table, seen.last())));
    QStringList expected;
    while (q.next())
        expected.append(q.value(0).toString());
    EXPECT_EQ(rest.size(), 15);
    EXPECT_EQ(rest, expected);
}

// Two programs side by side run on one thread in the embedded host: a
// half-read browse of one keeps no statement of the other on old data.
TEST_P(ProviderTest, ANewStatementSeesRowsCommittedWhileAnotherBrowseIsHalfRead)
{
    auto first = connect();
    // The first session reads 20 of the 45 rows in TA001 order and keeps its statement open, since
    // eof is false.
    const DataPacket half = open(*first, QStringLiteral("pvdMain"), {}, QStringLiteral("TA001"), 20);
    ASSERT_FALSE(half.eof);
    {
        QSqlQuery q(m_storage->connection());
        // The new key '00000000001' is inserted outside either session and sorts before the
        // existing keys that the half-read browse has already passed.
        ASSERT_TRUE(q.exec(
            m_storage->resolve(QStringLiteral("INSERT INTO $$CNDTA (TA001, TA003) VALUES ('00000000001', 'fresh')"),
                QStringLiteral("OWJnez49"))))
            << q.lastError().text().toStdString();
    }
    auto second = connect();
    // A second session must see the inserted row, both under a condition and in the full count of
    // 45 + 1 = 46.
    EXPECT_EQ(open(*second, QStringLiteral("pvdMain"), QStringLiteral("TA001 = '00000000001'")).rows.size(), 1);
    EXPECT_EQ(open(*second, QStringLiteral("pvdMain")).rows.size(), 46);
    EXPECT_EQ(second->call(QStringLiteral("GetRecCount")).toInt(), 46);
    // A new open of the first session's own sees it too.
    EXPECT_EQ(open(*first, QStringLiteral("pvdColor"), QStringLiteral("TA001 = '00000000001'")).rows.size(), 1);
    // The half-read browse reads on after its 20th row: the row saved before
    // it meanwhile neither repeats one nor hides one.
    const DataPacket all
        = open(*second, QStringLiteral("pvdMain"), QStringLiteral("TA001 <> '00000000001'"), QStringLiteral("TA001"));
    // Asking for 100 rows returns only the 25 that remain. If the insert had shifted the browse's
    // position, it would return one repeated key or lose one.
    const DataPacket rest = more(*first, QStringLiteral("pvdMain"), 100);
    ASSERT_EQ(rest.rows.size(), 25);
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(value(rest, r, QStringLiteral("TA001")), value(all, 20 + r, QStringLiteral("TA001"))) << r;
}

TEST_P(ProviderTest, ConditionsAndOrderKeysSelectAndSortTheMaster)
{
    auto server = connect();
    // Each case pairs a client condition with the row count that both the packet and GetRecCount
    // must report. Where the count depends on data, it is computed with direct SQL.
    const struct {
        const char *name, *condition;
        int expected;
    } cases[] = {
            {"empty is everything", "", 45},
            {"ALL is everything", "all", 45},
            {"1=2 is nothing", "1=2", 0},
            {"a test", "(CNDTA.TA009 = '1')", scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA009 = '1'")).toInt()},
            {"two tests with OR", "(TA009 = '1') OR (TA009 = '2')", 45},
            {"a sub-select with $$", "TA001 IN (SELECT TH001 FROM $$CNDTH)",
             scalar(QStringLiteral("SELECT COUNT(DISTINCT TH001) FROM $$CNDTH")).toInt()},
            {"quotes in values", "TA003 = 'O''Brien'", 0},
    };
    // Every case fits in one packet, so each open must also report eof.
    for (const auto &c : cases) {
        const DataPacket packet = open(*server, QStringLiteral("pvdMain"), QString::fromUtf8(c.condition));
        EXPECT_EQ(packet.rows.size(), c.expected) << c.name;
        EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt(), c.expected) << c.name;
        EXPECT_TRUE(packet.eof) << c.name;
    }
    // Only TA007 is checked for non-increasing order; ties within TA007 fall back to TA001.
    const DataPacket sorted = open(*server, QStringLiteral("pvdMain"), {}, QStringLiteral("TA007 DESC, TA001"));
    for (int r = 1; r < sorted.rows.size(); ++r)
        EXPECT_GE(value(sorted, r - 1, QStringLiteral("TA007")).toString(), value(sorted, r, QStringLiteral("TA007")).toString());
    // The field definitions come also with no rows.
    EXPECT_GE(Packets::indexOf(open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2")).fields,
                               QStringLiteral("TA048")), 0);
}

TEST_P(ProviderTest, SetTopRowLimitsTheNextOpenOnly)
{
    auto server = connect();
    // SetTopRow(7) caps both the rows and the count of the next open; the open after that returns
    // all 45 again.
    server->call(QStringLiteral("SetTopRow"), 7);
    EXPECT_EQ(open(*server, QStringLiteral("pvdMain")).rows.size(), 7);
    EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt(), 7);
    EXPECT_EQ(open(*server, QStringLiteral("pvdMain")).rows.size(), 45);
}

TEST_P(ProviderTest, ClientConditionsCanOnlyReadAndNeverTheCredentials)
{
    // Each case must be refused by an Exception with a message, whether it reads ADMPW, adds a
    // statement, has bad syntax, names an unknown column or tries to close the bracket and append
    // a UNION.
    auto server = connect();
    const struct {
        const char *name, *condition, *order;
    } cases[] = {
            {"credentials", "TA001 IN (SELECT PW002 FROM ADMPW)", ""},
            {"credentials in the order", "", "(SELECT PW002 FROM ADMPW)"},
            {"a second statement", "1=1; DELETE FROM $$CNDTA", ""},
            {"bad SQL", "TA001 = = 'x'", ""},
            {"unknown column", "NOSUCH = 1", ""},
            {"closing the bracket", "1=1) UNION SELECT PW001, PW002 FROM ADMPW --", ""},
    };
    for (const auto &c : cases) {
        try {
            open(*server, QStringLiteral("pvdMain"), QString::fromUtf8(c.condition), QString::fromUtf8(c.order));
            ADD_FAILURE() << c.name << ": opened";
        } catch (const Exception &e) {
            EXPECT_FALSE(e.message().isEmpty()) << c.name;
        }
    }
    // The count of 45 is unchanged, which shows the DELETE in the second-statement case never ran.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt(), 45);
    // The session goes on after refused conditions.
    EXPECT_EQ(open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA009 IN ('1','2')")).rows.size(), 45);
}

// pvdColor rows line up one to one with pvdMain rows under the same condition. Each component
// column holds the attributes of the conditions met, as text of the form colorx=...;msg=...;.
TEST_P(ProviderTest, ColourRowsCarryTheAttributesOfTheConditionsMet)
{
    auto server = connect();
    const DataPacket colours = open(*server, QStringLiteral("pvdColor"), QStringLiteral("TA009 = '1'"), {}, 20);
    const DataPacket master = open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA009 = '1'"), {}, 20);
    ASSERT_EQ(colours.rows.size(), master.rows.size());
    ASSERT_FALSE(colours.rows.isEmpty());
    EXPECT_EQ(value(colours, 0, QStringLiteral("TA001")), value(master, 0, QStringLiteral("TA001")));
    EXPECT_EQ(value(colours, 0, QStringLiteral("gdHead")).toString(), QStringLiteral("colorx=16711680;msg=男性;"));
    EXPECT_GE(Packets::indexOf(colours.fields, QStringLiteral("edTA003")), 0);
    const int nested = Packets::indexOf(colours.fields, QStringLiteral("qryBodyColor"));
    ASSERT_GE(nested, 0);
    const FieldDefs &children = colours.fields.at(nested).children;
    EXPECT_GE(Packets::indexOf(children, QStringLiteral("gdBody1")), 0);
    EXPECT_GE(Packets::indexOf(children, QStringLiteral("TH012")), 0);
    EXPECT_GE(Packets::indexOf(children, QStringLiteral("TH002")), 0);
    // An interview that failed is red.
    const QString failed = scalar(QStringLiteral("SELECT TH001 FROM $$CNDTH WHERE TH008 = '2' ORDER BY TH001")).toString();
    const DataPacket one = open(*server, QStringLiteral("pvdColor"), QStringLiteral("TA001 = '%1'").arg(failed));
    bool red = false;
    for (const Variant &row : value(one, 0, QStringLiteral("qryBodyColor")).toList())
        red = red || row.at(Packets::indexOf(children, QStringLiteral("gdBody1"))).toString().contains(QStringLiteral("colorx=255;"));
    EXPECT_TRUE(red);
}

// A rule that fails alone is left out; the others still mark their rows.
TEST_P(ProviderTest, ABrokenColourConditionMarksNothingAndTheOthersStillMark)
{
    // The colour document mixes refused conditions (unknown column, ADMPW read, second statement,
    // bracket break-out) with one valid condition in each section. Only the valid ones may mark
    // rows.
    const QString document
        = QStringLiteral("<colormanager><head><component name=\"gdHead\" enable=\"Y\">"
                         "<condition value=\"NOSUCH = 1\" colorx=\"1\" msg=\"unknown\"/>"
                         "<condition value=\"TA001 IN (SELECT PW002 FROM ADMPW)\" colorx=\"2\" msg=\"credentials\"/>"
                         "<condition value=\"1=1; DELETE FROM $$CNDTA\" colorx=\"3\" msg=\"second statement\"/>"
                         "<condition value=\"CNDTA.TA009 = '1'\" colorx=\"16711680\" msg=\"male\"/>"
                         "<condition value=\"1=1) THEN '' END, (SELECT 1\" colorx=\"5\" msg=\"bracket\"/>"
                         "</component></head><body><component name=\"gdBody1\" enable=\"Y\">"
                         "<condition value=\"TH099 = 'x'\" colorx=\"4\" msg=\"unknown\"/>"
                         "<condition value=\"CNDTH.TH008 = '2'\" colorx=\"255\" msg=\"refused\"/>"
                         "</component></body></colormanager>");
    {
        QSqlQuery q(m_storage->connection());
        // The document is written into NH003 of the CNDI02 row through a bound value, so its
        // quotes and angle brackets reach the table unchanged.
        ASSERT_TRUE(q.prepare(m_storage->resolve(
            QStringLiteral("UPDATE $$ADMNH SET NH003 = ? WHERE NH001 = 'CNDI02'"), QStringLiteral("OWJnez49"))));
        q.addBindValue(document);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    auto server = connect();
    const DataPacket colours = open(*server, QStringLiteral("pvdColor"));
    ASSERT_EQ(colours.rows.size(), 45);
    const int nested = Packets::indexOf(colours.fields, QStringLiteral("qryBodyColor"));
    ASSERT_GE(nested, 0);
    const int gdBody1 = Packets::indexOf(colours.fields.at(nested).children, QStringLiteral("gdBody1"));
    ASSERT_GE(gdBody1, 0);
    // The master packet gives the expected marks: gdHead only for TA009 = '1', gdBody1 only for
    // interviews with TH008 = '2', and empty text everywhere else.
    const DataPacket master = open(*server, QStringLiteral("pvdMain"));
    const int body = Packets::indexOf(master.fields, QStringLiteral("qryBody"));
    const int masterTh008 = Packets::indexOf(master.fields.at(body).children, QStringLiteral("TH008"));
    int males = 0, refused = 0;
    for (int r = 0; r < colours.rows.size(); ++r) {
        ASSERT_EQ(value(colours, r, QStringLiteral("TA001")), value(master, r, QStringLiteral("TA001")));
        const bool male = value(master, r, QStringLiteral("TA009")).toString() == QLatin1String("1");
        males += male;
        EXPECT_EQ(value(colours, r, QStringLiteral("gdHead")).toString(),
            male ? QStringLiteral("colorx=16711680;msg=male;") : QString())
            << r;
        const VariantList colourRows = value(colours, r, QStringLiteral("qryBodyColor")).toList();
        const VariantList interviews = value(master, r, QStringLiteral("qryBody")).toList();
        ASSERT_EQ(colourRows.size(), interviews.size());
        for (int i = 0; i < interviews.size(); ++i) {
            const bool no = interviews.at(i).at(masterTh008).toString() == QLatin1String("2");
            refused += no;
            EXPECT_EQ(
                colourRows.at(i).at(gdBody1).toString(), no ? QStringLiteral("colorx=255;msg=refused;") : QString());
        }
    }
    // Both counts must be positive, or the checks above would pass with the valid conditions
    // matching nothing.
    EXPECT_GT(males, 0);
    EXPECT_GT(refused, 0);
    // The table still holds 45 rows after the DELETE hidden in a colour condition.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt(), 45);
}

// One failing condition or component costs only itself: a condition that
// fails on a row only when run, a component of more conditions than one
// expression may nest, a component whose name is no plain name.
TEST_P(ProviderTest, AColourConditionOrComponentThatFailsCostsOnlyItself)
{
    // The highest key is the last row in TA001 order, so the failing value placed on it is read
    // only in the final packet.
    const QString last = scalar(QStringLiteral("SELECT MAX(TA001) FROM $$CNDTA")).toString();
    QString many;
    // 1201 conditions that never match come before the real female condition in edTA003. The test
    // still expects the female mark, so the many conditions must not make that component fail.
    for (int i = 0; i < 1201; ++i)
        many += QStringLiteral("<condition value=\"CNDTA.TA001 = 'none%1'\" colorx=\"%1\"/>").arg(i);
    const QString document
        = QStringLiteral("<colormanager><head><component name=\"gdHead\" enable=\"Y\">"
                         // Never true, and fails on the last row alone (salary 0): abs() of the smallest integer.
                         "<condition value=\"ABS(CAST(CNDTA.TA012 AS INTEGER) - 9223372036854775807 - 1) &lt; 0\" "
                         "colorx=\"1\" msg=\"overflow\"/>"
                         "<condition value=\"CNDTA.TA009 = '1'\" colorx=\"16711680\" msg=\"male\"/>"
                         "</component><component name=\"edTA003\" enable=\"Y\">")
        + many
        + QStringLiteral("<condition value=\"CNDTA.TA009 = '2'\" colorx=\"255\" msg=\"female\"/></component>"
                         "<component name=\"ed TA004\" enable=\"Y\"><condition value=\"1=1\" colorx=\"3\"/></component>"
                         "</head></colormanager>");
    {
        // Sets TA012 to 1 on every row and to 0 only on the last key, so exactly one row can make
        // the overflow condition fail.
        QSqlQuery q(m_storage->connection());
        ASSERT_TRUE(
            q.exec(m_storage->resolve(QStringLiteral("UPDATE $$CNDTA SET TA012 = 1"), QStringLiteral("OWJnez49"))));
        ASSERT_TRUE(q.exec(m_storage->resolve(
            QStringLiteral("UPDATE $$CNDTA SET TA012 = 0 WHERE TA001 = '%1'").arg(last), QStringLiteral("OWJnez49"))));
        ASSERT_TRUE(q.prepare(m_storage->resolve(
            QStringLiteral("UPDATE $$ADMNH SET NH003 = ? WHERE NH001 = 'CNDI02'"), QStringLiteral("OWJnez49"))));
        q.addBindValue(document);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    auto server = connect();
    const DataPacket master = open(*server, QStringLiteral("pvdMain"));
    ASSERT_EQ(master.rows.size(), 45);
    // Packets of 20: the row that makes the condition fail comes in the third.
    QList<DataPacket> packets { open(*server, QStringLiteral("pvdColor"), {}, {}, 20) };
    // At most three further packets follow the first: 20 + 20 + 5 rows, stopping as soon as a
    // packet sets eof.
    for (int i = 0; i < 3 && !packets.constLast().eof; ++i)
        packets.append(more(*server, QStringLiteral("pvdColor"), 20));
    const FieldDefs &fields = packets.constFirst().fields;
    // The component named with a space gives no field, neither under its full name nor under its
    // first word.
    EXPECT_LT(Packets::indexOf(fields, QStringLiteral("ed")), 0);
    EXPECT_LT(Packets::indexOf(fields, QStringLiteral("ed TA004")), 0);
    int r = 0, males = 0, females = 0;
    for (const DataPacket &packet : std::as_const(packets)) {
        for (int row = 0; row < packet.rows.size(); ++row, ++r) {
            // Rows are counted across all packets and must line up with the master's 45 rows in
            // the same order.
            ASSERT_LT(r, 45);
            EXPECT_EQ(value(packet, row, QStringLiteral("TA001")), value(master, r, QStringLiteral("TA001")));
            const QString sex = value(master, r, QStringLiteral("TA009")).toString();
            males += sex == QLatin1String("1");
            females += sex == QLatin1String("2");
            // The gdHead expectation checks that the overflow condition is dropped while the male
            // condition of the same component still marks every male row, the last one included.
            EXPECT_EQ(value(packet, row, QStringLiteral("gdHead")).toString(),
                sex == QLatin1String("1") ? QStringLiteral("colorx=16711680;msg=male;") : QString())
                << r;
            EXPECT_EQ(value(packet, row, QStringLiteral("edTA003")).toString(),
                sex == QLatin1String("2") ? QStringLiteral("colorx=255;msg=female;") : QString())
                << r;
        }
    }
    EXPECT_EQ(r, 45);
    EXPECT_GT(males, 0);
    EXPECT_GT(females, 0);
}

// The delta is built from the packet with no changed rows; even so, both pvdColor and pvdConSave
// must throw.
TEST_P(ProviderTest, ReadOnlyProvidersRefuseDeltas)
{
    auto server = connect();
    const DataPacket packet = open(*server, QStringLiteral("pvdColor"));
    EXPECT_THROW(apply(*server, QStringLiteral("pvdColor"), deltaOf(packet, {})), Exception);
    EXPECT_THROW(apply(*server, QStringLiteral("pvdConSave"), deltaOf(packet, {})), Exception);
}

// Nested rows come in batches of masters; a packet larger than a batch,
// with masters that have no rows at all, still gives every master its own.
TEST_P(ProviderTest, AllRowsAtOnceKeepEachMastersOwnNestedRows)
{
    auto server = connect();
    // A condition that matches nothing gives the field layout needed to build new rows.
    const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    QList<DeltaRow> added;
    // Keys are T followed by i padded with zeros to 10 digits, so all 230 differ. The third
    // argument cycles through 0, 1 and 2.
    for (int i = 0; i < 230; ++i)
        added.append(newCandidate(shape, QStringLiteral("T%1").arg(i, 10, 10, QLatin1Char('0')), i % 3));
    const ApplyResult stored = apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, added));
    ASSERT_TRUE(stored.errors.isEmpty()) << stored.errors.value(0).message.toStdString();

    // Maps each TH001 to its interview count. Masters absent from the map get 0 from value(),
    // which is what a master without nested rows must show.
    QHash<QString, int> expected;
    QSqlQuery q(m_storage->connection());
    ASSERT_TRUE(q.exec(m_storage->resolve(QStringLiteral("SELECT TH001, COUNT(*) FROM $$CNDTH GROUP BY TH001"),
                                          QStringLiteral("OWJnez49"))));
    while (q.next())
        expected.insert(q.value(0).toString(), q.value(1).toInt());

    const DataPacket all = open(*server, QStringLiteral("pvdMain"));
    EXPECT_TRUE(all.eof);
    // One packet of 275 masters is larger than a batch, so nested rows are gathered over several
    // batches, yet each master must keep exactly its own.
    ASSERT_EQ(all.rows.size(), 45 + 230);
    const int th001 = Packets::indexOf(shape.fields.at(Packets::indexOf(shape.fields, QStringLiteral("qryBody"))).children,
                                       QStringLiteral("TH001"));
    for (int r = 0; r < all.rows.size(); ++r) {
        const QString number = value(all, r, QStringLiteral("TA001")).toString();
        const VariantList rows = value(all, r, QStringLiteral("qryBody")).toList();
        EXPECT_EQ(rows.size(), expected.value(number)) << number.toStdString();
        for (const Variant &row : rows)
            EXPECT_EQ(row.at(th001).toString(), number);
    }
    EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt(), 45 + 230);
}

// Packets under an order with many ties still give every row once, in the
// order one packet of all rows has.
TEST_P(ProviderTest, PacketsUnderAnOrderWithTiesNeitherSkipNorRepeat)
{
    auto server = connect();
    QStringList paged;
    // TA009 has many ties (the case list above finds every row has '1' or '2'), and packets of 7
    // split the 45 rows as six of 7 and one of 3.
    DataPacket packet = open(*server, QStringLiteral("pvdMain"), {}, QStringLiteral("TA009"), 7);
    for (;;) {
        for (int r = 0; r < packet.rows.size(); ++r)
            paged.append(value(packet, r, QStringLiteral("TA001")).toString());
        if (packet.eof)
            break;
        packet = more(*server, QStringLiteral("pvdMain"), 7);
    }
    const DataPacket all = open(*server, QStringLiteral("pvdMain"), {}, QStringLiteral("TA009"));
    QStringList whole;
    for (int r = 0; r < all.rows.size(); ++r)
        whole.append(value(all, r, QStringLiteral("TA001")).toString());
    EXPECT_EQ(paged, whole);
    // Equal lists could still hide a row repeated in both; the set of 45 distinct keys rules that
    // out.
    EXPECT_EQ(QSet<QString>(paged.cbegin(), paged.cend()).size(), 45);
}

// The count belongs to the last open: a new condition counts anew.
TEST_P(ProviderTest, TheCountFollowsTheLastOpen)
{
    auto server = connect();
    // Even though only 5 rows are delivered, the count reports the whole result of 45. The next
    // open under 1=2 must reset it to 0.
    open(*server, QStringLiteral("pvdMain"), {}, {}, 5);
    EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt(), 45);
    open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"), {}, 5);
    EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt(), 0);
}

// A cursor that delivered its last packet lets its statement go; the count
// under its condition still answers, and further packets stay empty.
TEST_P(ProviderTest, ACountAfterTheLastPacketStillAnswers)
{
    auto server = connect();
    // Packets of 40 split 45 rows as 40 and 5, so the second packet is the last one and sets eof.
    open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA001 > ''"), {}, 40);
    const DataPacket last = more(*server, QStringLiteral("pvdMain"), 40);
    EXPECT_EQ(last.rows.size(), 5);
    EXPECT_TRUE(last.eof);
    // After the last packet the cursor has let its statement go, yet the count under TA001 > ''
    // must still answer 45.
    EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt(), 45);
    const DataPacket after = more(*server, QStringLiteral("pvdMain"), 40);
    EXPECT_TRUE(after.rows.isEmpty());
    EXPECT_TRUE(after.eof);
    // The whole set in one packet: counted after its cursor went as well.
    open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA009 IN ('1','2')"));
    EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt(), 45);
}

// A failed or refused condition reaches the client as the catalogue's
// message, without the database's words.
TEST_P(ProviderTest, RefusedConditionsSayNothingOfTheDatabase)
{
    auto server = connect();
    // The three conditions read credentials, name an unknown column, and read ADMMH. Each must
    // fail with one of the two catalogue messages below, never with the database's error text.
    const char *const conditions[]
        = { "TA001 IN (SELECT PW002 FROM ADMPW)", "NOSUCH = 1", "TA001 IN (SELECT MH003 FROM ADMMH)" };
    for (const char *condition : conditions) {
        try {
            open(*server, QStringLiteral("pvdMain"), QString::fromUtf8(condition));
            ADD_FAILURE() << condition << ": opened";
        } catch (const Exception &e) {
            const QString message = e.message();
            EXPECT_TRUE(message == QStringLiteral("查询被拒绝: 只能读取本公司的资料!")
                || message == QStringLiteral("查询失败，请检查查询条件!"))
                << condition << ": " << message.toStdString();
        }
    }
}

// Instantiates every TEST_P of this fixture over the driver parameters, so GetParam() yields the
// Backend that the idle-browse test compares with Backend::Sqlite.
INSTANTIATE_DRIVER_TESTS(ProviderTest);

} // namespace tessaro::server::test
