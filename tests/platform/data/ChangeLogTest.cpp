/*
 * Checks how a client dataset logs posted inserts, edits and deletes against an in-memory
 * provider, and how that log is sent, refused, reconciled, cancelled or merged. Each test builds a
 * CandidateServer, opens a ClientDataSet through it, works through the cursor, then compares
 * changeCount, the delta and the provider's rows. The nested tests bind a second dataset to the
 * master's qryBody field, so body changes travel inside the master's delta. applyUpdates takes the
 * number of errors allowed, 0 for none and -1 for no limit, and returns the number of refused
 * rows.
 */
#include "DataFixtures.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Collects column col of every row as text, so a whole provider column compares with one list.
QStringList column(const QList<Row> &rows, int col)
{
    QStringList out;
    for (const Row &r : rows)
        out.append(r.at(col).toString());
    return out;
}

// Reads the nested rows held in column 4 of a master row, which is qryBody in the fixture, and
// returns column col of each nested row as text.
QStringList nestedColumn(const Row &row, int col)
{
    QStringList out;
    for (const Variant &r : row.at(4).toList())
        out.append(r.toList().at(col).toString());
    return out;
}

} // namespace

// Rows K000..K002: the first is edited, the second deleted and a new row appended, giving three
// log entries. After applyUpdates(0) reports no errors the log is empty and the provider holds
// K000, K002 and NEW, with FLAG read back as the float 2.0 because the fixture declares FLAG as
// Float.
TEST(ChangeLogTest, InsertsChangesAndDeletesAreAppliedAndLeaveTheLog)
{
    CandidateServer srv(CandidateServer::numbered(3));
    ClientDataSet ds;
    srv.open(ds);
    ds.edit();
    ds.fieldByName("TA002").setAsString("renamed");
    ds.fieldByName("FLAG").setAsInteger(2);
    ds.post();
    ds.next();
    ds.deleteRecord();
    ds.append();
    ds.fieldByName("TA001").setAsString("NEW");
    ds.post();
    EXPECT_EQ(ds.changeCount(), 3);
    // The cursor still sits on the appended row, so its status is Inserted.
    EXPECT_EQ(ds.updateStatus(), UpdateStatus::Inserted);

    EXPECT_EQ(ds.applyUpdates(0), 0);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(column(srv.provider->rows(), 0), (QStringList{"K000", "K002", "NEW"}));
    EXPECT_EQ(srv.provider->rows()[0][1], Variant("renamed"));
    EXPECT_EQ(srv.provider->rows()[0][3], Variant(2.0));
}

// An appended row that is deleted again cancels out in the log: no entry, no delta row, and the
// count is back to the two fetched rows.
TEST(ChangeLogTest, EditingBackAndDeletingANewRowLeaveNothingToSend)
{
    CandidateServer srv(CandidateServer::numbered(2));
    ClientDataSet ds;
    srv.open(ds);
    ds.append();
    ds.fieldByName("TA001").setAsString("TMP");
    ds.post();
    ds.deleteRecord();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_TRUE(ds.delta().rows.isEmpty());
    EXPECT_EQ(ds.recordCount(), 2);
}

// Row 1 gets FLAG 7 on the server while the client still holds 1. Applied with no error limit,
// rows 0 and 2 are saved and row 1 is refused once with the version message, reaching the handler
// as a Modify on this dataset.
TEST(ChangeLogTest, RefusedRowsRaiseOneReconcileErrorEachAndStayInTheLog)
{
    CandidateServer srv(CandidateServer::numbered(3));
    ClientDataSet ds;
    srv.open(ds);
    srv.changeElsewhere(1, 7);

    QStringList reported;
    ds.setOnReconcileError([&](ClientDataSet &target, const UpdateError &e, DeltaKind kind, ReconcileAction &) {
        EXPECT_EQ(&target, &ds);
        EXPECT_EQ(kind, DeltaKind::Modify);
        reported.append(e.message);
    });
    for (int i = 0; i < 3; ++i) {
        ds.edit();
        ds.fieldByName("TA002").setAsString(QStringLiteral("mine %1").arg(i));
        ds.post();
        ds.next();
    }
    EXPECT_EQ(ds.applyUpdates(-1), 1);
    EXPECT_EQ(reported, QStringList{"Record changed by another user"});
    EXPECT_EQ(ds.changeCount(), 1); // only the refused row is left
    // Row 1 keeps its server name "1" while the saved rows carry the client's text.
    EXPECT_EQ(column(srv.provider->rows(), 1), (QStringList{"mine 0", "1", "mine 2"}));

    // No error allowed: the provider rolls all back, the log keeps everything.
    ds.first();
    ds.edit();
    ds.fieldByName("TA002").setAsString("again");
    ds.post();
    // With no error allowed, the one refused row stops the whole apply: the count is 1, both
    // entries (the old refusal and the new edit) stay, and the server still shows "mine 0" instead
    // of "again".
    EXPECT_EQ(ds.applyUpdates(0), 1);
    EXPECT_EQ(ds.changeCount(), 2);
    EXPECT_EQ(srv.provider->rows()[0][1], Variant("mine 0"));
}

