/*
 * Exercises the server's save path end to end: each test opens the pvdMain provider for a field
 * shape or stored rows, builds DeltaRow inserts, modifies or deletes with body rows nested under
 * qryBody, sends them through apply, and checks both the ApplyResult errors and the tables $$CNDTA
 * and $$CNDTH with plain SQL. Numbering is driven through the session, where SetIsSeq switches it
 * on and WhatIs SEQNO reports the number used, and also directly through Numbering inside a
 * WriteTransaction. ApplyTest runs once per driver through INSTANTIATE_DRIVER_TESTS, while
 * SqliteWriterTest builds its own SQLite storage to check how writers queue. Several tests run
 * sessions on parallel threads to check races over numbers and unique values.
 */
#include "ServerFixture.h"
#include "support/QtPrinters.h"
#include "objects/Numbering.h"

#include "core/Exception.h"

#include "storage/SqliteDriver.h"
#include "storage/StorageError.h"

#include <QDate>
#include <QSemaphore>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

namespace tessaro::server::test {

// Adds two shortcuts over DriverFixture: reading one candidate by its number, and reading a single
// SQL value as an int.
class ApplyTest : public DriverFixture
{
protected:
    // Opens pvdMain filtered to the candidate whose TA001 equals number; callers assert the row
    // count before reading values from the packet.
    DataPacket candidate(AutomationObject &server, const QString &number)
    {
        return open(server, QStringLiteral("pvdMain"), QStringLiteral("TA001 = '%1'").arg(number));
    }

    // Takes the scalar's value as an int, so COUNT(*) queries compare directly with expected
    // counts.
    int count(const QString &sql) { return scalar(sql).toInt(); }
};

TEST_P(ApplyTest, InsertNumbersTheDocumentAndLinksItsRows)
{
    auto server = connect();
    // The filter 1=2 matches no row, so the packet brings only the field shape that new rows and
    // deltaOf are built from.
    const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    // With numbering on, the server replaces the client's number with one drawn from the rule and
    // reports it through WhatIs SEQNO.
    server->call(QStringLiteral("SetIsSeq"), true);
    // The new candidate carries the tilde placeholder as its number and two body rows, which the
    // qryBody length check below counts.
    const ApplyResult result = apply(*server, QStringLiteral("pvdMain"),
                                     deltaOf(shape, {newCandidate(shape, QStringLiteral("~~~~~~~~~~~"), 2, QStringLiteral("HR01"))}));
    // The first message is printed when the save fails; value(0) gives an empty error when the
    // list is empty, so printing never reads past the end.
    ASSERT_TRUE(result.errors.isEmpty()) << result.errors.value(0).message.toStdString();
    const QString number = server->call(QStringLiteral("WhatIs"), "SEQNO").toString();
    EXPECT_EQ(number, QStringLiteral("20261200001"));
    const DataPacket stored = candidate(*server, number);
    ASSERT_EQ(stored.rows.size(), 1);
    EXPECT_EQ(value(stored, 0, QStringLiteral("CREATOR")).toString(), QStringLiteral("KL")); // the session's
    EXPECT_EQ(value(stored, 0, QStringLiteral("COMPANY")).toString(), QStringLiteral("OWJnez49"));
    EXPECT_EQ(value(stored, 0, QStringLiteral("qryBody")).length(), 2);
    // No body row kept the placeholder, so TH001 of every body row was rewritten to the drawn
    // number along with the master.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 LIKE '~%'")), 0);

    // Without numbering the client's number stays.
    server->call(QStringLiteral("SetIsSeq"), false);
    // With SetIsSeq off the number sent is stored as given; this candidate carries no body rows.
    ASSERT_TRUE(apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, {newCandidate(shape, QStringLiteral("M0000000001"), 0)}))
                        .errors.isEmpty());
    EXPECT_EQ(server->call(QStringLiteral("WhatIs"), "SEQNO").toString(), QStringLiteral("M0000000001"));
}

