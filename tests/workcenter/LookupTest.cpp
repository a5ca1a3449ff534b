/*
 * Tests the lookup object that the host manager exposes as its Com_PickWin property. Each test
 * queues a script for the dialog the lookup opens, then calls one lookup method through the
 * automation interface with a VariantList of arguments. It then checks the returned Variant, any
 * argument written back in place, the dialog names and the fake back end's call log. The methods
 * covered are the F2 row picker, the calendar, phrases, the address and character pickers and the
 * calculator, and the calculator dialog's own OK handling is tested on its own.
 */
#include "FakeBackEnd.h"

#include "HostManager.h"
#include "lookup/CalculatorDialog.h"
#include "lookup/CalendarDialog.h"
#include "lookup/PhraseDialog.h"
#include "lookup/RowPickerDialog.h"
#include "ui/HostTexts.h"

#include "support/ScriptedDialogs.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using tessaro::AutomationRef;
using tessaro::Variant;
using tessaro::VariantList;

namespace {

class Lookup : public ::testing::Test
{
protected:
    // Fetched again from the manager's property on every call rather than kept.
    AutomationRef lookup() { return host.context->manager()->getProperty(QStringLiteral("Com_PickWin")).toObject(); }

    // Builds the 19-element request array that F2GetData takes. Only slots 0, 1, 4, 5, 6 and 7 are
    // filled. Slot 4 carries the field's current text, and the picker starts on the row that
    // matches it.
    static Variant request(const QString &currentText = {})
    {
        Variant r = Variant::array(19);
        r[0] = QStringLiteral("DEPT");
        r[1] = QStringLiteral("Departments");
        r[4] = currentText;
        r[5] = QStringLiteral("OWJnez49");
        r[6] = QStringLiteral("OWJnez49");
        r[7] = 0;
        return r;
    }

