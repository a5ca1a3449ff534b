/*
 * Tests TCodeConverter, which derives a form conversion mode from the system, display and data
 * code pages set by configure(). It converts text between simplified and traditional script toward
 * the screen and toward the data, and walks Variant lists and grids. It also sets form fonts,
 * rewrites a window's components with exclusions, and shows message boxes. Each test calls
 * configure before building the converter it checks.
 */
#include "LocalisationFixture.h"

#include "localisation/CodeConverter.h"
#include "localisation/KLForm.h"
#include "support/ScriptedDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>

using tessaro::Variant;

namespace {

// The same sentence in both scripts, so each expected result is one of these two strings.
const QString kSimplified = QStringLiteral("这是简体语言");
const QString kTraditional = QStringLiteral("這是簡體語言");

class CodeConverterTest : public LocalisationFixture
{
};

// Display, data and system code page against what the converter does with
// one simplified and one traditional text.
TEST_F(CodeConverterTest, ConversionModes)
{
    // Worked case: on a 936 system with display 950 the mode is 2 and a translator exists. Screen
    // conversions turn simplified into traditional and back; with data also 950, data and screen
    // share a script, so data texts pass unchanged. With data 936 they convert.
    const struct {
        const char *name;
        int system;
        const char *ui;
        const char *db;
        int formMode;
        bool translator;
        QString toScreen;   // of the simplified text
        QString fromScreen; // of the traditional text
        // DataToScreenText of the simplified text.
        QString dataToScreen;
        // ScreenToDataText of the traditional text.
        QString screenToData;
    } cases[] = {
            {"english", 437, "437", "936", 0, false, kSimplified, kTraditional, kSimplified, kTraditional},
            {"traditionalDisplay", 936, "950", "936", 2, true, kTraditional, kSimplified, kTraditional, kSimplified},
            {"traditionalBoth", 936, "950", "950", 2, true, kTraditional, kSimplified, kSimplified, kTraditional},
            {"simplifiedOnBig5", 950, "936", "936", 4, true, kSimplified, kTraditional, kSimplified, kTraditional},
            // A data mode without a form mode converts nothing.
            {"dataModeOnly", 936, "936", "950", 0, false, kSimplified, kTraditional, kSimplified, kTraditional},
    };
    for (const auto &c : cases) {
        configure(c.system, c.ui, c.db);
        const TCodeConverter converter;
        EXPECT_EQ(converter.FormConversionMode(), c.formMode) << c.name;
        EXPECT_EQ(converter.Translator() != nullptr, c.translator) << c.name;
        EXPECT_EQ(converter.ToScreenText(kSimplified), c.toScreen) << c.name;
        EXPECT_EQ(converter.FromScreenText(kTraditional), c.fromScreen) << c.name;
        EXPECT_EQ(converter.DataToScreenText(kSimplified), c.dataToScreen) << c.name;
        EXPECT_EQ(converter.ScreenToDataText(kTraditional), c.screenToData) << c.name;
    }
}

TEST_F(CodeConverterTest, ConvertValueWalksArrays)
{
    configure(936, "950");
    const TCodeConverter converter;
    Variant nested = Variant::fromList({Variant(kSimplified), Variant(12), Variant::fromList({Variant(kSimplified)})});
    // Strings are converted at every depth, and the list shape is kept.
    const Variant converted = converter.ToScreen(nested);
    EXPECT_EQ(converted.at(0), Variant(kTraditional));
    EXPECT_EQ(converted.at(1), Variant("12")); // numbers become texts
    EXPECT_EQ(converted.at(2).at(0), Variant(kTraditional));

    // A 2 by 2 grid addressed by row and column, with a number and a null cell among the texts.
    Variant grid = Variant::array2(2, 2);
    grid.at(0, 0) = kTraditional;
    grid.at(0, 1) = 3.5;
    grid.at(1, 0) = kTraditional;
    grid.at(1, 1) = Variant::null();
    const Variant back = converter.FromScreen(grid);
    EXPECT_EQ(back.at(0, 0), Variant(kSimplified));
    EXPECT_EQ(back.at(0, 1), Variant("3.5"));
    EXPECT_EQ(back.at(1, 0), Variant(kSimplified));
    // Null cells stay null rather than becoming empty text.
    EXPECT_TRUE(back.at(1, 1).isNull());
    EXPECT_TRUE(converter.ToScreen(Variant()).isEmpty());
    EXPECT_TRUE(converter.ToScreen(Variant::null()).isNull());
    // Mode 4 leaves body text alone, matching ModeFourConvertsOnlyTheCaption.
    EXPECT_EQ(converter.ConvertValue(4, Variant(kSimplified)), Variant(kSimplified));
}

TEST_F(CodeConverterTest, SetFontForModeTable)
{
    const struct {
        int mode;
        int charset;
    } cases[] = {{0, 134}, {1, 134}, {2, 136}, {3, 136}, {4, 134}, {5, -1}};
    for (const auto &c : cases) {
        // Starting from another family shows whether the call changed it: SimSun for a known mode,
        // untouched for -1.
        QFont font(QStringLiteral("Tahoma"));
        EXPECT_EQ(TCodeConverter::SetFontForMode(quint8(c.mode), font), c.charset) << c.mode;
        EXPECT_EQ(font.family(), c.charset < 0 ? QStringLiteral("Tahoma") : QStringLiteral("SimSun")) << c.mode;
    }
}

// Holds one of each widget kind the form conversion rewrites, each named for the exclusion tests.
// The one unnamed label and a combo box with no selection give edge cases.
class SampleWindow : public QWidget
{
public:
    SampleWindow()
    {
        setObjectName(QStringLiteral("frmSample"));
        setWindowTitle(QStringLiteral("录入"));
        label = add<QLabel>("lblName");
        label->setText(QStringLiteral("简体"));
        edit = add<QLineEdit>("edName");
        edit->setText(QStringLiteral("语言"));
        edit->setToolTip(QStringLiteral("这"));
        combo = add<QComboBox>("cboKind");
        combo->addItems({QStringLiteral("简体"), QStringLiteral("语言")});
        combo->setCurrentIndex(1);
        emptyCombo = add<QComboBox>("cboEmpty");
        emptyCombo->addItems({QStringLiteral("一"), QStringLiteral("二")});
        emptyCombo->setCurrentIndex(-1);
        memo = add<QPlainTextEdit>("mmNotes");
        memo->setPlainText(QStringLiteral("简体\n语言"));
        list = add<QTreeWidget>("lvItems");
        list->setHeaderLabels({QStringLiteral("简体"), QStringLiteral("语言")});
        new QTreeWidgetItem(list, {QStringLiteral("这"), QStringLiteral("简体")});
        unnamed = new QLabel(QStringLiteral("简体"), this);
    }
    template <typename W>
    W *add(const char *name)
    {
        // Each widget is a child of the window, so the form walk finds it and Qt deletes it with
        // the window.
        auto *widget = new W(this);
        widget->setObjectName(QLatin1String(name));
        return widget;
    }
    QLabel *label;
    QLineEdit *edit;
    QComboBox *combo;
    QComboBox *emptyCombo;
    QPlainTextEdit *memo;
    QTreeWidget *list;
    QLabel *unnamed;
};

TEST_F(CodeConverterTest, ConvertFormInTraditionalMode)
{
    configure(936, "950");
    SampleWindow window;
    TCodeConverter converter(&window);
    converter.ConvertForm(&window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("录入")); // caption only on a 950 system
    EXPECT_EQ(window.label->text(), QStringLiteral("簡體"));
    EXPECT_EQ(window.edit->text(), QStringLiteral("語言"));
    EXPECT_EQ(window.edit->toolTip(), QStringLiteral("這"));
    EXPECT_EQ(window.combo->itemText(0), QStringLiteral("簡體"));
    // The selection survives refilling the items.
    EXPECT_EQ(window.combo->currentIndex(), 1);
    // A combo box with no selection comes out with its first item selected.
    EXPECT_EQ(window.emptyCombo->currentIndex(), 0);
    EXPECT_EQ(window.memo->toPlainText(), QStringLiteral("簡體\n語言"));
    EXPECT_EQ(window.list->headerItem()->text(1), QStringLiteral("語言"));
    EXPECT_EQ(window.list->topLevelItem(0)->text(1), QStringLiteral("簡體"));
    EXPECT_EQ(window.unnamed->text(), QStringLiteral("簡體"));
    // The window's components also get the SimSun font in mode 2.
    EXPECT_EQ(window.label->font().family(), QStringLiteral("SimSun"));
}

TEST_F(CodeConverterTest, ConvertFormModeZeroDoesNothing)
{
    configure(437, "437");
    SampleWindow window;
    TCodeConverter converter(&window);
    converter.ConvertForm(&window);
    EXPECT_EQ(window.label->text(), QStringLiteral("简体"));
    // Mode 0 converts neither the form nor single texts.
    EXPECT_EQ(converter.ToScreenText(QStringLiteral("简体")), QStringLiteral("简体"));
}

TEST_F(CodeConverterTest, ModeFourConvertsOnlyTheCaption)
{
    configure(950, "936");
    SampleWindow window;
    TCodeConverter converter(&window);
    converter.ConvertForm(&window);
    // In mode 4 only the caption changes; component texts stay simplified.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("錄入"));
    EXPECT_EQ(window.label->text(), QStringLiteral("简体"));
    EXPECT_EQ(window.edit->text(), QStringLiteral("语言"));
}

TEST_F(CodeConverterTest, ExclusionEntries)
{
    configure(936, "950");
    SampleWindow window;
    TCodeConverter converter(&window);
    // A two-item list names a component and one property, a plain text excludes a whole component,
    // and an empty text stands for components with no name.
    converter.ConvertFormExcept(&window, Variant::fromList({Variant::fromList({"EDNAME", "Text"}),
                                                            Variant("lblName"), Variant("")}));
    // The stored entry keeps the name as given, joined to the property by QChar(3). "EDNAME" still
    // matches the widget named edName.
    EXPECT_EQ(converter.ExclusionList().at(0), QStringLiteral("EDNAME") + QChar(3) + QStringLiteral("Text"));
    // The edit keeps its text but its hint is converted.
    EXPECT_EQ(window.edit->text(), QStringLiteral("语言"));
    EXPECT_EQ(window.edit->toolTip(), QStringLiteral("這"));
    // A name alone leaves the component entirely alone; both own their font now.
    EXPECT_EQ(window.label->text(), QStringLiteral("简体"));
    EXPECT_TRUE(window.label->testAttribute(Qt::WA_SetFont));
    EXPECT_NE(window.label->font().family(), QStringLiteral("SimSun"));
    // The empty entry leaves unnamed components alone; others still convert.
    EXPECT_EQ(window.unnamed->text(), QStringLiteral("简体"));
    EXPECT_EQ(window.memo->toPlainText(), QStringLiteral("簡體\n語言"));
}

// The text gets six trailing spaces and the SimSun font, and the caption is the window's own
// title.
TEST_F(CodeConverterTest, MessageBox)
{
    configure(936, "936");
    ScriptedDialogs dialogs;
    QWidget window;
    window.setWindowTitle(QStringLiteral("录入"));
    TCodeConverter converter(&window);
    // An empty text shows no dialog and returns 0.
    EXPECT_EQ(converter.MessageBox(QString(), tessaro::DialogKind::Information, {tessaro::DialogButton::Ok}), 0);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // The scripted answer is what MessageBox must return.
    dialogs.answer(tessaro::mrYes);
    EXPECT_EQ(converter.MessageBox(QStringLiteral("保存?"), tessaro::DialogKind::Confirmation,
                                   {tessaro::DialogButton::Yes, tessaro::DialogButton::No}),
              tessaro::mrYes);
    ASSERT_EQ(dialogs.messages().size(), 1);
    const auto &request = dialogs.messages().at(0).request;
    EXPECT_EQ(request.text, QStringLiteral("保存?      "));
    EXPECT_EQ(request.caption, QStringLiteral("录入"));
    ASSERT_TRUE(request.font.has_value());
    EXPECT_EQ(request.font->family(), QStringLiteral("SimSun"));

    configure(437, "437");
    TCodeConverter english(&window);
    english.MessageBox(QStringLiteral("Saved"), tessaro::DialogKind::Information, {tessaro::DialogButton::Ok});
    // With the 437 pages the text goes out with no padding.
    EXPECT_EQ(dialogs.messages().last().request.text, QStringLiteral("Saved"));
}

} // namespace
