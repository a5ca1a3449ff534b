/*
 * Drives the data-aware edit, combo box, label, lookup-button and glyph-button controls on a shown
 * LookupWindow, whose local dataset rows (1, one), (2, two) and (3, three) sit behind the
 * fixture's data source. Each test places or binds controls, moves the dataset cursor or sends
 * keys and clicks through QTest, then checks widget state, dataset state, field values and the
 * messages that ScriptedDialogs collected. Positions are checked as numbers worked out from fixed
 * sizes, so changing a default spacing or gap shifts every expected point. The glyph test installs
 * SmallLibrary through TGlyphLibrary::Install and puts the earlier library back before it ends.
 */
#include "ControlsFixture.h"

#include "controls/DBLabel.h"
#include "controls/F2Button.h"
#include "controls/GSpdBtn.h"
#include "controls/Glyphs.h"
#include "controls/KlcEdit.h"
#include "core/Exception.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace tessaro;
using namespace KlControls;

namespace {

// A library with images 1 and 2 only; image 2 fails to load, 3 raises.
class SmallLibrary : public TGlyphLibrary
{
public:
    // The maximum is 3, so asking for image 4 lands beyond the library, while image 3 still
    // reaches the throwing branch below.
    int GetMaxBmpID() const override { return 3; }
    bool LoadBmp(QPixmap &bitmap, int index) const override
    {
        if (index == 3)
            throw std::runtime_error("broken image");
        // Any index in range other than 1 reports a failed load, which the button shows as its
        // number.
        if (index != 1)
            return false;
        bitmap = QPixmap(32, 16); // two frames
        bitmap.fill(Qt::red);
        return true;
    }
};

} // namespace

TEST_F(ControlsTest, EditLabelSitsWhereItsPositionSays)
{
    struct Case {
        const char *name;
        TLabelPosition position;
        int spacing;
        QPoint expected;
    };
    // Edit at (100, 50), 120 x 21; label 40 x 13.
    const Case cases[] = {
        { "left", lpLeft, 4, { 56, 54 } },
        { "above", lpAbove, 4, { 100, 33 } },
        { "below", lpBelow, 4, { 100, 75 } },
        { "right", lpRight, 4, { 224, 54 } },
        { "negativeSpacingIgnored", lpLeft, -3, { 56, 54 } },
        { "spacingZero", lpRight, 0, { 220, 54 } },
    };
    // Each case builds a fresh edit, so a refused spacing leaves the default of 4. The left case
    // works out as x = 100 - 40 - 4 = 56 and y = 50 + (21 - 13) / 2 = 54, and the negative case
    // expects that same point.
    for (const Case &c : cases) {
        TKlDBEdit edit(&window);
        edit.EditLabel()->setFixedSize(40, 13);
        edit.setGeometry(100, 50, 120, 21);
        edit.SetLabelPosition(c.position);
        edit.SetLabelSpacing(c.spacing);
        EXPECT_EQ(edit.EditLabel()->pos(), c.expected) << c.name;
        EXPECT_EQ(edit.EditLabel()->objectName(), QStringLiteral("EditLabel"));
        // The label is a sibling of the edit, parented to the edit's own parent window.
        EXPECT_EQ(edit.EditLabel()->parentWidget(), &window);
    }
}

TEST_F(ControlsTest, EditLabelFollowsMovesStateAndLayouts)
{
    TKlDBEdit edit(&window);
    edit.SetCaption(QStringLiteral("姓名"));
    edit.EditLabel()->setFixedSize(40, 13);
    edit.setGeometry(100, 50, 120, 21);
    showWindow();
    // With the default left position and spacing 4, moving the edit to (200, 80) puts the label at
    // x = 200 - 40 - 4 = 156 and y = 80 + (21 - 13) / 2 = 84.
    edit.move(200, 80);
    EXPECT_EQ(edit.EditLabel()->pos(), QPoint(156, 84));
    // The edit's enabled state and visibility are mirrored on its label.
    edit.setEnabled(false);
    EXPECT_FALSE(edit.EditLabel()->isEnabled());
    edit.hide();
    EXPECT_TRUE(edit.EditLabel()->isHidden());
    edit.show();
    EXPECT_FALSE(edit.EditLabel()->isHidden());

    // In a layout the label is the layout's to place.
    QWidget box;
    auto *layout = new QVBoxLayout(&box);
    auto *laid = new TKlDBEdit;
    layout->addWidget(laid);
    // Once the edit is added to a layout, its label is parented to the layout's widget.
    EXPECT_EQ(laid->EditLabel()->parentWidget(), &box);
    layout->insertWidget(0, laid->EditLabel());
    laid->EditLabel()->move(3, 3);
    laid->SetLabelPosition(lpRight);
    // While the layout holds the label, SetLabelPosition no longer moves it, so the manual (3, 3)
    // stays.
    EXPECT_EQ(laid->EditLabel()->pos(), QPoint(3, 3));

    // A freed label is forgotten.
    delete edit.EditLabel();
    // Deleting the label clears the edit's pointer to it. A later caption then has nowhere to go,
    // and Caption reads empty.
    EXPECT_EQ(edit.EditLabel(), nullptr);
    edit.SetCaption(QStringLiteral("x"));
    EXPECT_TRUE(edit.Caption().isEmpty());
}

