/*
 * Checks CodePage's byte measures and conversions. byteLength counts the bytes a text takes in a
 * code page, and truncateToBytes cuts to a byte limit without splitting a two-byte character.
 * encode and decode round-trip in GBK and Big5, and the system code page can be overridden.
 */
#include "core/CodePage.h"

#include <gtest/gtest.h>

using namespace tessaro;

struct ByteCase {
    const char *name;
    QString text;
    int codePage;
    int bytes;
};

TEST(CodePage, ByteLengthCountsDoubleByteCharacters)
{
    // A simplified character still counts two bytes in Big5, while in Latin each Chinese character
    // counts one.
    const ByteCase cases[] = {
            {"asciiGbk", QStringLiteral("TA001"), CodePage::GBK, 5},
            {"chineseGbk", QStringLiteral("张三"), CodePage::GBK, 4},
            {"mixedGbk", QStringLiteral("A张"), CodePage::GBK, 3},
            {"traditionalBig5", QStringLiteral("張三"), CodePage::Big5, 4},
            {"simplifiedOnlyInBig5", QStringLiteral("张"), CodePage::Big5, 2},
            {"emptyText", QString(), CodePage::GBK, 0},
            {"chineseIn437", QStringLiteral("张三"), CodePage::Latin, 2},
    };
    for (const ByteCase &c : cases)
        EXPECT_EQ(CodePage::byteLength(c.text, c.codePage), c.bytes) << c.name;
}

TEST(CodePage, TruncateNeverSplitsADoubleByteCharacter)
{
    // At 2 bytes, "A" takes one and 张 would need two more, so only "A" fits; at 3 bytes both fit.
    EXPECT_EQ(CodePage::truncateToBytes(QStringLiteral("A张三"), 2, CodePage::GBK), QStringLiteral("A"));
    EXPECT_EQ(CodePage::truncateToBytes(QStringLiteral("A张三"), 3, CodePage::GBK), QStringLiteral("A张"));
    EXPECT_EQ(CodePage::truncateToBytes(QStringLiteral("ABC"), 10, CodePage::GBK), QStringLiteral("ABC"));
    // A limit below one character's width gives empty text.
    EXPECT_EQ(CodePage::truncateToBytes(QStringLiteral("张"), 1, CodePage::GBK), QString());
}

TEST(CodePage, EncodeAndDecodeRoundTrip)
{
    const QString text = QStringLiteral("录入人才库 ABC");
    EXPECT_EQ(CodePage::decode(CodePage::encode(text, CodePage::GBK), CodePage::GBK), text);
    const QString traditional = QStringLiteral("錄入人才庫");
    EXPECT_EQ(CodePage::decode(CodePage::encode(traditional, CodePage::Big5), CodePage::Big5), traditional);
    EXPECT_EQ(CodePage::encode(QStringLiteral("张"), CodePage::GBK), QByteArray("\xD5\xC5"));
}

TEST(CodePage, SystemCodePageCanBeForced)
{
    CodePage::setSystem(CodePage::Big5);
    EXPECT_EQ(CodePage::system(), CodePage::Big5);
    // Set back to 0 after the check so the forced Big5 value does not carry into later tests.
    CodePage::setSystem(0);
}