// A rule whose numbers are wider than the key column would have them cut to
// numbers that repeat: the save is refused instead, and nothing is stored.
TEST_P(ApplyTest, NumbersWiderThanTheirColumnAreRefused)
{
    // Makes the CND rule's numbers wider by writing MQ006 straight into the company's $$CMSMQ
    // table, with resolve filling in the table name for company OWJnez49.
    QSqlQuery q(m_storage->connection());
    ASSERT_TRUE(q.exec(m_storage->resolve(
        QStringLiteral("UPDATE $$CMSMQ SET MQ006 = 12 WHERE MQ001 = 'CND'"), QStringLiteral("OWJnez49"))));
    {
        QSqlDatabase db = m_storage->connection();
        // The refusal is first shown on Numbering itself, as a StorageError thrown before any save
        // is tried; this transaction is never committed.
        WriteTransaction transaction(*m_storage, db);
        EXPECT_THROW(Numbering(*m_storage, db, QStringLiteral("OWJnez49"))
                         .next(QStringLiteral("CNDTA"), QStringLiteral("TA001"), QStringLiteral("CND"),
                             QStringLiteral("20261205"), true),
            StorageError);
    }
    // Taken before the save, so the check after it proves the refused insert left no master row
    // behind.
    const int before = count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA"));
    auto server = connect();
    const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    server->call(QStringLiteral("SetIsSeq"), true);
    const ApplyResult result = apply(
        *server, QStringLiteral("pvdMain"), deltaOf(shape, { newCandidate(shape, QStringLiteral("~~~~~~~~~~~"), 1) }));
    // One error for the one document sent, and the count below shows nothing of it was stored.
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_FALSE(result.errors.first().message.isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")), before);
    // At the column's width the rule numbers again.
    ASSERT_TRUE(q.exec(m_storage->resolve(
        QStringLiteral("UPDATE $$CMSMQ SET MQ006 = 11 WHERE MQ001 = 'CND'"), QStringLiteral("OWJnez49"))));
    // Back at 11 the same placeholder insert succeeds, so the refusal above came from the width
    // alone.
    EXPECT_TRUE(apply(
        *server, QStringLiteral("pvdMain"), deltaOf(shape, { newCandidate(shape, QStringLiteral("~~~~~~~~~~~"), 1) }))
                    .errors.isEmpty());
}

// A number the client was given for a new document (QueryMaxSeq) is the one
// stored, not the next after it; a number some row uses is replaced.
TEST_P(ApplyTest, InsertKeepsTheNumberHandedOutForIt)
{
    // Draws a number the way a client would be handed one and commits it, so the rule's counter
    // has already moved past this number when the save arrives.
    QString handed;
    {
        QSqlDatabase db = m_storage->connection();
        WriteTransaction transaction(*m_storage, db);
        handed = Numbering(*m_storage, db, QStringLiteral("OWJnez49")).next(QStringLiteral("CNDTA"), QStringLiteral("TA001"),
                                                                           QStringLiteral("CND"), QStringLiteral("20261205"), true);
        transaction.commit();
    }
    auto server = connect();
    const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    server->call(QStringLiteral("SetIsSeq"), true);
    // The insert names the handed number with one body row, and the server keeps it instead of
    // drawing the next one.
    ASSERT_TRUE(apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, {newCandidate(shape, handed, 1)})).errors.isEmpty());
    EXPECT_EQ(server->call(QStringLiteral("WhatIs"), "SEQNO").toString(), handed);
    // The single body row was stored under that same number.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = '%1'").arg(handed)), 1);
    // The same number again (another session kept it first): a new one.
    ASSERT_TRUE(apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, {newCandidate(shape, handed, 0)})).errors.isEmpty());
    const QString next = server->call(QStringLiteral("WhatIs"), "SEQNO").toString();
    // The replacement keeps the first six characters and adds one to the rest: after 20261200001,
    // mid(6) reads 00001 as 1, so the next must end in 2.
    EXPECT_EQ(next.left(6), handed.left(6));
    EXPECT_EQ(next.mid(6).toInt(), handed.mid(6).toInt() + 1);
}