TEST_F(ControlsTest, DBEditFollowsTheRowAndWritesBackOnLeaving)
{
    auto *edit = new TKlDBEdit(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 100);
    edit->SetDataSource(&source);
    edit->SetDataField(QStringLiteral("NAME"));
    showWindow();
    // The edit shows the current row's NAME as soon as it is bound and shown, and it follows
    // ds.next() without any focus change.
    EXPECT_EQ(edit->text(), QStringLiteral("one"));
    ds.next();
    EXPECT_EQ(edit->text(), QStringLiteral("two"));

    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("zwei"));
    // The first keystroke already puts the dataset into Edit, but the field receives the text only
    // when the focus leaves the edit.
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("two")); // not yet written
    other->setFocus();
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("zwei"));

    // Esc drops a change that was not written.
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("!"));
    // Escape brings back the field's stored text, and the post that follows stores "zwei"
    // unchanged.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), QStringLiteral("zwei"));
    ds.post();
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("zwei"));

    // A post takes what is typed even while the edit has the focus.
    edit->setFocus();
    // end(false) puts the cursor after the text without selecting it, so "+" is appended rather
    // than replacing the text.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("+"));
    ds.post();
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("zwei+"));
}

TEST_F(ControlsTest, DBEditSwallowsKeysWhenTheDatasetRefusesToEdit)
{
    auto *edit = new TKlDBEdit(&window);
    edit->SetDataSource(&source);
    edit->SetDataField(QStringLiteral("NAME"));
    // The BeforeEdit handler aborts silently, so the edit cannot enter Edit; it drops the keys and
    // no dialog appears.
    ds.setHandler(DataSetEvent::BeforeEdit, [](ClientDataSet &) { Abort(); });
    showWindow();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("xy"));
    EXPECT_EQ(edit->text(), QStringLiteral("one"));
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_TRUE(dialogs.messages().isEmpty()); // the silent abort says nothing

    // A read-only field gives the same result with no handler. setHandler with an empty function
    // removes the abort.
    ds.fieldByName("NAME").setReadOnly(true);
    ds.setHandler(DataSetEvent::BeforeEdit, {});
    QTest::keyClicks(edit, QStringLiteral("xy"));
    EXPECT_EQ(edit->text(), QStringLiteral("one"));
    EXPECT_EQ(ds.state(), DataSetState::Browse);
}

TEST_F(ControlsTest, DBEditRefusedValueKeepsTheFocusAndTheText)
{
    auto *edit = new TKlDBEdit(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 100);
    edit->SetDataSource(&source);
    // ID is an integer column, so "abc" cannot be converted when the focus leaves.
    edit->SetDataField(QStringLiteral("ID"));
    showWindow();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    other->setFocus();
    // There is exactly one error dialog. The edit then takes the focus back and keeps the typed
    // text, while the field keeps 1.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().at(0).request.kind, DialogKind::Error);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 1);
}

