/*
 * Tests the CBOR encoding of Variants and the length-prefixed frames that carry them.
 * encodeVariant and decodeVariant convert between Variants and QCborValue trees. The message tests
 * compare that tree route with frames written and read straight from Variants through encodeFrame
 * on a Message, decodeAnswer and resultOf; both routes must give the same bytes and results, and
 * the straight route hands what it cannot read to the tree. Malformed values and frames, and
 * oversize lengths, must raise ProtocolError, and a FrameReader that meets one stays broken.
 */
#include "core/Automation.h"
#include "transport/Frame.h"
#include "transport/Protocol.h"
#include "transport/VariantCbor.h"

#include <QCborArray>
#include <QTimeZone>
#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>

using namespace tessaro;
using namespace tessaro::transport;

namespace {

// Goes all the way to bytes and back, not only to a QCborValue tree, so the byte encoding is part
// of every check.
Variant roundTrip(const Variant &v)
{
    const QByteArray bytes = encodeVariant(v, nullptr).toCbor();
    return decodeVariant(QCborValue::fromCbor(bytes), nullptr);
}

Variant grid()
{
    // A 2 by 3 grid where cell (i, j) holds i*10+j, giving [[0,1,2],[10,11,null]] once the last
    // cell is made null.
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
    // -9007199254740993 is one past 2^53 in magnitude, so a double would lose its last digit; it
    // must come back as an exact integer.
    const QList<KindCase> cases = {
        { "empty", Variant() },
        { "null", Variant::null() },
        { "integer", Variant(qint64(-9'007'199'254'740'993)) },
        { "float", Variant(1.0) },
        { "floatFraction", Variant(-2.5e-300) },
        { "true", Variant(true) },
        { "false", Variant(false) },
        { "text", Variant(QStringLiteral("录入人才库基本信息")) },
        { "emptyText", Variant(QString()) },
        { "localDate", Variant(QDateTime(QDate(2026, 3, 1), QTime(13, 45, 7, 123))) },
        { "utcDate", Variant(QDateTime(QDate(1999, 12, 31), QTime(23, 59), Qt::UTC)) },
        { "invalidDate", Variant(QDateTime()) },
        { "emptyArray", Variant::array(0) },
        { "array", Variant::fromList({ 1, QStringLiteral("a"), Variant(), Variant::null(), 2.0 }) },
        { "nested", Variant::fromList({ Variant::fromList({ Variant::fromList({ 1 }) }), grid() }) },
        { "grid", grid() },
        { "emptyGrid", Variant::array2(0, 4) },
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
    // A local time must come back as local wall time, 8:00 with LocalTime, not as the same instant
    // shifted to another spec.
    const Variant local = roundTrip(Variant(QDateTime(QDate(2026, 3, 1), QTime(8, 0))));
    EXPECT_EQ(local.toDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(local.toDateTime().time(), QTime(8, 0));
}

TEST(VariantCbor, ObjectsNeedAMapper)
{
    struct Nothing : DispatchObject {
    };
    // With no mapper, encoding an object reference throws Exception, and decoding an object tag
    // throws ProtocolError.
    EXPECT_THROW(encodeVariant(Variant(AutomationRef(std::make_shared<Nothing>())), nullptr), Exception);
    EXPECT_THROW(decodeVariant(QCborValue(QCborTag(cbor::TagObject), 1), nullptr), ProtocolError);
}

// What a hostile or broken peer may send instead of a value.
TEST(VariantCbor, MalformedValuesAreRefused)
{
    // Builds arrays nested cbor::MaxDepth + 5 deep, so the decoder's depth limit must stop it.
    QCborValue deep = QCborArray {};
    for (int i = 0; i < cbor::MaxDepth + 5; ++i)
        deep = QCborArray { deep };
    // Only this library's own tags are accepted, so QDateTime's standard date encoding is refused
    // along with byte strings and maps. gridHuge and gridOverflow give products of 2^80 and 2^64,
    // both of which wrap to 0 in 64-bit arithmetic and match the empty element list; the
    // dimensions themselves must therefore be bounded.
    const QList<std::pair<const char *, QCborValue>> cases = {
        { "byteString", QCborValue(QByteArray("x")) },
        { "map", QCborValue(QCborMap {}) },
        { "unknownTag", QCborValue(QCborTag(99999), 1) },
        { "standardDateTag", QCborValue(QDateTime::currentDateTimeUtc()) },
        { "badDate", QCborValue(QCborTag(cbor::TagDate), QStringLiteral("yesterday")) },
        { "dateNotText", QCborValue(QCborTag(cbor::TagDate), 5) },
        { "gridCountMismatch", QCborValue(QCborTag(cbor::TagArray2), QCborArray { 2, 2, QCborArray { 1, 2, 3 } }) },
        { "gridNegative", QCborValue(QCborTag(cbor::TagArray2), QCborArray { -1, -4, QCborArray { 1, 2, 3, 4 } }) },
        { "gridHuge", QCborValue(QCborTag(cbor::TagArray2), QCborArray { 1ll << 40, 1ll << 40, QCborArray {} }) },
        { "gridOverflow", QCborValue(QCborTag(cbor::TagArray2), QCborArray { 1ll << 32, 1ll << 32, QCborArray {} }) },
        { "gridShape", QCborValue(QCborTag(cbor::TagArray2), QCborArray { 1, 1 }) },
        { "tooDeep", deep },
    };
    for (const auto &[name, value] : cases)
        EXPECT_THROW(decodeVariant(value, nullptr), ProtocolError) << name;
}

// A message written straight from Variants is the same bytes as the tree
// of CBOR values, and reading it straight gives what the tree gives.
TEST(VariantCbor, StraightFramesMatchTheTree)
{
    // Besides the edges shared with the tree tests, this list has lone surrogates and embedded
    // NULs, which the straight writer must encode exactly as the tree does.
    QList<Variant> values = { Variant(), Variant::null(), Variant(qint64(-9'007'199'254'740'993)),
        Variant(std::numeric_limits<qint64>::min()), Variant(std::numeric_limits<qint64>::max()), Variant(1.0),
        Variant(-0.0), Variant(true), Variant(QStringLiteral("录入人才库基本信息")),
        Variant(QString(300, QLatin1Char('x'))), Variant(QStringLiteral("caf\u00e9 \U0001F600 end")),
        Variant(QString(QChar(0xD800)) + QStringLiteral("x")), Variant(QString(QChar(0xDC00))),
        Variant(QString(3, QChar(0))), Variant(QDateTime(QDate(2026, 3, 1), QTime(13, 45, 7, 123))),
        Variant(QDateTime()), Variant::array(0), grid(),
        Variant::fromList({ Variant::fromList({ 1, QStringLiteral("a"), Variant() }), grid() }) };
    for (const Variant &v : values) {
        // A Message holds the fixed CBOR map plus Variants appended without encoding, which
        // encodeFrame writes straight.
        Message message(QCborMap { { proto::Ok, true } });
        message.values.append({ proto::Result, v });
        const QByteArray straight = encodeFrame(message, nullptr);
        const QByteArray tree
            = encodeFrame(QCborMap { { proto::Ok, true }, { proto::Result, encodeVariant(v, nullptr) } });
        // The frames are compared as hex so that a mismatch prints readable bytes.
        EXPECT_EQ(straight.toHex(), tree.toHex()) << v.debugString().toStdString();
        // decodeAnswer reads only the body, so the FrameHeaderSize header bytes are cut off first.
        const Answer answer = decodeAnswer(straight.mid(FrameHeaderSize), nullptr);
        const Variant back = resultOf(answer, nullptr);
        // As the tree reads it (a broken surrogate pair comes back as Qt's conversion made it).
        const Variant viaTree
            = decodeVariant(FrameReader::parse(tree.mid(FrameHeaderSize)).value(proto::Result), nullptr);
        EXPECT_EQ(back.kind(), v.kind()) << v.debugString().toStdString();
        EXPECT_EQ(back.debugString(), viaTree.debugString());
        EXPECT_TRUE(answer.map.value(proto::Ok).toBool());
    }
}

// What the straight reader does not take on goes through the tree, with its
// refusals: a malformed result raises when it is read, a bad frame at once.
TEST(VariantCbor, StraightReadingFallsBackToTheTree)
{
    // Values the straight reader will not decode leave answer.result empty. resultOf then decodes
    // the tree and raises ProtocolError, so a bad result fails on reading rather than at
    // decodeAnswer.
    const QList<std::pair<const char *, QCborValue>> refused = {
        { "badDate", QCborValue(QCborTag(cbor::TagDate), QStringLiteral("yesterday")) },
        { "unknownTag", QCborValue(QCborTag(99999), 1) },
        { "map", QCborValue(QCborMap {}) },
        { "gridCountMismatch", QCborValue(QCborTag(cbor::TagArray2), QCborArray { 2, 2, QCborArray { 1, 2, 3 } }) },
    };
    for (const auto &[name, value] : refused) {
        const QByteArray body = QCborValue(QCborMap { { proto::Ok, true }, { proto::Result, value } }).toCbor();
        const Answer answer = decodeAnswer(body, nullptr);
        EXPECT_FALSE(answer.result.has_value()) << name;
        EXPECT_THROW(resultOf(answer, nullptr), ProtocolError) << name;
    }
    // Integers beyond 64 signed bits read as the tree reads them.
    for (const char *bytes :
        { "\xa1\x66result\x1b\xff\xff\xff\xff\xff\xff\xff\xff", "\xa1\x66result\x3b\xff\xff\xff\xff\xff\xff\xff\xff",
            "\xa1\x66result\x3b\x80\x00\x00\x00\x00\x00\x00\x00" }) {
        // The length is given explicitly because one body contains zero bytes, and a char pointer
        // alone would stop at the first of them.
        const QByteArray body(bytes, 17);
        const Variant viaTree = decodeVariant(FrameReader::parse(body).value(proto::Result), nullptr);
        const Variant straight = resultOf(decodeAnswer(body, nullptr), nullptr);
        EXPECT_EQ(straight.kind(), viaTree.kind());
        EXPECT_EQ(straight.debugString(), viaTree.debugString());
    }
    // A body that is not a map, with or without an extra byte, a map followed by a stray byte, and
    // a map cut one byte short are each refused at decodeAnswer itself.
    const QByteArray notAMap = QCborValue(QCborArray { 1 }).toCbor();
    EXPECT_THROW(decodeAnswer(notAMap, nullptr), ProtocolError);
    EXPECT_THROW(decodeAnswer(notAMap + QByteArray("\x01"), nullptr), ProtocolError);
    const QByteArray trailing = QCborValue(QCborMap { { proto::Result, 1 } }).toCbor() + QByteArray(1, '\x01');
    EXPECT_THROW(decodeAnswer(trailing, nullptr), ProtocolError);
    const QByteArray cut = QCborValue(QCborMap { { proto::Result, QCborArray { 1, 2, 3 } } }).toCbor().chopped(1);
    EXPECT_THROW(decodeAnswer(cut, nullptr), ProtocolError);
}

TEST(Frame, MessagesSurviveAnySplit)
{
    const QCborMap first { { proto::Op, proto::OpGet }, { proto::Name, QStringLiteral("Value") } };
    const QCborMap second { { proto::Ok, true } };
    // The two frames are fed one byte at a time, so every split point inside the headers and
    // bodies is crossed.
    const QByteArray bytes = encodeFrame(first) + encodeFrame(second);
    FrameReader reader;
    QList<QCborMap> seen;
    for (char byte : bytes) {
        reader.append(QByteArray(1, byte));
        // next() yields a message only once its whole frame has arrived, and it is called until
        // empty in case one append completes several frames.
        while (auto m = reader.next())
            seen.append(*m);
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(0), first);
    EXPECT_EQ(seen.at(1), second);
    // Nothing is left half read once both frames are out.
    EXPECT_FALSE(reader.inFrame());
}

TEST(Frame, BadFramesBreakTheReader)
{
    // Writes a four-byte big-endian length before the body, so each case can announce a length
    // that disagrees with its body.
    auto withHeader = [](const QByteArray &body, quint32 length) {
        QByteArray frame(4, Qt::Uninitialized);
        qToBigEndian(length, frame.data());
        return frame + body;
    };
    const QByteArray valid = QCborValue(QCborMap { { proto::Ok, true } }).toCbor();
    // The reader is built with 1000 as its limit, so the 2000 header is refused before any body
    // arrives. notAMap announces 1 byte, which is the whole CBOR encoding of 5.
    const QList<std::pair<const char *, QByteArray>> cases = {
        { "oversizedHeader", withHeader({}, 2000) },
        { "notCbor", withHeader("\xff\xff\xff", 3) },
        { "truncatedCbor", withHeader(valid.left(valid.size() - 1), quint32(valid.size() - 1)) },
        { "trailingBytes", withHeader(valid + "x", quint32(valid.size() + 1)) },
        { "notAMap", withHeader(QCborValue(5).toCbor(), 1) },
        { "emptyBody", withHeader({}, 0) },
    };
    for (const auto &[name, bytes] : cases) {
        FrameReader reader(1000);
        reader.append(bytes);
        EXPECT_THROW(reader.next(), ProtocolError) << name;
        // Broken for good: later bytes are not read as a fresh frame.
        reader.append(encodeFrame(QCborMap { { proto::Ok, true } }));
        EXPECT_THROW(reader.next(), ProtocolError) << name;
    }
    // encodeFrame refuses, under the same limit, a message whose encoding would exceed it.
    EXPECT_THROW(encodeFrame(QCborMap { { proto::Value, QString(2000, QLatin1Char('x')) } }, 1000), ProtocolError);
}