TEST_P(ApplyTest, MasterAndBodyChangesAreStoredTogether)
{
    auto server = connect();
    // Picks the lowest candidate with at least two body rows, since one body row is changed and
    // another deleted below.
    const QString number = scalar(QStringLiteral("SELECT TH001 FROM $$CNDTH GROUP BY TH001 HAVING COUNT(*) >= 2 ORDER BY TH001")).toString();
    const DataPacket before = candidate(*server, number);
    // The column of the master row that holds its body rows; its children describe each body row's
    // fields.
    const int nestedIndex = Packets::indexOf(before.fields, QStringLiteral("qryBody"));
    const FieldDefs &children = before.fields.at(nestedIndex).children;
    const VariantList bodyRows = value(before, 0, QStringLiteral("qryBody")).toList();

    // The master change carries FLAG 2, while the body change below carries no FLAG of its own.
    DeltaRow master = modifyRow(before, 0, {{QStringLiteral("TA003"), QStringLiteral("改名")}, {QStringLiteral("FLAG"), 2}});
    DeltaRow changed;
    changed.kind = DeltaKind::Modify;
    // A body modify carries the row as read in oldValues and only the changed field in newValues,
    // laid out by rowOf after the children's shape.
    changed.oldValues = bodyRows.at(0).toList();
    changed.newValues = rowOf(children, {{QStringLiteral("TH013"), QStringLiteral("复试通过")}});
    DeltaRow removed;
    removed.kind = DeltaKind::Delete;
    removed.oldValues = bodyRows.at(1).toList();
    DeltaRow added;
    added.kind = DeltaKind::Insert;
    // A new body row must carry the master's number in TH001; the check on the last row below
    // expects TH002 0099 to come back in that place.
    added.newValues = rowOf(children, {{QStringLiteral("TH001"), number}, {QStringLiteral("TH002"), "0099"}});
    // All three body changes travel nested under the master row, so one apply stores master and
    // body together.
    master.nested.append(NestedDelta{QStringLiteral("qryBody"), {changed, removed, added}});

    const ApplyResult result = apply(*server, QStringLiteral("pvdMain"), deltaOf(before, {master}));
    ASSERT_TRUE(result.errors.isEmpty()) << result.errors.value(0).message.toStdString();
    const DataPacket after = candidate(*server, number);
    EXPECT_EQ(value(after, 0, QStringLiteral("TA003")).toString(), QStringLiteral("改名"));
    EXPECT_EQ(value(after, 0, QStringLiteral("FLAG")).toDouble(), 2.0);
    EXPECT_EQ(value(after, 0, QStringLiteral("MODIFIER")).toString(), QStringLiteral("KL"));
    const VariantList rows = value(after, 0, QStringLiteral("qryBody")).toList();
    // One modified, one removed and one added leave the body with its original row count.
    ASSERT_EQ(rows.size(), bodyRows.size());
    const int th013 = Packets::indexOf(children, QStringLiteral("TH013"));
    const int flag = Packets::indexOf(children, QStringLiteral("FLAG"));
    EXPECT_EQ(rows.at(0).at(th013).toString(), QStringLiteral("复试通过"));
    EXPECT_EQ(rows.at(0).at(flag).toDouble(), 2.0); // the version moves even when the client did not stamp
    EXPECT_EQ(rows.constLast().at(Packets::indexOf(children, QStringLiteral("TH002"))).toString(), QStringLiteral("0099"));

    DeltaRow gone;
    gone.kind = DeltaKind::Delete;
    gone.oldValues = after.rows.at(0);
    // The body column is emptied so the delete lists no nested rows; the checks after it show the
    // body rows go with the master anyway.
    gone.oldValues[nestedIndex] = Variant();
    ASSERT_TRUE(apply(*server, QStringLiteral("pvdMain"), deltaOf(after, {gone})).errors.isEmpty());
    // Neither the master nor any of its body rows is left under the number.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = '%1'").arg(number)), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = '%1'").arg(number)), 0);
}

