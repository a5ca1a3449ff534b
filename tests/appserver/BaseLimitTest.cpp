// The user's base-data limit holds on every save, whatever the client sent:
// HR02 may store only interview rows of department HR, and may not change
// or delete a candidate with an interview row of another department.
#include "ServerFixture.h"

#include "services/ServiceSession.h"
#include "services/ServicesObject.h"
#include "storage/StorageError.h"

#include "core/Exception.h"

#include <QSqlQuery>

namespace tessaro::server::test {

// Each case starts from one candidate: SetUp picks it, gives it to HR02's group and puts all its
// interview rows in HR. The helpers then build a save of it as the given session sees it, and
// state() tells whether that save changed anything.
class BaseLimitTest : public DriverFixture
{
protected:
    // The test framework runs this before each test, and the first test calls it again before
    // every case. Each run picks the candidate afresh and puts it back within HR02's limit.
    void SetUp() override
    {
        DriverFixture::SetUp();
        // When the driver fixture skips this backend there is no storage to query, so everything
        // below must not run.
        if (IsSkipped())
            return;
        // The lowest number among candidates with two or more interview rows. Cases touch row 0
        // and change one row while another stays, so one row would not do.
        m_number = scalar(QStringLiteral("SELECT MIN(TH001) FROM $$CNDTH WHERE TH001 IN "
                                         "(SELECT TH001 FROM $$CNDTH GROUP BY TH001 HAVING COUNT(*) >= 2)"))
                       .toString();
        // An empty number means no candidate has two interview rows; every case would then open
        // nothing, so the test stops here.
        ASSERT_FALSE(m_number.isEmpty());
        // HR02's group owns the candidate, so that only the limit can refuse.
        exec(QStringLiteral("UPDATE $$CNDTA SET CREATOR = 'HR02', USR_GROUP = 'HR' WHERE TA001 = '%1'").arg(m_number));
        // Every row of the candidate goes to HR, so the starting point lies within the limit and
        // each case moves rows out itself.
        exec(QStringLiteral("UPDATE $$CNDTH SET TH004 = 'HR' WHERE TH001 = '%1'").arg(m_number));
        // ... and HR02 may delete its own candidates here.
        exec(QStringLiteral("UPDATE ADMMH SET MH003 = 'A,Y,Y,XYYNNYYYYNNN,NYNNNYN,NNNNNYN' WHERE MH001 = 'HR02'"));
    }

    // Resolves the statement for the given database and runs it on the fixture's connection.
    // Passing OTHERDB reaches the other company's copy. A failure throws StorageError, so a case
    // never runs on a half-prepared database.
    void exec(const QString &sql, const QString &database = QStringLiteral("OWJnez49"))
    {
        QSqlQuery q(m_storage->connection());
        // The error carries the unresolved statement, which is the one written in the test.
        if (!q.exec(m_storage->resolve(sql, database)))
            throw StorageError(sql, q.lastError());
    }

    DataPacket candidate(AutomationObject &server)
    {
        // The delta builders below all read the old values of this packet's master row 0, so it is
        // opened through the session that will save.
        return open(server, QStringLiteral("pvdMain"), QStringLiteral("TA001 = '%1'").arg(m_number));
    }

    static const FieldDefs &bodyFields(const DataPacket &packet)
    {
        // Looked up by name, so the column positions handed to rowOf are the ones the server sent
        // for the nested qryBody set.
        return packet.fields.at(Packets::indexOf(packet.fields, QStringLiteral("qryBody"))).children;
    }

    // The candidate unchanged, with these interview rows changed.
    static DeltaRow withBody(const DataPacket &packet, const QList<DeltaRow> &rows)
    {
        // A modify with no changes only serves to carry the master's old values. Marking it
        // Unchanged means the save contains only the nested rows, with the master there to locate
        // them.
        DeltaRow master = modifyRow(packet, 0, {});
        master.kind = DeltaKind::Unchanged;
        master.nested.append(NestedDelta { QStringLiteral("qryBody"), rows });
        return master;
    }

    static DeltaRow bodyRow(
        const DataPacket &packet, int row, DeltaKind kind, const QList<QPair<QString, Variant>> &changes)
    {
        DeltaRow d;
        d.kind = kind;
        // The old values come from interview row `row` of master row 0, as opened. The new values
        // hold only the given changes, so a Delete passes none.
        d.oldValues = value(packet, 0, QStringLiteral("qryBody")).toList().at(row).toList();
        d.newValues = rowOf(bodyFields(packet), changes);
        return d;
    }

