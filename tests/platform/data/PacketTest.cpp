/*
 * Checks the Variant shape of data packets, deltas and apply results, and the in-memory provider
 * behind a remote data module. Packets::encode turns each structure into a Variant and the decode
 * functions turn it back, so the round-trip tests compare fields, rows and flags after both steps.
 * Malformed Variants must raise Exception. The provider tests page rows through late-bound calls
 * on the module by provider name. They also apply a delta against a provider whose rows are
 * guarded by a version field.
 */
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/MemoryProvider.h"
#include "data/RemoteDataModule.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// The master has key TA001, a float FLAG and a nested dataset field qryBody whose children are the
// keys TH001 and TH002.
FieldDefs masterDefs()
{
    FieldDef body{QStringLiteral("qryBody"), FieldType::DataSet, 0, 0, {}, {}};
    body.children = {{QStringLiteral("TH001"), FieldType::String, 11, FieldDef::Key, {}, {}},
                     {QStringLiteral("TH002"), FieldType::String, 4, FieldDef::Key, {}, {}}};
    return {{QStringLiteral("TA001"), FieldType::String, 11, FieldDef::Key, QStringLiteral("编号"), {}},
            {QStringLiteral("FLAG"), FieldType::Float, 0, 0, {}, {}},
            body};
}

// Builds a row that fits masterDefs. Each detail row holds the master key followed by one body
// key, so ("A", 1, {"0001"}) gives {"A", 1, [["A", "0001"]]}.
Row masterRow(const QString &key, int flag, const QList<QString> &bodyKeys)
{
    VariantList body;
    for (const QString &b : bodyKeys)
        body.append(Variant::fromList({key, b}));
    return {key, flag, Variant::fromList(body)};
}

} // namespace

TEST(PacketTest, PacketSurvivesTheVariantShape)
{
    DataPacket p;
    p.fields = masterDefs();
    p.rows = {masterRow(QStringLiteral("A"), 1, {QStringLiteral("0001"), QStringLiteral("0002")})};
    p.eof = false;
    const DataPacket back = Packets::decodePacket(Packets::encode(p));
    EXPECT_EQ(back.fields, p.fields);
    EXPECT_EQ(back.rows, p.rows);
    EXPECT_FALSE(back.eof);
}

TEST(PacketTest, DeltaAndResultSurviveTheVariantShape)
{
    Delta d;
    d.fields = masterDefs();
    DeltaRow detail{DeltaKind::Insert, {}, {QStringLiteral("A"), QStringLiteral("0003")}, {}};
    // New values hold an empty Variant for each unchanged column. After decoding, only FLAG, moved
    // from 1 to 2, counts as changed.
    DeltaRow master{DeltaKind::Modify, masterRow(QStringLiteral("A"), 1, {}), {Variant(), 2, Variant()}, {}};
    // The qryBody old value is emptied, and the detail insert travels as a nested delta named
    // after that field.
    master.oldValues[2] = Variant();
    master.nested = {NestedDelta{QStringLiteral("qryBody"), {detail}}};
    d.rows = {master};
    const Delta back = Packets::decodeDelta(Packets::encode(d));
    ASSERT_EQ(back.rows.size(), 1);
    EXPECT_EQ(back.rows[0].kind, DeltaKind::Modify);
    EXPECT_TRUE(back.rows[0].isChanged(1));
    EXPECT_FALSE(back.rows[0].isChanged(0));
    EXPECT_EQ(back.rows[0].nested[0].rows[0].newValues, detail.newValues);

    // The committed flag, the error path and the error code must all come back unchanged.
    ApplyResult r{false, {UpdateError{{0, 0, 1}, QStringLiteral("changed"), QStringLiteral("ctx"), 7}}};
    const ApplyResult rb = Packets::decodeApplyResult(Packets::encode(r));
    EXPECT_FALSE(rb.committed);
    EXPECT_EQ(rb.errors[0].path, (QList<int>{0, 0, 1}));
    EXPECT_EQ(rb.errors[0].errorCode, 7);
}