// A new row's empty texts arrive as nulls, as a client's new record holds
// them; they are stored as the schema's '' so that a test for '' finds them.
TEST_P(ApplyTest, EmptyTextsAreStoredAsEmptyTextsNotNull)
{
    auto server = connect();
    const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    // Numbering is not switched on in this session, so the checks find the row under the number
    // sent.
    DeltaRow row = newCandidate(shape, QStringLiteral("E0000000001"), 1);
    // Text columns sent as nulls; TA012 is among them but, as the message below says, keeps its
    // NULL.
    for (const char *name : { "TA004", "TA010", "TA013", "TA030", "TA012" })
        row.newValues[Packets::indexOf(shape.fields, QLatin1String(name))] = Variant::null();
    // An empty QString is the other form an empty text can arrive in, and it is stored as '' as
    // well.
    row.newValues[Packets::indexOf(shape.fields, QStringLiteral("TA005"))] = QString();
    NestedDelta &body = row.nested.first();
    const FieldDefs &children = shape.fields.at(Packets::indexOf(shape.fields, QStringLiteral("qryBody"))).children;
    // The same rule applies to a text column of a body row.
    body.rows.first().newValues[Packets::indexOf(children, QStringLiteral("TH006"))] = Variant::null();
    ASSERT_TRUE(apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, { row })).errors.isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = 'E0000000001' AND TA004 = '' AND "
                                   "TA005 = '' AND TA010 = '' AND TA013 = '' AND TA030 = ''")),
        1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = 'E0000000001' AND TA012 IS NULL")), 1)
        << "numbers keep their null";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = 'E0000000001' AND TH006 = ''")), 1);

    // A text cleared by a change is '' too.
    const DataPacket stored = candidate(*server, QStringLiteral("E0000000001"));
    ASSERT_EQ(stored.rows.size(), 1);
    // Clearing TA003 with a null inside a modify takes the same path to ''.
    ASSERT_TRUE(apply(*server, QStringLiteral("pvdMain"),
        deltaOf(stored, { modifyRow(stored, 0, { { QStringLiteral("TA003"), Variant::null() } }) }))
                    .errors.isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = 'E0000000001' AND TA003 = ''")), 1);

    // A NULL stored by other means still reads as an empty text.
    QSqlQuery q(m_storage->connection());
    // Writes NULL past the server, to show that reading maps a stored NULL to an empty text as
    // well.
    ASSERT_TRUE(q.exec(m_storage->resolve(
        QStringLiteral("UPDATE $$CNDTA SET TA013 = NULL WHERE TA001 = 'E0000000001'"), QStringLiteral("OWJnez49"))));
    EXPECT_EQ(
        value(candidate(*server, QStringLiteral("E0000000001")), 0, QStringLiteral("TA013")).toString(), QString());
}