    DeltaRow newInterview(const DataPacket &packet, const Variant &department)
    {
        DeltaRow d;
        d.kind = DeltaKind::Insert;
        // TH002 "0099" is the interview row number for the new row. Passing a null department lets
        // a case add a row whose department is unknown.
        d.newValues = rowOf(bodyFields(packet),
            { { QStringLiteral("TH001"), m_number }, { QStringLiteral("TH002"), "0099" },
                { QStringLiteral("TH004"), department }, { QStringLiteral("FLAG"), 1 } });
        return d;
    }

    QString state()
    {
        // Builds a string of four fields: the head's TA031, the count of interview rows, the count
        // of those in HR, and the count with TH013 'ok'. For example, "|3|3|0" means no TA031,
        // three rows, all in HR, none ok. Each stored save moves at least one field. MAX makes
        // this an aggregate query, so it still returns one row after the candidate is deleted.
        return scalar(QStringLiteral(
                          "SELECT COALESCE(MAX(TA031), '') || '|' || (SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = '%1') "
                          "|| '|' || (SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = '%1' AND TH004 = 'HR') "
                          "|| '|' || (SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = '%1' AND TH013 = 'ok') "
                          "FROM $$CNDTA WHERE TA001 = '%1'")
                          .arg(m_number))
            .toString();
    }

    // Set by SetUp and read by every helper and by the refusal check on the message.
    QString m_number;
};

// Each case: what the database holds first, then the save; refused saves
// leave everything as it was.
TEST_P(BaseLimitTest, EverySaveOfTheLimitedUserStaysWithinItsLimit)
{
    // Chooses which delta the switch below builds for a case.
    enum Save { ChangeHead, ChangeRow, MoveRowOut, AddRow, AddRowWithoutDepartment, DeleteRow, DeleteDocument };
    const struct {
        const char *name;
        const char *before; // SQL run first, %1 the candidate
        Save save;
        const char *refusal; // message id, empty: stored
    } cases[] = {
        { "headOfACandidateWithinTheLimit", "", ChangeHead, "" },
        { "rowWithinTheLimit", "", ChangeRow, "" },
        { "rowAddedWithinTheLimit", "", AddRow, "" },
        { "rowDeletedWithinTheLimit", "", DeleteRow, "" },
        { "documentDeletedWithinTheLimit", "", DeleteDocument, "" },
        { "rowMovedOutOfTheLimit", "", MoveRowOut, "000095" },
        { "rowAddedOutsideTheLimit", "RD", AddRow, "000095" },
        { "rowAddedWithUnknownDepartment", "", AddRowWithoutDepartment, "000095" },
        { "headOfACandidateWithARowOutside", "UPDATE $$CNDTH SET TH004 = 'RD' WHERE TH001 = '%1' AND TH002 = '0002'",
            ChangeHead, "200573" },
        { "rowOutsideTheLimitChanged", "UPDATE $$CNDTH SET TH004 = 'RD' WHERE TH001 = '%1' AND TH002 = '0001'",
            ChangeRow, "200573" },
        { "rowOutsideTheLimitDeleted", "UPDATE $$CNDTH SET TH004 = 'RD' WHERE TH001 = '%1' AND TH002 = '0001'",
            DeleteRow, "200573" },
        { "documentWithARowOutsideDeleted", "UPDATE $$CNDTH SET TH004 = NULL WHERE TH001 = '%1' AND TH002 = '0002'",
            DeleteDocument, "200573" },
    };
    // The cases run one after another inside one test, so each one calls SetUp itself instead of
    // relying on the framework.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp(); // a fresh copy of the databases for each case
        const QString before = QString::fromUtf8(c.before);
        // `before` is empty, the word "RD", or an UPDATE. Only an UPDATE is run. "RD" is not SQL;
        // it tells AddRow below to use department RD.
        if (before.startsWith(QLatin1String("UPDATE")))
            exec(before.arg(m_number));
        auto server = connect(QStringLiteral("HR02"));
        const DataPacket packet = candidate(*server);
        // Every delta below is built from master row 0, so the candidate must come back as exactly
        // one row.
        ASSERT_EQ(packet.rows.size(), 1);
        DeltaRow save;
        switch (c.save) {
        case ChangeHead:
            save = modifyRow(packet, 0, { { QStringLiteral("TA031"), "changed" } });
            break;
        case ChangeRow:
            save = withBody(packet, { bodyRow(packet, 0, DeltaKind::Modify, { { QStringLiteral("TH013"), "ok" } }) });
            break;
        case MoveRowOut:
            save = withBody(packet, { bodyRow(packet, 0, DeltaKind::Modify, { { QStringLiteral("TH004"), "RD" } }) });
            break;
        case AddRow:
            // The only case whose `before` is "RD" adds its row outside the limit; every other
            // AddRow case stays in HR.
            save = withBody(packet, { newInterview(packet, before == QLatin1String("RD") ? "RD" : "HR") });
            break;
        case AddRowWithoutDepartment:
            save = withBody(packet, { newInterview(packet, Variant::null()) });
            break;
        case DeleteRow:
            save = withBody(packet, { bodyRow(packet, 0, DeltaKind::Delete, {}) });
            break;
        case DeleteDocument:
            // Deleting the whole candidate sends only the master's old values with Delete and no
            // nested rows. The server must then judge the stored interview rows itself.
            save.kind = DeltaKind::Delete;
            save.oldValues = modifyRow(packet, 0, {}).oldValues;
            break;
        }
        // Taken after the case's UPDATE, so the comparison sees only what the save did.
        const QString stateBefore = state();
        const ApplyResult result = apply(*server, QStringLiteral("pvdMain"), deltaOf(packet, { save }));
        const QString refusal = QString::fromUtf8(c.refusal);
        // No refusal id means the save must go through: no errors, and at least one field of
        // state() differs.
        if (refusal.isEmpty()) {
            EXPECT_TRUE(result.errors.isEmpty()) << result.errors.value(0).message.toStdString();
            EXPECT_NE(state(), stateBefore);
            continue;
        }
        // A refused save reports exactly one error, whatever the case.
        ASSERT_EQ(result.errors.size(), 1);
        const QString message = result.errors.at(0).message;
        // 000095 is checked by its message text and the candidate's number. The other id is
        // checked by its own text and by the number followed by "-000".
        if (refusal == QLatin1String("000095")) {
            EXPECT_TRUE(message.contains(QStringLiteral("超出您的基础数据权限范围"))) << message.toStdString();
            EXPECT_TRUE(message.contains(m_number)) << message.toStdString();
        } else {
            EXPECT_TRUE(message.contains(QStringLiteral("您没有权限修改以下单身资料"))) << message.toStdString();
            EXPECT_TRUE(message.contains(m_number + QStringLiteral("-000"))) << message.toStdString();
        }
        // A refusal undoes the whole save: nothing is committed and the fingerprint matches the
        // one taken before.
        EXPECT_FALSE(result.committed);
        EXPECT_EQ(state(), stateBefore);
    }
}

