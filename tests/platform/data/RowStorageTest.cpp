// Rows held by a client dataset come back exactly as they went in: every
// kind of value, its edge cases, and nested rows through edits and merges.
#include "DataFixtures.h"

#include "core/Automation.h"
#include "data/PackedRow.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace tessaro;

namespace {

// Same value and same kind, all the way down.
void expectSame(const Variant &want, const Variant &got, const QString &where)
{
    // Kinds are compared first, so 1 and 1.0, or empty and null, fail here before their values are
    // looked at.
    ASSERT_EQ(int(want.kind()), int(got.kind())) << where.toStdString() << ": " << want.debugString().toStdString()
                                                 << " came back as " << got.debugString().toStdString();
    // Arrays recurse element by element, and the index is appended to the location for the failure
    // message.
    if (want.isArray()) {
        const VariantList a = want.toList(), b = got.toList();
        ASSERT_EQ(a.size(), b.size()) << where.toStdString();
        for (int i = 0; i < a.size(); ++i)
            expectSame(a.at(i), b.at(i), where + QStringLiteral("[%1]").arg(i));
    } else if (want.kind() == Variant::Kind::Float && std::isnan(want.toDouble())) {
        // NaN never equals itself, so only NaN-ness is checked.
        EXPECT_TRUE(std::isnan(got.toDouble())) << where.toStdString();
    } else if (want.kind() == Variant::Kind::Float) {
        // The sign bit catches -0.0, which compares equal to 0.0.
        EXPECT_EQ(std::signbit(want.toDouble()), std::signbit(got.toDouble())) << where.toStdString();
        EXPECT_EQ(want.toDouble(), got.toDouble()) << where.toStdString();
    } else if (want.kind() == Variant::Kind::Date) {
        EXPECT_EQ(want.toDateTime(), got.toDateTime()) << where.toStdString();
        // Two QDateTime values can compare equal while differing in time spec, so the spec is
        // checked as well.
        EXPECT_EQ(want.toDateTime().timeSpec(), got.toDateTime().timeSpec()) << where.toStdString();
    } else {
        EXPECT_EQ(want, got) << where.toStdString() << ": " << got.debugString().toStdString();
    }
}

// An automation object whose members do nothing. It exists so that a row can hold an object
// reference.
class Thing : public AutomationObject
{
public:
    Variant invoke(const QString &, VariantList &) override { return {}; }
    Variant getProperty(const QString &) override { return {}; }
    void setProperty(const QString &, const Variant &) override { }
};

// ID is an integer, V is a memo column that takes each value under test whatever its kind, and
// qryBody nests SEQ and NOTE rows.
FieldDefs valueFields()
{
    FieldDef body { QStringLiteral("qryBody"), FieldType::DataSet, 0, 0, {}, {} };
    body.children = { { QStringLiteral("SEQ"), FieldType::Integer, 0, 0, {}, {} },
        { QStringLiteral("NOTE"), FieldType::String, 40, 0, {}, {} } };
    return { { QStringLiteral("ID"), FieldType::Integer, 0, 0, {}, {} },
        { QStringLiteral("V"), FieldType::Memo, 0, 0, {}, {} }, body };
}

// Builds a nested value with one [seq, note] list per pair; an empty list gives an empty body.
Variant bodyOf(std::initializer_list<std::pair<int, QString>> rows)
{
    VariantList out;
    for (const auto &[seq, note] : rows)
        out.append(Variant::fromList({ seq, note }));
    return Variant::fromList(out);
}

} // namespace