    HostFixture host;
    ScriptedDialogs dialogs;
};

TEST_F(Lookup, F2GridSearchesAndEnterChoosesTheRow)
{
    // Typing "buy" narrows the grid to one visible row, and Return chooses it. Returning
    // picker.result() passes on the outcome the key press gave the dialog instead of a fixed code.
    dialogs.handleDialog([](QDialog &dialog) {
        auto &picker = dynamic_cast<RowPickerDialog &>(dialog);
        picker.show();
        QTest::keyClicks(picker.searchEdit(), QStringLiteral("buy"));
        EXPECT_EQ(picker.visibleRowCount(), 1);
        QTest::keyClick(picker.grid(), Qt::Key_Return);
        return picker.result();
    });
    VariantList args{request()};
    const Variant chosen = lookup()->invoke(QStringLiteral("F2GetData"), args);
    // The answer is a list of chosen rows, and each row is a list of its column values.
    EXPECT_EQ(chosen, Variant::fromList({Variant::fromList({QStringLiteral("B02"), QStringLiteral("Buying")})}));
    EXPECT_EQ(dialogs.dialogNames(), QStringList({QStringLiteral("dlgF2GetData")}));
    // The first back-end call carries the request array, starting with the lookup id.
    EXPECT_TRUE(host.backEnd->log.first().startsWith(QStringLiteral("F2GetData([\"DEPT\"")));
}

TEST_F(Lookup, F2GridStartsOnTheFieldsValueAndEscCancels)
{
    // -1 means the script never ran.
    int startRow = -1;
    dialogs.handleDialog([&](QDialog &dialog) {
        auto &picker = dynamic_cast<RowPickerDialog &>(dialog);
        startRow = picker.chosenRow();
        picker.show();
        // The result is preset to -1, so the returned value depends only on what the Escape key
        // does to the dialog.
        picker.setResult(-1);
        QTest::keyClick(picker.grid(), Qt::Key_Escape);
        return picker.result();
    });
    VariantList args{request(QStringLiteral("C03"))};
    EXPECT_TRUE(lookup()->invoke(QStringLiteral("F2GetData"), args).isEmpty());
    // The current text C03 selects row index 2 of the back end's rows before the dialog is shown.
    EXPECT_EQ(startRow, 2);
}

TEST_F(Lookup, F2GridTakesCaptionsWhenTheBackEndGivesThem)
{
    // A two-part answer: a caption row, then the data rows. The picker uses the captions as column
    // headers and returns only data rows.
    host.backEnd->on(QStringLiteral("F2GetData"), [](VariantList &) {
        return Variant::fromList({Variant::fromList({QStringLiteral("Code"), QStringLiteral("Name")}),
                                  Variant::fromList({Variant::fromList({QStringLiteral("X1"), QStringLiteral("One")})})});
    });
    QString header;
    dialogs.handleDialog([&](QDialog &dialog) {
        header = dynamic_cast<RowPickerDialog &>(dialog).grid()->model()->headerData(1, Qt::Horizontal).toString();
        return int(QDialog::Accepted);
    });
    VariantList args{request()};
    EXPECT_EQ(lookup()->invoke(QStringLiteral("F2GetData"), args),
              Variant::fromList({Variant::fromList({QStringLiteral("X1"), QStringLiteral("One")})}));
    EXPECT_EQ(header, QStringLiteral("Name"));
}

// The window is titled and captioned in the interface language, never by
// the lookup's id.
TEST_F(Lookup, F2GridIsTitledAndCaptionedInTheInterfaceLanguage)
{
    // A five-part answer: captions, rows, a Chinese title, English captions and an English title.
    // For CHT the expected title and caption are the traditional-character forms of the ones
    // given, and ENG takes the English pair.
    host.backEnd->on(QStringLiteral("F2GetData"), [](VariantList &) {
        return Variant::fromList({Variant::fromList({QStringLiteral("来源代号")}),
                                  Variant::fromList({Variant::fromList({QStringLiteral("01")})}), QStringLiteral("来源"),
                                  Variant::fromList({QStringLiteral("Source No.")}), QStringLiteral("Sources")});
    });
    struct Case {
        const char *language, *title, *header;
    };
    const Case cases[] = {{"CHS", "来源", "来源代号"}, {"CHT", "來源", "來源代號"}, {"ENG", "Sources", "Source No."}};
    for (const Case &c : cases) {
        HostTexts::setLanguage(QString::fromLatin1(c.language));
        QString title, header;
        dialogs.handleDialog([&](QDialog &dialog) {
            title = dialog.windowTitle();
            header = dynamic_cast<RowPickerDialog &>(dialog).grid()->model()->headerData(0, Qt::Horizontal).toString();
            return int(QDialog::Rejected);
        });
        VariantList args{request()};
        lookup()->invoke(QStringLiteral("F2GetData"), args);
        EXPECT_EQ(title, QString::fromUtf8(c.title)) << c.language;
        EXPECT_EQ(header, QString::fromUtf8(c.header)) << c.language;
    }
    // Puts CHS back, because the language setting outlives this test and the other tests expect
    // CHS.
    HostTexts::setLanguage(QStringLiteral("CHS"));
}

TEST_F(Lookup, CalendarAnswersTheChosenDay)
{
    QDate shown;
    dialogs.handleDialog([&](QDialog &dialog) {
        auto &calendar = dynamic_cast<CalendarDialog &>(dialog);
        shown = calendar.selectedDate();
        calendar.setSelectedDate(QDate(2026, 2, 28));
        return int(QDialog::Accepted);
    });
    // The argument is a single list whose second element is the starting day in yyyyMMdd form.
    // "20260115" opens the calendar on 15 January 2026, and choosing 28 February returns
    // "20260228".
    VariantList args{Variant::fromList({false, QStringLiteral("20260115"), QStringLiteral("OWJnez49")})};
    EXPECT_EQ(lookup()->invoke(QStringLiteral("ShowInputDay"), args), Variant(QStringLiteral("20260228")));
    EXPECT_EQ(shown, QDate(2026, 1, 15));
    // Cancelled: nothing to write into the field.
    VariantList again{Variant::fromList({false, QStringLiteral("garbage"), QStringLiteral("OWJnez49")})};
    EXPECT_EQ(lookup()->invoke(QStringLiteral("ShowInputDay"), again), Variant(QString()));
}

TEST_F(Lookup, PhrasesChosenEditedOrCancelled)
{
    dialogs.handleDialog([](QDialog &dialog) {
        auto &phrases = dynamic_cast<PhraseDialog &>(dialog);
        phrases.list()->setCurrentRow(1);
        return int(QDialog::Accepted);
    });
    // The arguments are user, company, a number and a text slot. The chosen phrase is written back
    // into element 3, and a non-negative return means a phrase was chosen.
    VariantList args{QStringLiteral("KL"), QStringLiteral("OWJnez49"), 0, QString()};
    EXPECT_GE(lookup()->invoke(QStringLiteral("GetPhrase2"), args).toInt(), 0);
    EXPECT_EQ(args.at(3), Variant(QStringLiteral("Call back next week")));
    EXPECT_TRUE(host.backEnd->log.filter(QStringLiteral("SavePhrases")).isEmpty());

    // Cancelled after adding one: negative, the text unchanged, the list saved.
    dialogs.handleDialog([](QDialog &dialog) {
        dynamic_cast<PhraseDialog &>(dialog).addPhrase(QStringLiteral("Speaks French"));
        return int(QDialog::Rejected);
    });
    VariantList cancelled{QStringLiteral("KL"), QStringLiteral("OWJnez49"), 0, QStringLiteral("as typed")};
    EXPECT_LT(lookup()->invoke(QStringLiteral("GetPhrase2"), cancelled).toInt(), 0);
    EXPECT_EQ(cancelled.at(3), Variant(QStringLiteral("as typed")));
    // SavePhrases takes the company before the user, and the list as one-column rows in display
    // order, with the added phrase last.
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("SavePhrases")),
              QStringList({QStringLiteral("SavePhrases(\"OWJnez49\", \"KL\", [[\"Good communicator\"], "
                                          "[\"Call back next week\"], [\"Speaks French\"]])")}));
}