// The limit is HR02's: the same saves of other users are stored, and the
// rows of another company's database do not count.
TEST_P(BaseLimitTest, TheLimitIsTheUsersOwnAndReadsOnlyItsCompanysRows)
{
    // With one row in RD, a head change by HR02 falls under the refusal of a candidate with a row
    // outside its limit.
    exec(QStringLiteral("UPDATE $$CNDTH SET TH004 = 'RD' WHERE TH001 = '%1' AND TH002 = '0001'").arg(m_number));
    // KL and HR01 make the same change without error, so the refusal belongs to HR02 alone.
    for (const char *user : { "KL", "HR01" }) {
        SCOPED_TRACE(user);
        auto server = connect(QString::fromLatin1(user));
        const DataPacket packet = candidate(*server);
        const ApplyResult result = apply(*server, QStringLiteral("pvdMain"),
            deltaOf(packet, { modifyRow(packet, 0, { { QStringLiteral("TA031"), user } }) }));
        EXPECT_TRUE(result.errors.isEmpty()) << result.errors.value(0).message.toStdString();
    }
    // Opened after the other saves, so HR02's delta carries the TA031 they left.
    auto limited = connect(QStringLiteral("HR02"));
    DataPacket packet = candidate(*limited);
    EXPECT_EQ(apply(*limited, QStringLiteral("pvdMain"),
                  deltaOf(packet, { modifyRow(packet, 0, { { QStringLiteral("TA031"), "HR02" } }) }))
                  .errors.size(),
        1);

    // Back within the limit here; the other company holds the same key outside it.
    exec(QStringLiteral("UPDATE $$CNDTH SET TH004 = 'HR' WHERE TH001 = '%1'").arg(m_number));
    // Empties the other company's copy of this candidate's rows, then gives it one RD row under
    // the same key. If the limit read that database, HR02's save would be refused again.
    exec(QStringLiteral("DELETE FROM $$CNDTH WHERE TH001 = '%1'").arg(m_number), QStringLiteral("OTHERDB"));
    exec(QStringLiteral("INSERT INTO $$CNDTH (TH001, TH002, TH004) VALUES ('%1', '0001', 'RD')").arg(m_number),
        QStringLiteral("OTHERDB"));
    // Reopened so the delta's old values are those stored after the earlier saves.
    packet = candidate(*limited);
    const ApplyResult result = apply(*limited, QStringLiteral("pvdMain"),
        deltaOf(packet, { modifyRow(packet, 0, { { QStringLiteral("TA031"), "HR02" } }) }));
    EXPECT_TRUE(result.errors.isEmpty()) << result.errors.value(0).message.toStdString();
    // The change really reached the row, not just an empty error list.
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA031 FROM $$CNDTA WHERE TA001 = '%1'").arg(m_number)).toString(),
        QStringLiteral("HR02"));
}