TEST(RowStorageTest, EveryKindOfValueComesBackAsItWent)
{
    const QString longLatin(300, QLatin1Char('x'));
    const QString longChinese = QString(5000, QChar(0x4E2D)) + QStringLiteral("end");
    const QDateTime local(QDate(2026, 3, 29), QTime(2, 30, 15, 123));
    const QDateTime utc(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // 127, 128 and -129 straddle the one-byte signed range. 9007199254740992 is 2^53, the edge of
    // exact integers in a double. The qint64 limits, signed zeros, infinity and NaN cover the
    // remaining numeric extremes.
    const QList<Variant> values {
        Variant(),
        Variant::null(),
        Variant(0),
        Variant(1),
        Variant(-1),
        Variant(127),
        Variant(128),
        Variant(-129),
        Variant(std::numeric_limits<qint64>::max()),
        Variant(std::numeric_limits<qint64>::min()),
        Variant(0.0),
        Variant(-0.0),
        Variant(1.0),
        Variant(-5000.0),
        Variant(0.5),
        Variant(9007199254740992.0),
        Variant(-9007199254740991.0),
        Variant(1e300),
        Variant(std::numeric_limits<double>::infinity()),
        Variant(std::numeric_limits<double>::quiet_NaN()),
        Variant(true),
        Variant(false),
        Variant(QString()),
        Variant(QStringLiteral("A")),
        Variant(QString(30, QLatin1Char('a'))),
        Variant(QString(31, QLatin1Char('a'))),
        Variant(longLatin),
        Variant(QStringLiteral("caf\u00e9 \u00ff")),
        Variant(QStringLiteral("王建国")),
        Variant(longChinese),
        Variant(local),
        Variant(utc),
        Variant(QDateTime()),
        Variant(QDateTime(QDate(2026, 1, 1), QTime(8, 0), QTimeZone(3600))),
        Variant::fromList({ 1, QStringLiteral("a"), Variant::null() }),
        Variant(AutomationRef(std::make_shared<Thing>())),
    };
    DataPacket packet;
    packet.fields = valueFields();
    // Each row carries its index as ID, the value in V, and a one-row body whose note names the
    // row.
    for (int i = 0; i < values.size(); ++i)
        packet.rows.append({ i, values.at(i), bodyOf({ { 1, QStringLiteral("n%1").arg(i) } }) });

    ClientDataSet ds;
    ds.setData(Packets::encode(packet));
    ASSERT_EQ(ds.recordCount(), values.size());
    // Through the field, row by row.
    ds.first();
    for (int i = 0; i < values.size(); ++i) {
        // Through the field an empty value reads as null, so the expectation maps empty to null.
        // The encoded data checked below keeps the two apart.
        const Variant want = values.at(i).isEmpty() ? Variant::null() : values.at(i);
        expectSame(want, ds.fieldByName(QStringLiteral("V")).value(), QStringLiteral("field of row %1").arg(i));
        ds.next();
    }
    // Through the whole data, nested rows included.
    const DataPacket back = Packets::decodePacket(ds.data());
    ASSERT_EQ(back.rows.size(), packet.rows.size());
    for (int i = 0; i < packet.rows.size(); ++i)
        for (int c = 0; c < packet.fields.size(); ++c)
            expectSame(packet.rows.at(i).at(c), back.rows.at(i).at(c),
                QStringLiteral("data of row %1 column %2").arg(i).arg(c));
}

TEST(RowStorageTest, NestedRowsSurviveEditsOfTheirMaster)
{
    struct Case {
        const char *name;
        bool logChanges;
        bool merge; // merge the change log after the post
    };
    // Three cases: changes logged and kept, logged and then merged, and not logged. Only the first
    // leaves one change in the log.
    const Case cases[] = { { "logged, kept in the log", true, false }, { "logged, then merged", true, true },
        { "not logged", false, false } };
    for (const Case &c : cases) {
        DataPacket packet;
        packet.fields = valueFields();
        packet.rows
            = { { 1, QStringLiteral("one"), bodyOf({ { 1, QStringLiteral("a") }, { 2, QStringLiteral("b") } }) },
                  { 2, QStringLiteral("two"), bodyOf({}) },
                  { 3, QStringLiteral("three"), bodyOf({ { 1, QStringLiteral("c") } }) } };
        ClientDataSet ds;
        ds.setData(Packets::encode(packet));
        ds.setLogChanges(c.logChanges);
        // The master changes before anything looked at its nested rows.
        ds.edit();
        ds.fieldByName(QStringLiteral("V")).setValue(QStringLiteral("uno"));
        ds.post();
        if (c.merge)
            ds.mergeChangeLog();
        const DataPacket back = Packets::decodePacket(ds.data());
        ASSERT_EQ(back.rows.size(), 3) << c.name;
        expectSame(Variant(QStringLiteral("uno")), back.rows.at(0).at(1), QString::fromLatin1(c.name));
        // Every master's nested rows must come back as they went in, including row 2's empty body,
        // although only row 0's V was edited.
        for (int i = 0; i < 3; ++i)
            expectSame(packet.rows.at(i).at(2), back.rows.at(i).at(2),
                QStringLiteral("%1, row %2").arg(QLatin1String(c.name)).arg(i));
        EXPECT_EQ(ds.changeCount(), c.logChanges && !c.merge ? 1 : 0) << c.name;
    }
}

TEST(RowStorageTest, OldValuesAreTheFetchedOnesUntilMerged)
{
    DataPacket packet;
    packet.fields = valueFields();
    packet.rows = { { 1, 10.5, bodyOf({}) } };
    ClientDataSet ds;
    ds.setData(Packets::encode(packet));
    Field &v = ds.fieldByName(QStringLiteral("V"));
    ds.edit();
    v.setValue(QStringLiteral("changed"));
    ds.post();
    // While the row is modified, oldValue is still the fetched 10.5, and revertRecord puts that
    // value back.
    expectSame(Variant(10.5), v.oldValue(), QStringLiteral("old value while modified"));
    expectSame(Variant(QStringLiteral("changed")), v.value(), QStringLiteral("value while modified"));
    ds.revertRecord();
    expectSame(Variant(10.5), v.value(), QStringLiteral("value after revert"));
    ds.edit();
    v.setValue(QStringLiteral("seven"));
    ds.post();
    // Merging makes the current values the new old values and empties the change log.
    ds.mergeChangeLog();
    expectSame(Variant(QStringLiteral("seven")), v.oldValue(), QStringLiteral("old value after merge"));
    EXPECT_EQ(ds.changeCount(), 0);
}

// The readers that skip Variants answer what the field answers, and only
// for the kinds they read.
TEST(RowStorageTest, PackedReadersAnswerAsTheFieldsValues)
{
    // One value of each kind the packed readers deal with, including null, empty, signed zeros and
    // non-ASCII text.
    const QList<Variant> values { Variant(), Variant::null(), Variant(0), Variant(-129),
        Variant(std::numeric_limits<qint64>::min()), Variant(0.0), Variant(-0.0), Variant(-5000.0), Variant(0.5),
        Variant(1e300), Variant(true), Variant(QString()), Variant(QStringLiteral("plain ascii")),
        Variant(QString(31, QLatin1Char('a'))), Variant(QStringLiteral("caf\u00e9 \u00ff")),
        Variant(QStringLiteral("王建国")), Variant(QDateTime(QDate(2026, 3, 29), QTime(2, 30))) };
    DataPacket packet;
    packet.fields = valueFields();
    for (int i = 0; i < values.size(); ++i)
        packet.rows.append({ i, values.at(i), bodyOf({}) });
    ClientDataSet ds;
    ds.setData(Packets::encode(packet));
    const Field &v = ds.fieldByName(QStringLiteral("V"));
    std::vector<const quint8 *> cells;
    QByteArray text;
    ds.first();
    for (int i = 0; i < values.size(); ++i, ds.next()) {
        const Variant want = v.value();
        const auto kind = want.kind();
        const std::string where = "row " + std::to_string(i) + ": " + want.debugString().toStdString();
        // packedRow exposes the row's fetched bytes. Asking cells for storageIndex()+1 cells is
        // enough to reach V's cell.
        const quint8 *row = ds.packedRow();
        ASSERT_NE(row, nullptr) << where;
        PackedRow::cells(row, v.storageIndex() + 1, cells);
        const quint8 *cell = cells.at(size_t(v.storageIndex()));

        // Each reader returns whether it can answer for the cell. A null cell answers all three
        // with what the field gives for null; otherwise utf8 answers only text, wholeNumber only
        // integers and number any numeric kind.
        const bool isText = want.isNull() || kind == Variant::Kind::Text;
        ASSERT_EQ(PackedRow::utf8(cell, text), isText) << where;
        if (isText)
            EXPECT_EQ(text, v.displayText().toUtf8()) << where;
        // The output starts at 1, so a reader that answers must overwrite it to match the field.
        qint64 whole = 1;
        ASSERT_EQ(PackedRow::wholeNumber(cell, whole), want.isNull() || kind == Variant::Kind::Integer) << where;
        if (want.isNull() || kind == Variant::Kind::Integer)
            EXPECT_EQ(whole, v.asInteger()) << where;
        double number = 1;
        const bool isNumber = want.isNull() || want.isNumeric();
        ASSERT_EQ(PackedRow::number(cell, number), isNumber) << where;
        if (isNumber) {
            EXPECT_EQ(number, v.asFloat()) << where;
            // -0.0 equals 0.0, so the sign is compared separately.
            EXPECT_EQ(std::signbit(number), std::signbit(v.asFloat())) << where;
        }
    }

    // A row whose values are not its fetched bytes has none to read.
    ds.first();
    ds.edit();
    EXPECT_EQ(ds.packedRow(), nullptr) << "while edited";
    ds.fieldByName(QStringLiteral("V")).setValue(QStringLiteral("changed"));
    ds.post();
    EXPECT_EQ(ds.packedRow(), nullptr) << "changed since its fetch";
    ds.next();
    EXPECT_NE(ds.packedRow(), nullptr) << "the next row is as fetched";
    ds.append();
    // An appended row has no fetched bytes, either while inserting or after its post.
    EXPECT_EQ(ds.packedRow(), nullptr) << "while inserted";
    ds.fieldByName(QStringLiteral("ID")).setValue(99);
    ds.post();
    EXPECT_EQ(ds.packedRow(), nullptr) << "inserted";
}