TEST_F(Lookup, AddressAndCharacterPickers)
{
    dialogs.handleDialog([](QDialog &dialog) {
        dynamic_cast<RowPickerDialog &>(dialog).setFilterText(QStringLiteral("上海"));
        return int(QDialog::Accepted);
    });
    // PopupAddress both returns the chosen address and writes it back into its first argument,
    // replacing the partial text.
    VariantList address{QStringLiteral("上"), 0};
    EXPECT_EQ(lookup()->invoke(QStringLiteral("PopupAddress"), address), Variant(QStringLiteral("上海市浦东新区")));
    EXPECT_EQ(address.at(0), Variant(QStringLiteral("上海市浦东新区")));

    dialogs.handleDialog([](QDialog &dialog) {
        auto &picker = dynamic_cast<RowPickerDialog &>(dialog);
        picker.grid()->setCurrentIndex(picker.grid()->model()->index(1, 0));
        return int(QDialog::Accepted);
    });
    // Row 1 of the character grid is made current, and the answer is that row's character.
    VariantList chars{QStringLiteral("KL"), QStringLiteral("OWJnez49"), 0, false, QStringLiteral("0")};
    EXPECT_EQ(lookup()->invoke(QStringLiteral("ShowCharaters"), chars), Variant(QStringLiteral("№")));
    EXPECT_EQ(dialogs.dialogNames(), QStringList({QStringLiteral("dlgAddress"), QStringLiteral("dlgCharacters")}));
}

TEST_F(Lookup, CalculatorGivesTheResultOrNothing)
{
    dialogs.handleDialog([](QDialog &dialog) {
        dynamic_cast<CalculatorDialog &>(dialog).setExpression(QStringLiteral("(12+3)*2"));
        return int(QDialog::Accepted);
    });
    // GetCalcValue writes the edited expression back into its first argument and returns the value
    // as text: (12+3)*2 evaluates to 30.
    VariantList args{QStringLiteral("12+3"), 0};
    EXPECT_EQ(lookup()->invoke(QStringLiteral("GetCalcValue"), args), Variant(QStringLiteral("30")));
    EXPECT_EQ(args.at(0), Variant(QStringLiteral("(12+3)*2")));

    dialogs.handleDialog([](QDialog &) { return int(QDialog::Accepted); });
    // Accepting 1/0 unchanged yields an empty string rather than a number.
    VariantList invalid{QStringLiteral("1/0"), 0};
    EXPECT_EQ(lookup()->invoke(QStringLiteral("GetCalcValue"), invalid), Variant(QString()));
}

TEST(CalculatorWindow, OkStaysOpenOnAnInvalidExpression)
{
    // Built directly, without the lookup. "2+" cannot be evaluated, so accept() leaves the result
    // Rejected instead of closing as accepted. After "2+2", accept() succeeds and resultText gives
    // 4.
    CalculatorDialog dialog(QStringLiteral("2+"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.setExpression(QStringLiteral("2+2"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.resultText(), QStringLiteral("4"));
}

} // namespace