TEST_P(ApplyTest, ARefusedRowUndoesItsWholeDocumentAndTooManyErrorsUndoEverything)
{
    auto server = connect();
    const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    DeltaRow broken = newCandidate(shape, QStringLiteral("T0000000001"), 2);
    // Copying the first body row's values over the second gives two body rows with one key inside
    // the same document.
    broken.nested[0].rows[1].newValues = broken.nested[0].rows[0].newValues; // the same interview key twice
    const DeltaRow fine = newCandidate(shape, QStringLiteral("T0000000002"), 1);

    // With maxErrors 0 the first error abandons the whole save, so even the fine document, sent
    // first, is not committed.
    ApplyResult result = apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, {fine, broken}), 0);
    EXPECT_FALSE(result.committed);
    ASSERT_EQ(result.errors.size(), 1);
    // The path names delta row 1 (broken), nested list 0 (qryBody) and body row 1, the duplicate.
    EXPECT_EQ(result.errors.at(0).path, (QList<int>{1, 0, 1}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 LIKE 'T%'")), 0);

    // With maxErrors -1 errors are gathered and the save still commits; only broken's document is
    // undone, so fine is stored and broken left no body rows.
    result = apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, {fine, broken}), -1);
    EXPECT_TRUE(result.committed);
    EXPECT_EQ(result.errors.size(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 LIKE 'T%'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = 'T0000000001'")), 0);
}

TEST_P(ApplyTest, ARowChangedByAnotherUserComesBackAsAReconcileError)
{
    auto first = connect();
    auto second = connect();
    // Both sessions read the same first row, so each holds the same old values for it.
    const DataPacket mine = open(*first, QStringLiteral("pvdMain"), {}, {}, 1);
    const DataPacket theirs = open(*second, QStringLiteral("pvdMain"), {}, {}, 1);
    ASSERT_TRUE(apply(*first, QStringLiteral("pvdMain"),
                      deltaOf(mine, {modifyRow(mine, 0, {{QStringLiteral("TA031"), "first"}, {QStringLiteral("FLAG"), 2}})}))
                        .errors.isEmpty());

    // second sends the values it read, which no longer match after first's save, so its change is
    // refused.
    const ApplyResult result = apply(*second, QStringLiteral("pvdMain"),
                                     deltaOf(theirs, {modifyRow(theirs, 0, {{QStringLiteral("TA031"), "second"}, {QStringLiteral("FLAG"), 2}})}));
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_TRUE(result.errors.at(0).message.contains(QStringLiteral("读取后已被其他用户修改")))
        << result.errors.at(0).message.toStdString();
    // Path {0} points at the master row itself, not at any nested row.
    EXPECT_EQ(result.errors.at(0).path, QList<int> { 0 });

    DeltaRow remove;
    remove.kind = DeltaKind::Delete;
    remove.oldValues = theirs.rows.at(0);
    // A delete built from the same stale values is refused as well.
    EXPECT_EQ(apply(*second, QStringLiteral("pvdMain"), deltaOf(theirs, {remove}), -1).errors.size(), 1);
    const QString number = value(mine, 0, QStringLiteral("TA001")).toString();
    // first's value survives both refused writes.
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA031 FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toString(), QStringLiteral("first"));
}

TEST_P(ApplyTest, RightsOfTheSessionsUserAreEnforced)
{
    // A session for HR01, whose rights are checked against the creator of each row it touches.
    auto clerk = connect(QStringLiteral("HR01"));
    const DataPacket others = open(*clerk, QStringLiteral("pvdMain"), {}, {}, 1); // created by KL
    ApplyResult result = apply(*clerk, QStringLiteral("pvdMain"),
                               deltaOf(others, {modifyRow(others, 0, {{QStringLiteral("TA031"), "x"}})}), -1);
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_TRUE(result.errors.at(0).message.contains(QStringLiteral("没有修改资料")));

    DeltaRow remove;
    remove.kind = DeltaKind::Delete;
    remove.oldValues = others.rows.at(0);
    // Deleting another user's row is refused in the same way as changing it.
    EXPECT_EQ(apply(*clerk, QStringLiteral("pvdMain"), deltaOf(others, {remove}), -1).errors.size(), 1);

    // Adding is allowed, and so is changing the own record, deleting it is not.
    clerk->call(QStringLiteral("SetIsSeq"), true);
    // An empty number with numbering on: the server draws one, and WhatIs reports it for the
    // reread below.
    ASSERT_TRUE(apply(*clerk, QStringLiteral("pvdMain"), deltaOf(others, {newCandidate(others, QString(), 0)})).errors.isEmpty());
    const DataPacket own = candidate(*clerk, clerk->call(QStringLiteral("WhatIs"), "SEQNO").toString());
    ASSERT_EQ(own.rows.size(), 1);
    EXPECT_TRUE(apply(*clerk, QStringLiteral("pvdMain"),
                      deltaOf(own, {modifyRow(own, 0, {{QStringLiteral("TA031"), "mine"}, {QStringLiteral("FLAG"), 2}})}))
                        .errors.isEmpty());
    // The delete uses the row as reread after the change, so its old values are current and the
    // refusal can only come from the rights check.
    remove.oldValues = candidate(*clerk, value(own, 0, QStringLiteral("TA001")).toString()).rows.at(0);
    EXPECT_EQ(apply(*clerk, QStringLiteral("pvdMain"), deltaOf(own, {remove}), -1).errors.size(), 1);
    // The table size confirms the one insert went in and neither refused delete removed a row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")), 46);
}