TEST_F(ControlsTest, LookupButtonSendsTheF2RequestOrRunsOnDialog)
{
    auto *edit = new TKlBtnDBEdit(&window);
    edit->setGeometry(100, 50, 120, 21);
    showWindow();
    ASSERT_NE(edit->F2Button(), nullptr);
    EXPECT_EQ(edit->F2Button()->objectName(), QStringLiteral("F2Button"));
    // The button sits right of the edit with a 2-pixel gap, x = 100 + 120 + 2 = 222, and is a
    // square of the edit's height, 21.
    EXPECT_EQ(edit->F2Button()->geometry(), QRect(222, 50, 21, 21));
    EXPECT_EQ(edit->GlyphIndex(), 8);
    EXPECT_TRUE(edit->F2Button()->text().isEmpty()); // the image, not the number

    // With no OnDialog handler, a click focuses the edit and sends an F2 request event.
    // LookupWindow records that event with the edit as its control.
    QTest::mouseClick(edit->F2Button(), Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(window.f2Requests, QList<QWidget *> { edit });

    // The button's enabled state follows the edit's.
    edit->setEnabled(false);
    EXPECT_FALSE(edit->F2Button()->isEnabled());
    edit->setEnabled(true);

    QObject *sender = nullptr;
    // Once OnDialog is set, a click calls it with the edit as sender, and no further F2 request
    // reaches the window, so the count stays at 1.
    edit->SetOnDialog([&](QObject *s) { sender = s; });
    QTest::mouseClick(edit->F2Button(), Qt::LeftButton);
    EXPECT_EQ(sender, edit);
    EXPECT_EQ(window.f2Requests.size(), 1);
}

TEST_F(ControlsTest, GlyphIndexShowsTheImageOrTheNumber)
{
    SmallLibrary library;
    // Install returns the library it replaces; that library is reinstalled at the end of the test.
    const TGlyphLibrary *previous = TGlyphLibrary::Install(&library);
    struct Case {
        const char *name;
        int index;
        bool image;
        QString caption;
        int messages;
    };
    const Case cases[] = {
        { "loaded", 1, true, {}, 0 },
        { "zeroRemoves", 0, false, QStringLiteral("0"), 0 },
        { "aboveMaximum", 4, false, QStringLiteral("4"), 0 },
        { "loadFails", 2, false, QStringLiteral("2"), 0 },
        { "libraryRaises", 3, false, QStringLiteral("3"), 1 },
    };
    for (const Case &c : cases) {
        dialogs.clear();
        TGSpeedButton button;
        button.SetGlyphIndex(c.index == 0 ? 1 : 0); // so that the index under test is a change
        button.SetGlyphIndex(c.index);
        // An index that yields an image shows no caption. Zero, an index above GetMaxBmpID, a
        // failed load and a throwing library all leave no icon and show the number as text.
        EXPECT_EQ(!button.icon().isNull(), c.image) << c.name;
        EXPECT_EQ(button.text(), c.caption) << c.name;
        // Only the throwing library produces a message.
        EXPECT_EQ(dialogs.texts().size(), c.messages) << c.name;
        if (c.messages)
            EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("读取 BMP 发生错误"));
        // The 32 x 16 bitmap of image 1 gives NumGlyphs 2.
        if (c.image)
            EXPECT_EQ(button.NumGlyphs(), 2);
    }
    TGlyphLibrary::Install(previous);
}

TEST_F(ControlsTest, F2ButtonSitsNextToItsControlAndRefusesASecondOne)
{
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(10, 20, 100, 22);
    auto *button = new TF2Button(&window);
    showWindow();
    button->SetF2Control(edit);
    // The button takes a square of the edit's height, 22, to its right with a default gap of 2: x
    // = 10 + 100 + 2 = 112. A gap of 6 gives 116, and moving the edit to (30, 40) carries the
    // button to 30 + 100 + 6 = 136.
    EXPECT_EQ(button->geometry(), QRect(112, 20, 22, 22));
    button->SetGap(6);
    EXPECT_EQ(button->geometry(), QRect(116, 20, 22, 22));
    edit->move(30, 40);
    EXPECT_EQ(button->geometry(), QRect(136, 40, 22, 22));

    auto *second = new TF2Button(&window);
    // A second TF2Button on the same edit is refused with a message and keeps no control.
    second->SetF2Control(edit);
    EXPECT_EQ(second->F2Control(), nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList { QStringLiteral("不能同时有两个 F2Button 指到同一个 Edit.") });

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window.f2Requests, QList<QWidget *> { edit });
    // While the edit is disabled, a click on the button sends no request.
    edit->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window.f2Requests.size(), 1);
}

