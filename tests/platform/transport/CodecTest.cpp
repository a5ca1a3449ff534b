#include "core/Automation.h"
#include "transport/Frame.h"
#include "transport/Protocol.h"
#include "transport/VariantCbor.h"

#include <QCborArray>
#include <QTimeZone>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::transport;

namespace {

Variant roundTrip(const Variant &v)
{
    const QByteArray bytes = encodeVariant(v, nullptr).toCbor();
    return decodeVariant(QCborValue::fromCbor(bytes), nullptr);
}

Variant grid()
{
    Variant g = Variant::array2(2, 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            g.at(i, j) = Variant(i * 10 + j);
    g.at(1, 2) = Variant::null();
    return g;
}

struct KindCase {
    const char *name;
    Variant value;
};

} // namespace

// Every kind comes back as the same kind with the same value; empty and
// null stay apart, as do 1 and 1.0.
TEST(VariantCbor, EveryKindRoundTrips)
{
    const QList<KindCase> cases = {
            {"empty", Variant()},
            {"null", Variant::null()},
            {"integer", Variant(qint64(-9'007'199'254'740'993))},
            {"float", Variant(1.0)},
            {"floatFraction", Variant(-2.5e-300)},
            {"true", Variant(true)},
            {"false", Variant(false)},
            {"text", Variant(QStringLiteral("录入人才库基本信息"))},
            {"emptyText", Variant(QString())},
            {"localDate", Variant(QDateTime(QDate(2026, 3, 1), QTime(13, 45, 7, 123)))},
            {"utcDate", Variant(QDateTime(QDate(1999, 12, 31), QTime(23, 59), Qt::UTC))},
            {"invalidDate", Variant(QDateTime())},
            {"emptyArray", Variant::array(0)},
            {"array", Variant::fromList({1, QStringLiteral("a"), Variant(), Variant::null(), 2.0})},
            {"nested", Variant::fromList({Variant::fromList({Variant::fromList({1})}), grid()})},
            {"grid", grid()},
            {"emptyGrid", Variant::array2(0, 4)},
    };
    for (const KindCase &c : cases) {
        const Variant back = roundTrip(c.value);
        EXPECT_EQ(back.kind(), c.value.kind()) << c.name;
        EXPECT_EQ(back, c.value) << c.name;
        EXPECT_EQ(back.debugString(), c.value.debugString()) << c.name;
        if (c.value.isArray()) {
            EXPECT_EQ(back.dimCount(), c.value.dimCount()) << c.name;
            EXPECT_EQ(back.length(c.value.dimCount()), c.value.length(c.value.dimCount())) << c.name;
        }
    }
    const Variant local = roundTrip(Variant(QDateTime(QDate(2026, 3, 1), QTime(8, 0))));
    EXPECT_EQ(local.toDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(local.toDateTime().time(), QTime(8, 0));
}

TEST(VariantCbor, ObjectsNeedAMapper)
{
    struct Nothing : DispatchObject {};
    EXPECT_THROW(encodeVariant(Variant(AutomationRef(std::make_shared<Nothing>())), nullptr), Exception);
    EXPECT_THROW(decodeVariant(QCborValue(QCborTag(cbor::TagObject), 1), nullptr), ProtocolError);
}

// What a hostile or broken peer may send instead of a value.
TEST(VariantCbor, MalformedValuesAreRefused)
{
    QCborValue deep = QCborArray{};
    for (int i = 0; i < cbor::MaxDepth + 5; ++i)
        deep = QCborArray{deep};
    const QList<std::pair<const char *, QCborValue>> cases = {
            {"byteString", QCborValue(QByteArray("x"))},
            {"map", QCborValue(QCborMap{})},
            {"unknownTag", QCborValue(QCborTag(99999), 1)},
            {"standardDateTag", QCborValue(QDateTime::currentDateTimeUtc())},
            {"badDate", QCborValue(QCborTag(cbor::TagDate), QStringLiteral("yesterday"))},
            {"dateNotText", QCborValue(QCborTag(cbor::TagDate), 5)},
            {"gridCountMismatch", QCborValue(QCborTag(cbor::TagArray2), QCborArray{2, 2, QCborArray{1, 2, 3}})},
            {"gridNegative", QCborValue(QCborTag(cbor::TagArray2), QCborArray{-1, -4, QCborArray{1, 2, 3, 4}})},
            {"gridHuge", QCborValue(QCborTag(cbor::TagArray2), QCborArray{1ll << 40, 1ll << 40, QCborArray{}})},
            {"gridOverflow", QCborValue(QCborTag(cbor::TagArray2), QCborArray{1ll << 32, 1ll << 32, QCborArray{}})},
            {"gridShape", QCborValue(QCborTag(cbor::TagArray2), QCborArray{1, 1})},
            {"tooDeep", deep},
    };
    for (const auto &[name, value] : cases)
        EXPECT_THROW(decodeVariant(value, nullptr), ProtocolError) << name;
}

TEST(Frame, MessagesSurviveAnySplit)
{
    const QCborMap first{{proto::Op, proto::OpGet}, {proto::Name, QStringLiteral("Value")}};
    const QCborMap second{{proto::Ok, true}};
    const QByteArray bytes = encodeFrame(first) + encodeFrame(second);
    FrameReader reader;
    QList<QCborMap> seen;
    for (char byte : bytes) {
        reader.append(QByteArray(1, byte));
        while (auto m = reader.next())
            seen.append(*m);
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(0), first);
    EXPECT_EQ(seen.at(1), second);
    EXPECT_FALSE(reader.inFrame());
}

TEST(Frame, BadFramesBreakTheReader)
{
    auto withHeader = [](const QByteArray &body, quint32 length) {
        QByteArray frame(4, Qt::Uninitialized);
        qToBigEndian(length, frame.data());
        return frame + body;
    };
    const QByteArray valid = QCborValue(QCborMap{{proto::Ok, true}}).toCbor();
    const QList<std::pair<const char *, QByteArray>> cases = {
            {"oversizedHeader", withHeader({}, 2000)},
            {"notCbor", withHeader("\xff\xff\xff", 3)},
            {"truncatedCbor", withHeader(valid.left(valid.size() - 1), quint32(valid.size() - 1))},
            {"trailingBytes", withHeader(valid + "x", quint32(valid.size() + 1))},
            {"notAMap", withHeader(QCborValue(5).toCbor(), 1)},
            {"emptyBody", withHeader({}, 0)},
    };
    for (const auto &[name, bytes] : cases) {
        FrameReader reader(1000);
        reader.append(bytes);
        EXPECT_THROW(reader.next(), ProtocolError) << name;
        // Broken for good: later bytes are not read as a fresh frame.
        reader.append(encodeFrame(QCborMap{{proto::Ok, true}}));
        EXPECT_THROW(reader.next(), ProtocolError) << name;
    }
    EXPECT_THROW(encodeFrame(QCborMap{{proto::Value, QString(2000, QLatin1Char('x'))}}, 1000), ProtocolError);
}