TEST_P(ApplyTest, TwoSessionsSavingAtOnceNeverShareANumber)
{
    // One shape packet read before the threads start and shared by both of them.
    const DataPacket shape = open(*connect(), QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    constexpr int perSession = 10;
    QStringList numbers[2];
    QString failures[2];
    // Each thread builds its own ServerDataModule on the shared storage and connects as KL;
    // anything a thread throws comes back in raised at its index.
    const QStringList raised = runTogether(2, [&](int t) {
        ServerDataModule server(m_storage);
        server.call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y"}));
        server.call(QStringLiteral("SetIsSeq"), true);
        for (int i = 0; i < perSession; ++i) {
            const ApplyResult r = apply(server, QStringLiteral("pvdMain"), deltaOf(shape, {newCandidate(shape, QString(), 1)}));
            // Save errors are gathered per thread and reported after both threads end.
            if (!r.errors.isEmpty())
                failures[t] += r.errors.at(0).message;
            numbers[t].append(server.call(QStringLiteral("WhatIs"), "SEQNO").toString());
        }
    });
    failures[0] += raised.at(0);
    failures[1] += raised.at(1);
    EXPECT_TRUE(failures[0].isEmpty()) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].isEmpty()) << failures[1].toStdString();
    const QStringList all = numbers[0] + numbers[1];
    // A set drops repeats, so a size of 20 means no two of the saves were given the same number.
    EXPECT_EQ(QSet<QString>(all.cbegin(), all.cend()).size(), 2 * perSession);
    // Every saved row starts with the prefix of the numbers seen above, and there are exactly as
    // many as saves made.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 LIKE '202612%'")), 2 * perSession);
}

