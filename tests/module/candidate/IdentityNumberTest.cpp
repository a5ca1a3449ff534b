/*
 * Checks the identity-number rules. CheckCharacter derives the check character from a 17-character
 * digit body, and gives a null character for any other length or for a non-digit. IsValid accepts
 * a 15-character value without further checks, or an 18-character one whose check character
 * matches in upper case and whose body holds a real date.
 */
#include "candidate/IdentityNumber.h"

#include <gtest/gtest.h>

TEST(IdentityNumber, CheckCharacterOfTheStandardExample)
{
    EXPECT_EQ(IdentityNumber::CheckCharacter(QStringLiteral("11010519491231002")), QLatin1Char('X'));
    EXPECT_EQ(IdentityNumber::CheckCharacter(QStringLiteral("44052418800101001")), QLatin1Char('4'));
    // Sixteen characters, and then a letter in the body, both give a null character rather than a
    // guess.
    EXPECT_TRUE(IdentityNumber::CheckCharacter(QStringLiteral("4405241880010100")).isNull());
    EXPECT_TRUE(IdentityNumber::CheckCharacter(QStringLiteral("4405241880010100A")).isNull());
}

TEST(IdentityNumber, Validity)
{
    struct Case {
        const char *name;
        QString value;
        bool valid;
    };
    const Case cases[] = {
        { "fifteenUnchecked", QStringLiteral("ABCDEFGHIJKLMNO"), true },
        { "upperX", QStringLiteral("11010519491231002X"), true },
        { "lowerX", QStringLiteral("11010519491231002x"), false },
        { "digitCheck", QStringLiteral("440524188001010014"), true },
        { "wrongCheck", QStringLiteral("440524188001010015"), false },
        { "thirtiethOfFebruary", QStringLiteral("110105200002300000"), false },
        { "letterInBody", QStringLiteral("1101051949123100AX"), false },
        { "zeroMonth", QStringLiteral("110105194900310025"), false },
        { "trailingBlank", QStringLiteral("11010519491231002X "), false },
        { "empty", QString(), false },
        { "seventeen", QStringLiteral("11010519491231002"), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(IdentityNumber::IsValid(c.value), c.valid) << c.name;
}
