/*
 * Exercises the check and radio controls: TBitCheckBox's state cycle, accelerator and glyph
 * frames, and TFDbCheckBox and TKlDBRadioGroup reading and writing the fixture's NAME field
 * through source. It also covers TKlRadioGroup's range limits and button layout, TKlRadioButton's
 * sibling handling, and the font-size-to-indent table of CaptionIndent. The data-aware tests rely
 * on the fixture's ds, whose edits reach the controls at once and whose posts take the pending
 * control value.
 */
#include "ControlsFixture.h"

#include "controls/BtChkBox.h"
#include "controls/FDbChkBox.h"
#include "controls/KlDBRadioGroup.h"
#include "controls/KlRadioButton.h"
#include "core/Exception.h"

#include <QLineEdit>

using namespace tessaro;
using namespace KlControls;

TEST_F(ControlsTest, BitCheckBoxCyclesThroughGrayedOnlyWhenAllowed)
{
    auto *box = new TBitCheckBox(&window);
    // Default size 97 by 17, focused by tab or click.
    EXPECT_EQ(box->size(), QSize(97, 17));
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
    int clicks = 0;
    QObject::connect(box, &TBitCheckBox::clicked, [&] { ++clicks; });
    showWindow();

    QList<TCheckBoxState> seen;
    // Without AllowGrayed clicks just alternate checked and unchecked.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(box, Qt::LeftButton);
        seen.append(box->State());
    }
    EXPECT_EQ(seen, (QList<TCheckBoxState> { cbChecked, cbUnchecked, cbChecked }));
    EXPECT_TRUE(box->hasFocus());

    box->SetState(cbUnchecked);
    // With AllowGrayed the cycle from unchecked runs grayed, checked, unchecked; each of the six
    // clicks and spaces emits clicked.
    box->SetAllowGrayed(true);
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(box, Qt::Key_Space);
        seen.append(box->State());
    }
    EXPECT_EQ(seen, (QList<TCheckBoxState> { cbGrayed, cbChecked, cbUnchecked }));
    EXPECT_EQ(clicks, 6);
}

TEST_F(ControlsTest, BitCheckBoxAcceleratorAdvancesWithoutAClick)
{
    auto *other = new QLineEdit(&window);
    auto *box = new TBitCheckBox(&window);
    box->move(0, 40);
    box->SetCaption(QStringLiteral("&Graduated"));
    int clicks = 0;
    QObject::connect(box, &TBitCheckBox::clicked, [&] { ++clicks; });
    showWindow();
    other->setFocus();
    // Alt+G matches the & in the caption: the box gets focus and advances to checked, yet emits no
    // clicked.
    QTest::keyClick(other, Qt::Key_G, Qt::AltModifier);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->State(), cbChecked);
    EXPECT_EQ(clicks, 0);
}

TEST_F(ControlsTest, BitCheckBoxGlyphFramesFollowTheImage)
{
    TBitCheckBox box;
    EXPECT_EQ(box.CheckedGlyph().size(), QSize(19, 14));
    // Frames come from the image width: 28 by 14 gives two. An empty pixmap brings back the 19 by
    // 14 default, and asking for five grayed frames reads back two.
    QPixmap twoFrames(28, 14);
    twoFrames.fill(Qt::blue);
    box.SetCheckedGlyph(twoFrames);
    EXPECT_EQ(box.CheckedNumGlyphs(), 2);
    QPixmap oneOdd(19, 14);
    oneOdd.fill(Qt::blue);
    box.SetCheckedGlyph(oneOdd);
    EXPECT_EQ(box.CheckedNumGlyphs(), 2); // not a whole multiple: unchanged
    box.SetCheckedGlyph(QPixmap());
    EXPECT_EQ(box.CheckedGlyph().size(), QSize(19, 14));
    box.SetGrayedNumGlyphs(5);
    EXPECT_EQ(box.GrayedNumGlyphs(), 2);
}

TEST_F(ControlsTest, DbCheckBoxReadsAnyListedValueAndWritesTheFirst)
{
    auto *box = new TFDbCheckBox(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 100);
    box->SetDataSource(&source);
    box->SetDataField(QStringLiteral("NAME"));
    // Y;1 lists the values read as checked, compared without case; the first, Y, is the one
    // written, and N is written when unchecked.
    box->SetValueChecked(QStringLiteral("Y;1"));
    struct Case {
        const char *text;
        TCheckBoxState state;
    };
    // n reads unchecked, a value outside the list such as x reads grayed, and a cleared field
    // reads unchecked.
    const Case cases[] = { { "1", cbChecked }, { "y", cbChecked }, { "Y", cbChecked }, { "n", cbUnchecked },
        { "x", cbGrayed }, { "", cbUnchecked } };
    for (const Case &c : cases) {
        ds.edit();
        if (QByteArray(c.text).isEmpty())
            ds.fieldByName("NAME").clear();
        else
            ds.fieldByName("NAME").setAsString(QString::fromLatin1(c.text));
        EXPECT_EQ(box->State(), c.state) << c.text;
        ds.post();
    }

    // The null value reads unchecked; a click checks and leaving writes "Y".
    showWindow();
    // Clicking puts ds into Edit; the field holds Y once focus leaves the box.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(box->State(), cbChecked);
    other->setFocus();
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("Y"));
    QTest::mouseClick(box, Qt::LeftButton);
    ds.post(); // the post asks the box first
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("N"));

    // A refused edit leaves the box as it is.
    ds.setHandler(DataSetEvent::BeforeEdit, [](ClientDataSet &) { Abort(); });
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(box->State(), cbUnchecked);
    EXPECT_EQ(ds.state(), DataSetState::Browse);
}