// A new candidate of the limited user: stored only when all its rows are within the limit.
TEST_P(BaseLimitTest, ANewDocumentIsStoredOnlyWithItsRowsWithinTheLimit)
{
    auto server = connect(QStringLiteral("HR02"));
    // The condition matches no rows, so the packet supplies only the field layout for a new
    // document.
    const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    // The position of TH004 within an interview row, used to overwrite the department of each new
    // row.
    const int department = Packets::indexOf(bodyFields(shape), QStringLiteral("TH004"));
    for (const char *second : { "RD", "HR" }) {
        SCOPED_TRACE(second);
        // The same number is used in both passes. The first pass is refused and must leave nothing
        // behind, or the second pass would meet its row.
        DeltaRow document = newCandidate(shape, QStringLiteral("L0000000001"), 2, QStringLiteral("HR02"));
        document.nested[0].rows[0].newValues[department] = QStringLiteral("HR");
        document.nested[0].rows[1].newValues[department] = QString::fromLatin1(second);
        const ApplyResult result = apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, { document }));
        const bool inside = QByteArray(second) == "HR";
        EXPECT_EQ(result.errors.size(), inside ? 0 : 1);
        // The expected path ends in 1, the index of the interview row set to RD.
        if (!inside)
            EXPECT_EQ(result.errors.at(0).path, (QList<int> { 0, 0, 1 }));
        // A refusal drops the head as well: the candidate is stored only when both rows are in HR.
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = 'L0000000001'")).toInt(), inside ? 1 : 0);
    }
}

// Attachments of a candidate outside the limit are refused as a change of it is.
TEST_P(BaseLimitTest, AttachmentsFollowTheLimitAsASaveDoes)
{
    // The services object is bound as HR02 directly, not through connect, since attachments go
    // through GETCOUNTER.
    auto services = std::make_shared<ServicesObject>(m_storage);
    services->session().setAuthenticatedUser(QStringLiteral("HR02"));
    services->session().bind(QStringLiteral("OWJnez49"), QStringLiteral("HR02"), QStringLiteral("OWJnez49"));
    // Each call prefixes its arguments with "CNDI02" and the candidate number. It answers the
    // call's result as a string, or the first six characters of a failure's message, so refusals
    // compare by that prefix.
    const auto annex = [&](const char *call, const VariantList &args) {
        try {
            return services
                ->call(QStringLiteral("GETCOUNTER"), QLatin1String(call),
                    Variant::fromList(VariantList { QStringLiteral("CNDI02"), m_number } + args),
                    Variant::fromList({ QStringLiteral("OWJnez49"), QStringLiteral("OWJnez49") }))
                .toString();
        } catch (const Exception &e) {
            return e.message().left(6);
        }
    };
    // Column, file name and base64 content; AnnexRead below expects this content to decode to "x".
    const VariantList file { QStringLiteral("TA001"), QStringLiteral("a.txt"), QStringLiteral("eA==") };
    // Within the limit: added and removed.
    EXPECT_EQ(annex("AnnexAdd", file), QStringLiteral("1"));
    // A second add to the same key is answered 2, the next attachment number of that key.
    EXPECT_EQ(annex("AnnexAdd", file), QStringLiteral("2"));
    // A removal within the limit answers an empty string and takes attachment 2 away.
    EXPECT_EQ(annex("AnnexRemove", { 2 }), QString());
    // One interview row of another department: neither.
    exec(QStringLiteral("UPDATE $$CNDTH SET TH004 = 'RD' WHERE TH001 = '%1' AND TH002 = '0001'").arg(m_number));
    // The expected refusal is the first six characters of message 200573, the same prefix annex
    // cuts from a failure.
    const QString refusal = services->call(QStringLiteral("GetMessage"), QStringLiteral("E"), QStringLiteral("200573"))
                                .toString()
                                .left(6);
    // Without a message both sides could be empty and the checks below would pass for nothing.
    ASSERT_FALSE(refusal.isEmpty());
    EXPECT_EQ(annex("AnnexAdd", file), refusal);
    EXPECT_EQ(annex("AnnexRemove", { 1 }), refusal);
    // One attachment remains: the first add. The removal took the second, and both refused calls
    // changed nothing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ATTACH WHERE KeyValues = '%1'").arg(m_number)).toInt(), 1);
    // Reading is not a change.
    EXPECT_EQ(QByteArray::fromBase64(annex("AnnexRead", { 1 }).toLatin1()), QByteArray("x"));
}

// Runs every test of this fixture once for each storage driver.
INSTANTIATE_DRIVER_TESTS(BaseLimitTest);

} // namespace tessaro::server::test