// The handler sets Cancel, so after the refusal the row's entry is dropped and the field shows the
// fetched name "0" again instead of "lost".
TEST(ChangeLogTest, ReconcileCancelRevertsTheRow)
{
    CandidateServer srv(CandidateServer::numbered(1));
    ClientDataSet ds;
    srv.open(ds);
    srv.changeElsewhere(0, 9);
    ds.setOnReconcileError([](ClientDataSet &, const UpdateError &, DeltaKind, ReconcileAction &a) {
        a = ReconcileAction::Cancel;
    });
    ds.edit();
    ds.fieldByName("TA002").setAsString("lost");
    ds.post();
    EXPECT_EQ(ds.applyUpdates(-1), 1);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.fieldByName("TA002").asString(), QStringLiteral("0"));
}

// cancelUpdates undoes an edit, a delete and an insert together, bringing back the three fetched
// rows. After a new edit the old value is still the fetched "0"; mergeChangeLog then empties the
// log and makes the current value "kept" the old value.
TEST(ChangeLogTest, CancelUpdatesAndMergeChangeLog)
{
    CandidateServer srv(CandidateServer::numbered(3));
    ClientDataSet ds;
    srv.open(ds);
    ds.edit();
    ds.fieldByName("TA002").setAsString("x");
    ds.post();
    ds.last();
    ds.deleteRecord();
    ds.append();
    ds.fieldByName("TA001").setAsString("NEW");
    ds.post();
    ds.cancelUpdates();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.recordCount(), 3);
    ds.first();
    EXPECT_EQ(ds.fieldByName("TA002").asString(), QStringLiteral("0"));

    ds.edit();
    ds.fieldByName("TA002").setAsString("kept");
    ds.post();
    EXPECT_EQ(ds.fieldByName("TA002").oldValue(), Variant("0"));
    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.fieldByName("TA002").oldValue(), Variant("kept"));
}

// Master A has body rows 0001 and 0002, master B only 0001; the body dataset shows just the rows
// of the current master.
TEST(ChangeLogTest, NestedRowsFollowTheMasterAndTravelInItsDelta)
{
    CandidateServer srv({CandidateServer::row("A", "a", 1, {"0001", "0002"}),
                         CandidateServer::row("B", "b", 2, {"0001"})});
    ClientDataSet master, body;
    srv.open(master);
    body.setDataSetField(&master.fieldByName("qryBody"));
    body.open();
    EXPECT_EQ(body.recordCount(), 2);
    master.next();
    EXPECT_EQ(body.recordCount(), 1);
    EXPECT_EQ(body.fieldByName("TH001").asString(), QStringLiteral("B"));

    // Change B's body: a new row, and its only old row changed.
    master.edit();
    body.edit();
    body.fieldByName("TH003").setAsString("changed");
    body.append();
    body.fieldByName("TH001").setAsString("B");
    body.fieldByName("TH002").setAsString("0002");
    body.post();
    // Posting body rows marks the master modified; the count is read only after the master itself
    // is posted.
    EXPECT_TRUE(master.modified());
    master.post();
    EXPECT_EQ(master.changeCount(), 2);

    // A new master with a body row of its own.
    master.append();
    master.fieldByName("TA001").setAsString("C");
    body.append();
    body.fieldByName("TH001").setAsString("C");
    body.fieldByName("TH002").setAsString("0001");
    body.post();
    master.post();
    // The new master C with its body row raises the count from 2 to 4; the body shows C's one row,
    // and moving back to A shows A's two.
    EXPECT_EQ(master.changeCount(), 4);
    EXPECT_EQ(body.recordCount(), 1);
    master.first();
    EXPECT_EQ(body.recordCount(), 2);

    EXPECT_EQ(body.applyUpdates(0), 0); // a detail applies through its master
    EXPECT_EQ(master.changeCount(), 0);
    const QList<Row> &rows = srv.provider->rows();
    ASSERT_EQ(rows.size(), 3);
    // rows[1] is B: its old row 0001 now has TH003 "changed" and the appended 0002 an empty TH003;
    // rows[2] is the new master C with its single nested row.
    EXPECT_EQ(nestedColumn(rows[1], 1), (QStringList{"0001", "0002"}));
    EXPECT_EQ(nestedColumn(rows[1], 2), (QStringList{"changed", ""}));
    EXPECT_EQ(nestedColumn(rows[2], 0), QStringList{"C"});
}

