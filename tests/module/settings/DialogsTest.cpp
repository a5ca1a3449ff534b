/*
 * Checks smaller dialog and settings helpers: the blank text of a date mask, Enter and lookup-key
 * focus handling in TfrmKLDialog, the number-format strings and settings document, and the
 * per-program defaults kept by TUserDefIni.
 */
#include "settings/KLDialogCF.h"
#include "settings/OptionsCF.h"
#include "settings/UserDefIni.h"
#include "settings/UserPreferences.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(DialogsTest, EmptyDateTextFollowsTheDateOrder)
{
    // The text has blanks for each date part. Order 1 gives widths 4, 2, 2; orders 2 and 3 give 2,
    // 2, 4; order 4 gives 2, 2, 2; order 5 gives 3, 2, 2. The separator goes in as given.
    const struct {
        int order;
        const char *separator;
        const char *text;
    } cases[] = {
        { 1, "/", "    /  /  " },
        { 2, "-", "  -  -    " },
        { 3, ".", "  .  .    " },
        { 4, "/", "  /  /  " },
        { 5, "/", "   /  /  " },
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmKLDialog::EmptyDateText(c.order, QLatin1String(c.separator)), QLatin1String(c.text)) << c.order;
}

TEST(DialogsTest, EnterMovesOnExceptInAMemoAndLookupKeysFocusTheControl)
{
    TfrmKLDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *first = new QLineEdit(&dialog);
    auto *second = new QLineEdit(&dialog);
    auto *memo = new QPlainTextEdit(&dialog);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(memo);
    dialog.show();
    // Focus only moves inside an active window, so the key checks wait for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), second);
    // In the plain-text memo Return is not used for navigation: the line break goes into the text
    // and focus stays.
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), memo);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("\n"));

    int key = Qt::Key_F2;
    dialog.DoF2(key, first);
    EXPECT_EQ(QApplication::focusWidget(), first);
    second->setEnabled(false);
    // second is disabled, so DoF3 cannot give it focus, and first keeps it.
    dialog.DoF3(key, second);
    EXPECT_EQ(QApplication::focusWidget(), first) << "a control that cannot take the focus is left";
}

TEST(DialogsTest, NumberFormatsAndTheNumberDocument)
{
    // True adds thousands grouping, and the second argument becomes the part after the decimal
    // point.
    EXPECT_EQ(TfrmOptions::NumberFormat(true, QStringLiteral("00")), QStringLiteral("#,##0.00"));
    EXPECT_EQ(TfrmOptions::NumberFormat(false, QStringLiteral("###")), QStringLiteral("###0.###"));
    // The four flags fill, in order, quantity auto-zero, quantity thousands, money auto-zero and
    // money thousands, each written as True or False.
    EXPECT_EQ(UserPreferences::NumberSettingsDocument({ true, false, true, false }),
        QStringLiteral(
            "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>True</QuantityFieldAutoZero>  "
            "<QuantityFieldThousand>False</QuantityFieldThousand>  <MoneyFieldAutoZero>True</MoneyFieldAutoZero>  "
            "<MoneyFieldThousand>False</MoneyFieldThousand></NumberFieldsSetting>"));
}

TEST(DialogsTest, UserDefaultsKeepVoucherFormatsPerProgramAndKey)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("client/UserDef.ini"));
    // Get on a missing file answers <New> and must not create the file.
    EXPECT_EQ(TUserDefIni(file).Get(QStringLiteral("cndi02"), QStringLiteral("K=1")), QStringLiteral("<New>"))
        << "a missing file reads as empty";
    EXPECT_FALSE(QFile::exists(file));

    EXPECT_TRUE(TUserDefIni(file).Set(QStringLiteral("cndi02"), QStringLiteral("K=1"), QStringLiteral("A4 form")));
    EXPECT_TRUE(QFile::exists(file)) << "created on the first write";
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Set upper-cases the program, replaces = in the key with $EQUAL$ and joins the two with an
    // underscore, so a program name in any case finds the same entry.
    EXPECT_TRUE(raw.readAll().contains("CNDI02_K$EQUAL$1=A4 form"));
    EXPECT_EQ(TUserDefIni(file).Get(QStringLiteral("CNDI02"), QStringLiteral("K=1")), QStringLiteral("A4 form"));
    EXPECT_EQ(TUserDefIni(file).Get(QStringLiteral("CNDI02"), QStringLiteral("K=2")), QStringLiteral("<New>"));

    TUserDefIni defaults(file);
    EXPECT_TRUE(defaults.Set(QStringLiteral("CNDI02"), QStringLiteral("K=1"), QStringLiteral("<NEW>")));
    // Writing <NEW> reads back as <New>, both in the same object and from a fresh one, which is
    // the same answer as for a key never set.
    EXPECT_EQ(defaults.Get(QStringLiteral("CNDI02"), QStringLiteral("K=1")), QStringLiteral("<New>"));
    EXPECT_EQ(TUserDefIni(file).Get(QStringLiteral("CNDI02"), QStringLiteral("K=1")), QStringLiteral("<New>"));
}
