/*
 * Tests the table that maps GB and BIG5 double-byte codes to each other. It covers the index
 * formulas that turn a byte pair into a table position and back, and the reading and writing of
 * the Language file. It also covers conversion of text and bytes with a system fallback, the
 * dialog for a missing file, the BIG5 extension pairs and their registry switch, and narrowing of
 * nested Variants. The fixture writes the registry and client files; TearDown unloads the table
 * and turns the extension off, so a loaded table or extension setting does not leak into the next
 * test.
 */
#include "LocalisationFixture.h"

#include "core/CodePage.h"
#include "localisation/CharTable.h"
#include "localisation/WideText.h"
#include "support/ScriptedDialogs.h"

#include <QDate>

using tessaro::Variant;
namespace tcp = tessaro::CodePage;

namespace {

// Each int is cut to a char, so values above 0x7F become the raw byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

class CharTableTest : public LocalisationFixture
{
protected:
    void TearDown() override
    {
        // Unloading before the fixture's own teardown means the next test loads its table from its
        // own files.
        CharTable::Unload();
        tcp::setBig5Extension(false);
        LocalisationFixture::TearDown();
    }
    // A small table: BIG5 A4 40 (index 471) gives GB D2 BB; GB D5 E2 (index
    // 4953) gives BIG5 B3 6F, GB B0 A1 (index 1410) gives the blank entry 0000.
    void writeSmallTable()
    {
        QByteArray text = "[BIG5]\n";
        // 472 lines make index 471 the last one, and every other entry is 0000, so exactly one
        // real mapping exists in each direction.
        for (int i = 0; i < 472; ++i)
            text += i == 471 ? "BIG5A440=$D2BB\n" : "BIG5=$0000\n";
        text += "\n[GB]\n";
        for (int i = 0; i < 4954; ++i)
            text += i == 4953 ? "GBD5E2=$B36F\n" : "GB=$0000\n";
        // This is the folder that Folder() is later expected to report.
        writeFile(QStringLiteral("client/Language"), text);
    }
};

// -2 marks a formula not checked for that pair, and -1 marks a pair with no index. BIG5 rows hold
// 157 entries, so A4 40 is 3 rows in: 3 × 157 = 471. GB rows hold 94 entries, so D5 E2 is 52 × 94
// + 65 = 4953.
TEST_F(CharTableTest, IndexFormulas)
{
    const struct {
        const char *name;
        int first, second, gb, big5;
    } cases[] = {
            {"gbFirstRow", 0xA1, 0xA1, 0, 63},
            {"gbHanziStart", 0xB0, 0xA1, 1410, -2},
            {"gbkLowRows", 0x81, 0x40, 8178, -1},
            {"gbkHighRows", 0xAA, 0x40, 14290, -2},
            {"gbkA8Trail40", 0xA8, 0x40, 22535, -2},
            {"gbTrail7F", 0x81, 0x7F, 8241, -1},
            {"gbUserArea", 0xAA, 0xA1, -1, -2},
            {"big5First", 0xA1, 0x40, -2, 0},
            {"big5Hanzi", 0xA4, 0x40, -2, 471},
            {"gbZhe", 0xD5, 0xE2, 4953, -2},
            {"big5BadTrail", 0xA4, 0x80, -2, -1},
    };
    for (const auto &c : cases) {
        if (c.gb != -2)
            EXPECT_EQ(CharTable::GbIndex(uchar(c.first), uchar(c.second)), c.gb) << c.name;
        if (c.big5 != -2)
            EXPECT_EQ(CharTable::Big5Index(uchar(c.first), uchar(c.second)), c.big5) << c.name;
    }
    // Every index leads back to itself through its pair.
    for (int i = 0; i < CharTable::GbCount; ++i) {
        const QByteArray pair = CharTable::GbPairAt(i);
        // Indices 846 to 1409 are rows 9 to 14 past A1 at 94 each, matching the -1 of the
        // user-area case AA A1.
        if (i >= 846 && i < 1410) { // rows AA-AF hold no characters
            ASSERT_TRUE(pair.isEmpty()) << i;
            continue;
        }
        ASSERT_EQ(CharTable::GbIndex(uchar(pair.at(0)), uchar(pair.at(1))), i);
    }
    for (int i = 0; i < CharTable::Big5Count; ++i) {
        const QByteArray pair = CharTable::Big5PairAt(i);
        ASSERT_EQ(CharTable::Big5Index(uchar(pair.at(0)), uchar(pair.at(1))), i);
    }
}

TEST_F(CharTableTest, FileFormatBig5LinesFirst)
{
    const CharTable::Tables tables = CharTable::Parse("[GB]\r\nGB1=$B36F\r\n  \r\nBIG5X=$D2BB\r\n"
                                                      "BIG5Y=xA1a1\r\n[more]\r\nGB2=$0000\r\n");
    // Kept lines fill the BIG5 table first, whatever their own prefix says.
    EXPECT_EQ(tables.traditional, (QList<quint16>{0xB36F, 0xD2BB}));
    // Lower-case digits are not hexadecimal digits here.
    EXPECT_EQ(tables.simplified, (QList<quint16>{0, 0}));
    // Render then Parse must give back both lists, including the trailing 0 entry.
    const CharTable::Tables round = CharTable::Parse(CharTable::Render({{0xD2BB}, {0xB36F, 0}}));
    EXPECT_EQ(round.traditional, QList<quint16>{0xD2BB});
    EXPECT_EQ(round.simplified, (QList<quint16>{0xB36F, 0}));
}

// 这 converts through entry 4953 to B3 6F. BIG5 B3 6F sits at index 18 × 157 + 47 = 2873, past the
// 472-entry table, so it reaches the system conversion.
TEST_F(CharTableTest, ConvertsByTableWithSystemFallback)
{
    writeRegistry();
    writeSmallTable();
    EXPECT_EQ(ToTraditional(QStringLiteral("这a")), QStringLiteral("這a"));
    EXPECT_EQ(ToSimplified(QStringLiteral("一")), QStringLiteral("一"));
    EXPECT_TRUE(CharTable::IsLoaded());
    EXPECT_EQ(CharTable::Folder(), clientPath());
    // Entry 0000 and indices beyond the table: the system conversion.
    EXPECT_EQ(CharTable::ToTraditionalBytes(bytes({0xB0, 0xA1})), tcp::encode(QStringLiteral("啊"), tcp::Big5));
    EXPECT_EQ(CharTable::ToSimplifiedBytes(bytes({0xB3, 0x6F})), tcp::encode(QStringLiteral("這"), tcp::GBK));
    // Characters outside both code pages pass through.
    EXPECT_EQ(ToTraditional(QStringLiteral("😀")), QStringLiteral("😀"));
}

TEST_F(CharTableTest, Byte80RoundTrip)
{
    writeRegistry();
    writeSmallTable();
    // A lone 0x80 byte becomes A3 E1, which Big5Extension shows decoding to the euro sign, so €
    // survives both directions.
    EXPECT_EQ(CharTable::ToTraditionalBytes(bytes({'a', 0x80, 'b'})), bytes({'a', 0xA3, 0xE1, 'b'}));
    EXPECT_EQ(CharTable::ToSimplifiedBytes(bytes({'a', 0xA3, 0xE1, 'b'})), bytes({'a', 0x80, 'b'}));
    EXPECT_EQ(ToSimplified(ToTraditional(QStringLiteral("€"))), QStringLiteral("€"));
}

TEST_F(CharTableTest, MissingFileToldAtEveryCallAndRetried)
{
    writeRegistry();
    ScriptedDialogs dialogs;
    // Without the file the text comes back unchanged, and each call shows the dialog again instead
    // of remembering the failure.
    EXPECT_EQ(ToTraditional(QStringLiteral("这")), QStringLiteral("这"));
    EXPECT_EQ(ToTraditional(QStringLiteral("这")), QStringLiteral("这"));
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Can't find file Language !!"),
                                            QStringLiteral("Can't find file Language !!")}));
    writeSmallTable();
    EXPECT_EQ(ToTraditional(QStringLiteral("这")), QStringLiteral("這"));
    // Once the file exists the next call loads it, and no further dialog appears.
    EXPECT_EQ(dialogs.texts().size(), 2);
}