// Inserting body row A/0001 repeats an existing key, so the refusal goes to the body's handler as
// an Insert with path {0, 0, 0}, never to the master's handler, and the master keeps its one
// entry.
TEST(ChangeLogTest, RefusedNestedRowReachesTheDetailsHandler)
{
    CandidateServer srv({CandidateServer::row("A", "a", 1, {"0001"})});
    ClientDataSet master, body;
    srv.open(master);
    body.setDataSetField(&master.fieldByName("qryBody"));
    body.open();
    int masterErrors = 0, bodyErrors = 0;
    master.setOnReconcileError([&](ClientDataSet &, const UpdateError &, DeltaKind, ReconcileAction &) { ++masterErrors; });
    body.setOnReconcileError([&](ClientDataSet &, const UpdateError &e, DeltaKind kind, ReconcileAction &) {
        ++bodyErrors;
        EXPECT_EQ(kind, DeltaKind::Insert);
        EXPECT_EQ(e.path, (QList<int>{0, 0, 0}));
    });
    body.append();
    body.fieldByName("TH001").setAsString("A");
    body.fieldByName("TH002").setAsString("0001"); // the key exists already
    body.post();
    EXPECT_EQ(master.applyUpdates(-1), 1);
    EXPECT_EQ(bodyErrors, 1);
    EXPECT_EQ(masterErrors, 0);
    EXPECT_EQ(master.changeCount(), 1);
}

// The filter keeps every row unless the request's first element is "1=2", and then keeps only
// empty rows, so that request yields nothing. With packets of 4 and no fetch on demand, open
// brings K000..K003; getNextPacket brings four more without moving the cursor off record 4, so
// next lands on K004.
TEST(ChangeLogTest, DataRequestAndPacketsFetchOnDemandOrByRequest)
{
    CandidateServer srv(CandidateServer::numbered(10));
    srv.provider->setFilter([](const Row &row, const Variant &request) {
        return request.toList().value(0).toString() != QLatin1String("1=2") || row.isEmpty();
    });
    ClientDataSet ds;
    srv.bind(ds, 4);
    ds.setFetchOnDemand(false);
    ds.dataRequest(Variant::fromList({"", ""}));
    ds.open();
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_FALSE(ds.allFetched());
    ds.last();
    EXPECT_EQ(ds.recordCount(), 4); // no fetch on demand
    EXPECT_EQ(ds.getNextPacket(), 4);
    EXPECT_EQ(ds.recNo(), 4); // the cursor stays
    ds.next();
    EXPECT_EQ(ds.fieldByName("TA001").asString(), QStringLiteral("K004"));

    ds.setFetchOnDemand(true);
    // From record 5, moving by 5 needs record 10; fetch on demand brings the last two rows, after
    // which nothing remains and getNextPacket returns 0.
    ds.moveBy(5);
    EXPECT_EQ(ds.recordCount(), 10);
    EXPECT_TRUE(ds.allFetched());
    EXPECT_EQ(ds.getNextPacket(), 0);

    ds.close();
    ds.dataRequest(Variant::fromList({"1=2", ""}));
    ds.open();
    // With the "1=2" request no row arrives, yet all five fields, qryBody included, are defined.
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_EQ(ds.fieldCount(), 5); // the structure comes all the same
}

// Six rows in packets of 3. moveBy(2) reaches record 3 and the first next only sets eof, since the
// handler saw eof false. The second next starts at eof, so the handler fetches K003..K005 before
// the move and the cursor lands on K003.
TEST(ChangeLogTest, ABeforeScrollHandlerAtTheEndFetchesTheNextPacket)
{
    CandidateServer srv(CandidateServer::numbered(6));
    ClientDataSet ds;
    srv.bind(ds, 3);
    ds.setFetchOnDemand(false);
    ds.setHandler(DataSetEvent::BeforeScroll, [](ClientDataSet &d) {
        if (d.eof() && d.state() == DataSetState::Browse)
            d.getNextPacket();
    });
    ds.open();
    ds.moveBy(2);
    ds.next(); // hits the end of the first packet
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.recordCount(), 3);
    ds.next(); // starts at the end: the packet comes first, then the move
    EXPECT_EQ(ds.recordCount(), 6);
    EXPECT_EQ(ds.fieldByName("TA001").asString(), QStringLiteral("K003"));
}