TEST_F(ControlsTest, DbRadioGroupChecksTheItemOfTheColumnValue)
{
    auto *group = new TKlDBRadioGroup(&window);
    auto *other = new QLineEdit(&window);
    other->move(300, 0);
    group->setGeometry(0, 0, 200, 60);
    // Items and Values pair by position: value 1 is item 0 and value 2 item 1.
    group->SetItems({ QStringLiteral("男"), QStringLiteral("女") });
    group->SetValues({ QStringLiteral("1"), QStringLiteral("2") });
    group->SetDataSource(&source);
    group->SetDataField(QStringLiteral("NAME"));
    int changes = 0;
    group->OnChange = [&](QObject *) { ++changes; };
    showWindow();
    EXPECT_EQ(group->ItemIndex(), -1); // "one"

    // Setting 2 checks the second button and fires OnChange once; 3 matches no value, so nothing
    // stays checked and ItemIndex is -1.
    ds.edit();
    ds.fieldByName("NAME").setAsString(QStringLiteral("2"));
    EXPECT_EQ(group->ItemIndex(), 1);
    EXPECT_TRUE(group->Buttons().at(1)->isChecked());
    EXPECT_EQ(changes, 1);
    ds.fieldByName("NAME").setAsString(QStringLiteral("3"));
    EXPECT_EQ(group->ItemIndex(), -1);
    EXPECT_FALSE(group->Buttons().at(1)->isChecked());
    ds.post();

    // Clicking the first button writes its value 1 once focus moves away.
    QTest::mouseClick(group->Buttons().at(0), Qt::LeftButton);
    EXPECT_EQ(group->ItemIndex(), 0);
    other->setFocus();
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("1"));
    ds.post();

    // Refused: the button does not change.
    ds.setHandler(DataSetEvent::BeforeEdit, [](ClientDataSet &) { Abort(); });
    QTest::mouseClick(group->Buttons().at(1), Qt::LeftButton);
    EXPECT_EQ(group->ItemIndex(), 0);
    EXPECT_FALSE(group->Buttons().at(1)->isChecked());
}

TEST_F(ControlsTest, RadioGroupKeepsColumnsAndItemIndexInRange)
{
    TKlRadioGroup group;
    struct Case {
        int set;
        int expected;
    };
    // Columns are held between 1 and 16: 0 reads 1 and 20 reads 16.
    for (const Case c : { Case { 0, 1 }, Case { 1, 1 }, Case { 16, 16 }, Case { 20, 16 } }) {
        group.SetColumns(c.set);
        EXPECT_EQ(group.Columns(), c.expected) << c.set;
    }
    group.SetColumns(2);
    group.SetItems({ "a", "b", "c" });
    // ItemIndex stays within the items: 7 with three items reads 2, and dropping to two items
    // moves it to 1 and leaves two buttons.
    group.SetItemIndex(7);
    EXPECT_EQ(group.ItemIndex(), 2);
    group.SetItems({ "a", "b" });
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_EQ(group.Buttons().size(), 2);

    // Two columns, three items: rows = 2; the third button opens column 2.
    group.SetItems({ "a", "b", "c" });
    // The expected layout takes h as 80 less the text height less 5. With a 16-pixel font h is 59,
    // buttons are 29 high and top is 17, so button 1 sits at y 46 in column one and button 2 at x
    // 108, y 17.
    group.resize(210, 80);
    group.ArrangeButtons(); // a hidden group hears of its size only when shown
    const int text = group.fontMetrics().height();
    const int h = 80 - text - 5;
    const int buttonHeight = h / 2;
    const int top = (h % 2) / 2 + text + 1;
    EXPECT_EQ(group.Buttons().at(1)->geometry(), QRect(8, buttonHeight + top, 100, buttonHeight));
    EXPECT_EQ(group.Buttons().at(2)->geometry(), QRect(108, top, 100, buttonHeight));
}

TEST_F(ControlsTest, RadioButtonsUncheckTheirSiblingsAndOnlyTheCheckedOneIsATabStop)
{
    auto *a = new TKlRadioButton(&window);
    auto *b = new TKlRadioButton(&window);
    EXPECT_EQ(a->size(), QSize(113, 17));
    int clicks = 0;
    QObject::connect(b, &TKlRadioButton::Click, [&] { ++clicks; });
    // Checking b unchecks its sibling a; b takes StrongFocus while a falls back to ClickFocus, and
    // b's Click fires once.
    a->setChecked(true);
    b->setChecked(true);
    EXPECT_FALSE(a->isChecked());
    EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(a->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(clicks, 1);
    b->setChecked(false);
    // With clicks suspended, checking b again fires no Click.
    b->SetClicksSuspended(true);
    b->setChecked(true);
    EXPECT_EQ(clicks, 1);
}

TEST(CaptionIndentTest, FollowsTheFontSize)
{
    // Indent grows in steps with font size: 9 to 15 give 19, 16 and 17 give 20, 18 to 23 give 21,
    // and 61 to 80 give 39.
    const QPair<int, int> cases[]
        = { { 8, 17 }, { 9, 19 }, { 15, 19 }, { 16, 20 }, { 17, 20 }, { 18, 21 }, { 23, 21 }, { 24, 23 }, { 30, 25 },
              { 36, 27 }, { 42, 29 }, { 43, 29 }, { 44, 31 }, { 60, 31 }, { 61, 39 }, { 80, 39 }, { 81, 44 } };
    for (const auto &[size, indent] : cases)
        EXPECT_EQ(CaptionIndent(size), indent) << size;
}