TEST_F(ControlsTest, DBLabelTakesTheColumnCaptionAndItsPlace)
{
    ds.fieldByName("NAME").setDisplayLabel(QStringLiteral("姓名"));
    auto *edit = new TKlDBEdit(&window);
    edit->SetDataSource(&source);
    edit->SetDataField(QStringLiteral("NAME"));
    edit->setGeometry(100, 50, 120, 21);
    auto *label = new TDBLabel(&window);
    // An unattached label shows its default text. Once given a bound control, it takes that
    // column's display label.
    EXPECT_EQ(label->text(), QStringLiteral("挂靠标签"));
    label->SetFocusControl(edit);
    EXPECT_EQ(label->text(), QStringLiteral("姓名"));

    label->setFixedSize(30, 13);
    struct Case {
        const char *name;
        TPosition pos;
        int gap;
        QPoint expected;
    };
    // With the edit at (100, 50), 120 x 21, and the label 30 x 13, left with gap 4 gives x = 100 -
    // 30 - 4 = 66 and y = 50 + (21 - 13) / 2 = 54; a gap of 10 gives x = 60.
    const Case cases[] = {
        { "left", psLeft, 4, { 66, 54 } },
        { "right", psRight, 4, { 224, 54 } },
        { "top", psTop, 4, { 100, 33 } },
        { "bottom", psBottom, 4, { 100, 75 } },
        { "gap", psLeft, 10, { 60, 54 } },
    };
    for (const Case &c : cases) {
        label->SetGap(quint8(c.gap));
        label->SetPos(c.pos);
        EXPECT_EQ(label->pos(), c.expected) << c.name;
    }
    // Never left of or above the parent's edge.
    edit->move(2, 2);
    // With the edit at (2, 2), the top position would give y = 2 - 13 - 4 = -15, which is clamped
    // to 0.
    label->SetPos(psTop);
    EXPECT_EQ(label->pos(), QPoint(2, 0));

    auto *second = new TDBLabel(&window);
    // A second TDBLabel on the same control is refused with a message and keeps no focus control.
    second->SetFocusControl(edit);
    EXPECT_EQ(second->FocusControl(), nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList { QStringLiteral("不能同时有两个 DBLabel 指到同一个 Control.") });
}

TEST_F(ControlsTest, DBComboBoxShowsTheCaptionOfTheStoredValueAndWritesTheValue)
{
    auto *combo = new TKlDBComboBox(&window);
    // Each item holds a caption and a value separated by a tab. "other" has no tab, so it serves
    // as both caption and value.
    combo->SetItems({ QStringLiteral("身份证\t1"), QStringLiteral("护照\t2"), QStringLiteral("other") });
    combo->SetDataSource(&source);
    combo->SetDataField(QStringLiteral("NAME"));
    showWindow();
    EXPECT_EQ(combo->currentIndex(), -1); // "one" is no item's value

    ds.edit();
    ds.fieldByName("NAME").setAsString("2");
    EXPECT_EQ(combo->currentText(), QStringLiteral("护照"));
    ds.post();

    combo->setFocus();
    // From the second item, Up selects the first, writes its value "1" into the field and puts the
    // dataset into Edit. Two Downs then reach "other".
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("1"));
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("other"));

    // Cancel restores "2". A read-only combo ignores the key, so the dataset stays in Browse and
    // the caption is unchanged.
    ds.cancel();
    combo->SetReadOnly(true);
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(combo->currentText(), QStringLiteral("护照"));
}

TEST(InputMaskTest, TranslatesColumnMasks)
{
    // Column masks translate as follows: digit placeholders swap (9 becomes 0, 0 becomes 9), L
    // becomes A, a becomes n, A becomes N, ! is dropped and an escaped literal stays. The middle
    // save-literals part is removed, and the blank character is carried over, with _ supplied when
    // the mask gives none. An empty mask stays empty.
    const QPair<const char *, const char *> cases[] = {
        { "9999/99/99;1; ", "0000/00/00; " }, // the date mask: optional digits, blanks as spaces
        { "00:00;1;_", "99:99;_" },
        { "99-99;0; ", "00-00; " },
        { "!>LL\\9aA", ">AA\\9nN;_" },
        { "###.##%;1; ", "###.##%; " },
        { "", "" },
    };
    for (const auto &[mask, expected] : cases)
        EXPECT_EQ(KlControls::InputMaskOf(QString::fromLatin1(mask)), QString::fromLatin1(expected)) << mask;
}

TEST_F(ControlsTest, DBEditWritesMaskedTextWithItsLiteralsAndBlanks)
{
    auto *edit = new TKlDBEdit(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 100);
    ds.fieldByName("NAME").setEditMask(QStringLiteral("99/99;1; "));
    edit->SetDataSource(&source);
    edit->SetDataField(QStringLiteral("NAME"));
    showWindow();
    EXPECT_EQ(edit->inputMask(), QStringLiteral("00/00")); // Qt leaves out its default blank
    edit->setFocus();
    // The cursor goes to position 0, so "1" fills the first digit.
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, QStringLiteral("1"));
    other->setFocus();
    // The ;1 part of the column mask keeps literals in the stored text. The slash stays, and the
    // three untyped positions become spaces, giving "1 /  ".
    EXPECT_EQ(ds.fieldByName("NAME").asString(), QStringLiteral("1 /  "));
}