TEST(PacketTest, MalformedPacketsRaiseReadableErrors)
{
    // A bare integer, a one-element array, and a packet of the right outer shape whose only field
    // definition does not decode.
    const QList<Variant> bad = {Variant(1), Variant::array(1),
                                Variant::fromList({Variant::fromList({Variant::fromList({"A", 99, 0, 0, "", Variant()})}),
                                                   Variant::array(0), true})};
    for (const Variant &v : bad)
        EXPECT_THROW(Packets::decodePacket(v), Exception) << v.debugString().toStdString();
}

TEST(PacketTest, RemoteDataModulePagesThroughAProviderByLateBoundCalls)
{
    auto server = std::make_shared<RemoteDataModule>();
    QList<Row> rows;
    for (int i = 0; i < 5; ++i)
        rows.append(masterRow(QString::number(i), 1, {}));
    auto provider = std::make_shared<MemoryProvider>(masterDefs(), rows);
    server->addProvider(QStringLiteral("pvdMain"), provider);

    // The call must not throw even though the provider name is in capitals.
    server->call(QStringLiteral("as_datarequest"), "PVDMAIN", Variant::fromList({"", ""}));
    // Each call asks for 2 rows. The first passes true and the next two pass false, and each later
    // call continues where the previous one stopped: five rows come as 2, 2 and 1, the second page
    // starts at key "2", and only the last page reports eof.
    DataPacket first = Packets::decodePacket(server->call(QLatin1String(AppServerMembers::GetRecords), "pvdMain", 2, true));
    DataPacket second = Packets::decodePacket(server->call(QLatin1String(AppServerMembers::GetRecords), "pvdMain", 2, false));
    DataPacket last = Packets::decodePacket(server->call(QLatin1String(AppServerMembers::GetRecords), "pvdMain", 2, false));
    EXPECT_EQ(first.rows.size(), 2);
    EXPECT_FALSE(first.eof);
    EXPECT_EQ(second.rows[0][0], Variant("2"));
    EXPECT_EQ(last.rows.size(), 1);
    EXPECT_TRUE(last.eof);
    // An unknown provider name raises EOleError.
    EXPECT_THROW(server->call(QLatin1String(AppServerMembers::GetRecords), "nope", 2, true), EOleError);
}

TEST(PacketTest, MemoryProviderRefusesARowWhoseVersionMovedAndRollsBack)
{
    MemoryProvider provider(masterDefs(), {masterRow(QStringLiteral("A"), 3, {}), masterRow(QStringLiteral("B"), 1, {})});
    // FLAG is the version field. A is stored with 3 while the delta's old row says 2, so that
    // modify is refused; B matches at 1.
    provider.setVersionField(QStringLiteral("FLAG"));
    Delta d;
    d.fields = masterDefs();
    d.rows = {DeltaRow{DeltaKind::Modify, masterRow(QStringLiteral("A"), 2, {}), {Variant(), 4, Variant()}, {}},
              DeltaRow{DeltaKind::Delete, masterRow(QStringLiteral("B"), 1, {}), {}, {}}};

    // With 0 as the second argument, the one refusal rolls the whole delta back, and B is not
    // deleted either.
    ApplyResult none = provider.applyUpdates(d, 0);
    EXPECT_FALSE(none.committed);
    EXPECT_EQ(provider.rows().size(), 2); // nothing stored

    // With -1, the good rows are stored and the refusal is reported with path {0}, the position of
    // the A row in the delta.
    ApplyResult some = provider.applyUpdates(d, -1);
    EXPECT_TRUE(some.committed);
    ASSERT_EQ(some.errors.size(), 1);
    EXPECT_EQ(some.errors[0].path, QList<int>{0});
    EXPECT_EQ(provider.rows().size(), 1); // B deleted, A untouched
    EXPECT_EQ(provider.rows()[0][1], Variant(3));
}