TEST_F(CharTableTest, Big5Extension)
{
    // When on, the pairs 81 80 and A3 C0 map to U+A001 and U+C101 in both directions.
    tcp::setBig5Extension(true);
    EXPECT_EQ(tcp::decode(bytes({0x81, 0x80}), tcp::Big5), QString(QChar(0xA001)));
    EXPECT_EQ(tcp::encode(QString(QChar(0xA001)), tcp::Big5), bytes({0x81, 0x80}));
    EXPECT_EQ(tcp::decode(bytes({0xA3, 0xC0}), tcp::Big5), QString(QChar(0xC101)));
    EXPECT_EQ(tcp::encode(QString(QChar(0xC101)), tcp::Big5), bytes({0xA3, 0xC0}));
    // A3 E1 is the system's own (the euro sign).
    EXPECT_EQ(tcp::decode(bytes({0xA3, 0xE1}), tcp::Big5), QStringLiteral("€"));
    // The pairs move the following bytes on.
    EXPECT_EQ(tcp::decode(bytes({'x', 0x81, 0x80, 'y'}), tcp::Big5), QString(QLatin1Char('x')) + QChar(0xA001) + QLatin1Char('y'));
    tcp::setBig5Extension(false);
    EXPECT_FALSE(tcp::decode(bytes({0x81, 0x80}), tcp::Big5).contains(QChar(0xA001)));
    // When off, the character has no BIG5 code and encodes as "?".
    EXPECT_EQ(tcp::encode(QString(QChar(0xA001)), tcp::Big5), QByteArray("?"));
}

TEST_F(CharTableTest, ExtensionFollowsRegistryOnBig5System)
{
    tcp::setSystem(tcp::Big5);
    writeRegistry();
    // The registry value counts only on a Big5 system; on GBK the result is false whatever it
    // holds.
    EXPECT_TRUE(InstallBig5Extension()); // no value counts as on
    writeRegistry("UseKBIG5=0\n");
    EXPECT_FALSE(InstallBig5Extension());
    tcp::setSystem(tcp::GBK);
    writeRegistry();
    EXPECT_FALSE(InstallBig5Extension());
}

TEST_F(CharTableTest, WideText)
{
    const Variant value = Variant::fromList({Variant(QStringLiteral("这€😀")), Variant(7),
                                             Variant::fromList({Variant(QStringLiteral("語"))})});
    // Widening leaves the value unchanged.
    EXPECT_EQ(ToWideText(value, 936), value);
    const Variant narrow = FromWideText(value, 936);
    // Narrowing through 936 keeps 这 and € and turns the emoji into "?"; numbers and nested lists
    // keep their shape.
    EXPECT_EQ(narrow.at(0), Variant(QStringLiteral("这€?")));
    EXPECT_EQ(narrow.at(1), Variant(7));
    EXPECT_EQ(narrow.at(2).at(0), Variant(QStringLiteral("語")));
    EXPECT_TRUE(FromWideText(Variant::null(), 936).isNull());
}

} // namespace