// Workstations saving the same identity number at once: one is stored, the
// others are told the value exists, not that saving failed.
TEST_P(ApplyTest, SavesOfOneIdentityNumberAtOnceHearItExists)
{
    const DataPacket shape = open(*connect(), QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    constexpr int sessions = 8;
    QString messages[sessions];
    const QStringList raised = runTogether(sessions, [&](int t) {
        ServerDataModule server(m_storage);
        server.call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y"}));
        server.call(QStringLiteral("SetIsSeq"), true);
        DeltaRow row = newCandidate(shape, QString(), 0);
        // Every session sends the same TA008 value, so at most one insert can be stored.
        row.newValues[Packets::indexOf(shape.fields, QStringLiteral("TA008"))] = QStringLiteral("110101199001011237");
        const ApplyResult r = apply(server, QStringLiteral("pvdMain"), deltaOf(shape, {row}));
        // A stored save is recorded as "stored", so all answers can be compared as one sorted
        // list.
        messages[t] = r.errors.isEmpty() ? QStringLiteral("stored") : r.errors.at(0).message;
    });
    EXPECT_TRUE(raised.join(QString()).isEmpty()) << raised.join(QLatin1Char(' ')).toStdString();
    QStringList answers(messages, messages + sessions);
    // QString compares UTF-16 code units, so the Latin "stored" sorts before the messages in
    // Chinese and matches the order of expected.
    answers.sort();
    QStringList expected { QStringLiteral("stored") };
    expected += QStringList(sessions - 1, QStringLiteral("身份证号 的值已存在!"));
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA008 = '110101199001011237'")), 1);
}

// A change is checked as it is written: a refused one leaves the stored row
// as it was, whether one error undoes the whole save or only its document.
TEST_P(ApplyTest, ARefusedChangeLeavesTheStoredRowAsItWas)
{
    auto clerk = connect(QStringLiteral("HR01"));
    auto owner = connect();
    // Runs once with maxErrors 0 and once with -1; the second pass opens the rows afresh, and
    // since the first pass deleted its second row, that pass gets the next row in its place.
    for (const int maxErrors : {0, -1}) {
        const DataPacket rows = open(*clerk, QStringLiteral("pvdMain"), {}, {}, 2); // created by KL
        const QString first = value(rows, 0, QStringLiteral("TA001")).toString();
        const QString second = value(rows, 1, QStringLiteral("TA001")).toString();
        const ApplyResult refused = apply(*clerk, QStringLiteral("pvdMain"),
                                          deltaOf(rows, {modifyRow(rows, 0, {{QStringLiteral("TA031"), "x"}})}), maxErrors);
        ASSERT_EQ(refused.errors.size(), 1) << maxErrors;
        EXPECT_TRUE(refused.errors.at(0).message.contains(QStringLiteral("没有修改资料"))) << maxErrors;
        // The refused change did not reach the stored row in either mode.
        EXPECT_NE(scalar(QStringLiteral("SELECT TA031 FROM $$CNDTA WHERE TA001 = '%1'").arg(first)).toString(),
                  QStringLiteral("x"))
                << maxErrors;

        // A row deleted since it was read is reported as such, not as changed.
        const DataPacket mine = open(*owner, QStringLiteral("pvdMain"), QStringLiteral("TA001 = '%1'").arg(second));
        DeltaRow remove;
        remove.kind = DeltaKind::Delete;
        remove.oldValues = mine.rows.at(0);
        // owner deletes the second row, then saves a change built from the clerk's packet, which
        // still holds that row.
        ASSERT_TRUE(apply(*owner, QStringLiteral("pvdMain"), deltaOf(mine, {remove})).errors.isEmpty());
        const ApplyResult gone = apply(*owner, QStringLiteral("pvdMain"),
                                       deltaOf(rows, {modifyRow(rows, 1, {{QStringLiteral("TA031"), "y"}})}), maxErrors);
        ASSERT_EQ(gone.errors.size(), 1) << maxErrors;
        EXPECT_TRUE(gone.errors.at(0).message.contains(QStringLiteral("已被其他用户删除")))
            << gone.errors.at(0).message.toStdString();
    }
}

INSTANTIATE_DRIVER_TESTS(ApplyTest);

using SqliteWriterTest = ServerFixture;

// SQLite takes the whole database for a writer. A save that arrives while
// another one runs waits its turn inside the server, also for longer than
// SQLite's own busy time-out, instead of failing with "database is locked".
TEST_F(SqliteWriterTest, ASecondSaveWaitsItsTurnPastTheBusyTimeout)
{
    // Its own storage over a SQLite driver with a busy time-out of 50, which the first thread's
    // 400 ms hold outlasts.
    auto storage = std::make_shared<Storage>(std::make_unique<SqliteDriver>(folder(), 50));
    ServerDataModule reader(storage);
    reader.call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y"}));
    // Read before any writer runs; the second thread builds its change from this packet.
    const DataPacket packet = open(reader, QStringLiteral("pvdMain"), {}, {}, 1);
    QSemaphore firstIsWriting;
    ApplyResult second;
    const QStringList raised = runTogether(2, [&](int t) {
        // Thread 0 opens a write transaction and only then releases the semaphore, so thread 1
        // starts its save while the database is held, and waits the 400 ms out.
        if (t == 0) {
            WriteTransaction transaction(*storage, storage->connection());
            firstIsWriting.release();
            QThread::msleep(400);
            transaction.commit();
            return;
        }
        firstIsWriting.acquire();
        ServerDataModule server(storage);
        server.call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y"}));
        open(server, QStringLiteral("pvdMain"), {}, {}, 1);
        second = apply(server, QStringLiteral("pvdMain"),
                       deltaOf(packet, {modifyRow(packet, 0, {{QStringLiteral("TA003"), QStringLiteral("等了一会")}})}));
    });
    EXPECT_TRUE(raised.join(QString()).isEmpty()) << raised.join(QLatin1Char(' ')).toStdString();
    // The waiting save went through without errors and its value is the one stored.
    ASSERT_TRUE(second.errors.isEmpty()) << second.errors.value(0).message.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'")
                             .arg(value(packet, 0, QStringLiteral("TA001")).toString()))
                      .toString(),
              QStringLiteral("等了一会"));
}

} // namespace tessaro::server::test