// The body has an unposted edit; moving the master posts it first, so after returning to A the
// value "kept" is there and the master holds one change.
TEST(ChangeLogTest, AnEditedDetailRowIsPostedBeforeTheMasterMoves)
{
    CandidateServer srv({CandidateServer::row("A", "a", 1, {"0001"}), CandidateServer::row("B", "b", 2, {})});
    ClientDataSet master, body;
    srv.open(master);
    body.setDataSetField(&master.fieldByName("qryBody"));
    body.open();
    body.edit();
    body.fieldByName("TH003").setAsString("kept");
    master.next();
    master.prior();
    EXPECT_EQ(body.fieldByName("TH003").asString(), QStringLiteral("kept"));
    EXPECT_EQ(master.changeCount(), 1);
}

// Opening with neither provider nor packet throws an Exception whose message starts with the
// object name. Bound to a server whose only provider is "pvdMain", asking for "pvdNone" throws
// EOleError and the dataset stays inactive.
TEST(ChangeLogTest, MissingProviderIsAClearError)
{
    ClientDataSet ds;
    ds.setObjectName(QStringLiteral("cdsMain"));
    try {
        ds.open();
        FAIL() << "opened without a provider";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("cdsMain: Missing data provider or data packet"));
    }
    CandidateServer srv;
    srv.bind(ds);
    ds.setProviderName(QStringLiteral("pvdNone"));
    EXPECT_THROW(ds.open(), EOleError);
    EXPECT_FALSE(ds.isActive());
}

// The change log keeps a row's values as fetched however often it is edited
// before saving: the old values, a cancel and the server's check all see
// what was read, not the first edit.
TEST(ChangeLogTest, SecondEditKeepsTheValuesAsFetched)
{
    struct Edit {
        const char *field;
        Variant value;
    };
    struct Case {
        const char *name;
        QList<Edit> edits;
    };
    // Each case is a sequence of posted edits to row K001, and each runs with all three endings,
    // twelve runs in all.
    const Case cases[] = {
            {"sameFieldTwice", {{"TA002", "first"}, {"TA002", "second"}}},
            {"anotherFieldSecond", {{"TA002", "first"}, {"TA003", 99}}},
            {"versionFirst", {{"FLAG", 5}, {"TA002", "second"}}},
            {"threeEdits", {{"TA002", "first"}, {"TA003", 7}, {"TA002", "third"}}},
    };
    enum class Ending { Revert, CancelAll, Apply };
    for (const Case &c : cases) {
        for (const Ending ending : {Ending::Revert, Ending::CancelAll, Ending::Apply}) {
            CandidateServer srv(CandidateServer::numbered(2));
            ClientDataSet ds;
            srv.open(ds);
            ds.next();
            const QStringList fields{"TA001", "TA002", "TA003", "FLAG"};
            auto current = [&] {
                QStringList values;
                for (const QString &f : fields)
                    values << ds.fieldByName(f).asString();
                return values;
            };
            // fetched is {"K001", "1", "1", "1"}: key, name, age and FLAG of the second numbered
            // row.
            const QStringList fetched = current();
            for (const Edit &e : c.edits) {
                ds.edit();
                ds.fieldByName(QLatin1String(e.field)).setValue(e.value);
                ds.post();
            }
            QStringList old;
            for (const QString &f : fields)
                old << ds.fieldByName(f).oldValue().toString();
            // Both the field old values and the delta's old values must equal fetched, not the
            // values left by the first edit.
            EXPECT_EQ(old, fetched) << c.name;
            const Delta delta = ds.delta();
            ASSERT_EQ(delta.rows.size(), 1) << c.name;
            QStringList sent;
            for (int i = 0; i < fields.size(); ++i)
                sent << delta.rows.first().oldValues.value(i).toString();
            EXPECT_EQ(sent, fetched) << c.name;

            switch (ending) {
            case Ending::Revert:
                ds.revertRecord();
                EXPECT_EQ(current(), fetched) << c.name << ": revert";
                break;
            case Ending::CancelAll:
                ds.cancelUpdates();
                ds.first();
                ds.next();
                EXPECT_EQ(current(), fetched) << c.name << ": cancel";
                break;
            case Ending::Apply:
                // In versionFirst the first edit sets FLAG to 5; had the delta carried 5 as the
                // old value, it would not match the server's FLAG of 1 and the row would be
                // refused, so zero errors shows the fetched FLAG was sent.
                EXPECT_EQ(ds.applyUpdates(0), 0) << c.name << ": the server saw other old values";
                break;
            }
            // Each ending, revert, cancel or a successful apply, leaves the log empty.
            EXPECT_EQ(ds.changeCount(), 0) << c.name;
        }
    }
}
