/*
 * Tests how the localisation module picks a language folder from code pages, reads keyed texts,
 * and applies `.Lng` packages to a window's controls. `TfrmLangBase` builds controls whose object
 * names the packages address, and `TfrmLangLeaf` derives from it so packages for several classes
 * in the chain can be layered. Each test first calls the fixture's `configure`, which writes the
 * code-page settings, and `writePackage`, which writes package files, before creating a form and
 * calling `LoadFormLanguage`, `ReadLangText` or `SetPropertyPath`. The tests cover both failure
 * modes: a malformed package raises `LanguageControllerError`, while a package with a bad encoding
 * is refused quietly with an alert line.
 */
#include "LocalisationFixture.h"

#include "localisation/KLForm.h"
#include "localisation/LanguageController.h"
#include "localisation/PropertyPath.h"

#include "core/CodePage.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

namespace tcp = tessaro::CodePage;

namespace {

// Fixed controls for the packages to address: a label, a panel with a nested label, a combo whose
// current index starts at 1, and a three-column tree. The tree holds `n0` with child `n1`, then
// `n2`; the `AttributePaths` cases expect `Items_1` to reach `n1` and `Items_2` to reach `n2`, so
// item indices count depth-first.
class TfrmLangBase : public TKLForm
{
    Q_OBJECT
public:
    TfrmLangBase()
    {
        label = new QLabel(QStringLiteral("姓名"), this);
        label->setObjectName(QStringLiteral("lblName"));
        panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnlTop"));
        inner = new QLabel(QStringLiteral("内"), panel);
        inner->setObjectName(QStringLiteral("lblInner"));
        combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("cbTopRow"));
        combo->addItems({QStringLiteral("10"), QStringLiteral("20")});
        combo->setCurrentIndex(1);
        list = new QTreeWidget(this);
        list->setObjectName(QStringLiteral("lvCols"));
        list->setHeaderLabels({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        auto *node = new QTreeWidgetItem(list, {QStringLiteral("n0")});
        new QTreeWidgetItem(node, {QStringLiteral("n1")});
        new QTreeWidgetItem(list, {QStringLiteral("n2")});
    }
    QLabel *label;
    QWidget *panel;
    QLabel *inner;
    QComboBox *combo;
    QTreeWidget *list;
};

// Adds nothing, so the class chain runs `TKLForm`, then `TfrmLangBase`, then `TfrmLangLeaf`, and a
// leaf package can override a base one.
class TfrmLangLeaf : public TfrmLangBase
{
    Q_OBJECT
};

// Not derived from `TKLForm`, so its class chain runs up to `QObject`.
class TdmLangSample : public QObject
{
    Q_OBJECT
};

class LanguageTest : public LocalisationFixture
{
};

TEST_F(LanguageTest, FolderByDisplayCodePage)
{
    // Display code page 950 selects `CHT` and 936 selects `CHS`. A 1252 system with no
    // `UICodePage` setting gets `ENG`. Code page 932 gets no folder, and reading then falls back
    // to the default text.
    const struct {
        const char *name;
        int system;
        const char *ui;
        const char *folder; // nullptr: none
    } cases[] = {
            {"traditional", 936, "950", "CHT"},
            {"simplified", 936, "936", "CHS"},
            {"latinSystemWithoutSetting", 1252, nullptr, "ENG"},
            {"japanese", 936, "932", nullptr},
    };
    for (const auto &c : cases) {
        // Every case rewrites the settings and all three packages; each package's `Msg` is its
        // folder name, so the text read back shows which folder was used.
        configure(c.system, c.ui);
        for (const char *language : {"CHS", "CHT", "ENG"})
            writePackage(language, QStringLiteral("TdmSingle"), QByteArray("<TdmSingle><sFailedSave Msg=\"") + language + "\"/></TdmSingle>");
        // The expected folder ends with a slash; with no folder, the result is an empty string.
        const QString expected = c.folder ? clientPath() + QStringLiteral("MultiLanguage/%1/").arg(QLatin1String(c.folder)) : QString();
        EXPECT_EQ(LanguageFolder(TCodeConverter::dtClient), expected) << c.name;
        EXPECT_EQ(ReadLangText(TCodeConverter::dtClient, QStringLiteral("TdmSingle"), QStringLiteral("sFailedSave"),
                               QStringLiteral("保存失败")),
                  c.folder ? QString::fromLatin1(c.folder) : QStringLiteral("保存失败"))
                << c.name;
    }
}

TEST_F(LanguageTest, KeyedTexts)
{
    configure(437, "437");
    // The key sits inside `Msgs`, so keys are found below the root at any depth. Of the two
    // `sLines` elements, only the second has a `Msg`, and the test expects that one, with `&#10;`
    // decoded to a newline and `&lt;&gt;` to `<>`.
    writePackage("ENG", QStringLiteral("TdmSingle"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<TdmSingle><Msgs><sFailedSave Msg=\"Save failed\"/></Msgs>"
                 "<sLines/><sLines Msg=\"=&#10;&lt;&gt;\"/></TdmSingle>");
    // The closing tag lacks its `>`. `ReadLangText` is expected to return the default here rather
    // than raise, unlike `LoadFormLanguage` in `ControllerErrors`.
    writePackage("ENG", QStringLiteral("TBroken"), "<TBroken><sKey Msg=\"x\"></TBroken");
    auto read = [](const char *section, const char *key) {
        return ReadLangText(TCodeConverter::dtClient, QLatin1String(section), QLatin1String(key), QStringLiteral("默认"));
    };
    EXPECT_EQ(read("TdmSingle", "sFailedSave"), QStringLiteral("Save failed"));
    EXPECT_EQ(read("TdmSingle", "sLines"), QStringLiteral("=\n<>"));
    EXPECT_EQ(read("TdmSingle", "sMissing"), QStringLiteral("默认"));
    // A missing package file also gives the default.
    EXPECT_EQ(read("TNoPackage", "sFailedSave"), QStringLiteral("默认"));
    EXPECT_EQ(read("TBroken", "sKey"), QStringLiteral("默认"));
}

TEST_F(LanguageTest, ClassChainBaseFirst)
{
    configure(437, "437");
    TfrmLangLeaf form;
    // The chain is listed base first and stops below the first listed class met going up. Listing
    // `tessaro::Form` makes `TKLForm` the first entry; adding `TKLForm` to the list starts it at
    // `TfrmLangBase`.
    EXPECT_EQ(ClassChain(&form, {QStringLiteral("tessaro::Form")}),
              (QStringList{QStringLiteral("TKLForm"), QStringLiteral("TfrmLangBase"), QStringLiteral("TfrmLangLeaf")}));
    EXPECT_EQ(ClassChain(&form, {QStringLiteral("TKLForm"), QStringLiteral("tessaro::Form")}),
              (QStringList{QStringLiteral("TfrmLangBase"), QStringLiteral("TfrmLangLeaf")}));
    TdmLangSample module;
    // No listed class lies above `TdmLangSample`, so the chain reaches `QObject`.
    EXPECT_EQ(ClassChain(&module, {QStringLiteral("TKLForm"), QStringLiteral("tessaro::Form")}),
              (QStringList{QStringLiteral("QObject"), QStringLiteral("TdmLangSample")}));
}

TEST_F(LanguageTest, LaterClassInChainWins)
{
    configure(437, "437");
    // There is no `TfrmLangBase` package, so that class in the chain is simply skipped. The base
    // package gives the window title plus a label caption and hint; the leaf package then replaces
    // only the caption. The expected hint `From base` shows that later classes override attribute
    // by attribute, not element by element.
    writePackage("ENG", QStringLiteral("TKLForm"), "<TKLForm Caption=\"Base\"><lblName Caption=\"Name\" Hint=\"From base\"/></TKLForm>");
    writePackage("ENG", QStringLiteral("TfrmLangLeaf"), "<TfrmLangLeaf><lblName Caption=\"Candidate name\"/></TfrmLangLeaf>");
    TfrmLangLeaf form;
    form.LoadFormLanguage(&form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Base"));
    EXPECT_EQ(form.label->text(), QStringLiteral("Candidate name"));
    EXPECT_EQ(form.label->toolTip(), QStringLiteral("From base"));
    EXPECT_TRUE(form.LangController()->Active());
    // After loading, the controller stays active and names the last package in the chain.
    EXPECT_EQ(form.LangController()->LangPackageName(), QStringLiteral("TfrmLangLeaf"));
}

TEST_F(LanguageTest, AttributePaths)
{
    configure(437, "437");
    TfrmLangLeaf form;
    QObject *label = form.label;
    QObject *combo = form.combo;
    QObject *list = form.list;
    const struct {
        QObject *target;
        const char *path;
        const char *value;
        // Reads back the effect of the case's assignment as a string, so every kind of property is
        // compared the same way.
        std::function<QString()> actual;
        const char *expected;
    } cases[] = {
            {label, "Caption", "Name", [&] { return form.label->text(); }, "Name"},
            {label, "Hint", "Tip", [&] { return form.label->toolTip(); }, "Tip"},
            {combo, "Items_3", "40", [&] { return form.combo->itemText(2) + QLatin1Char('|') + form.combo->itemText(3); }, "|40"},
            {combo, "Items_0", "first", [&] { return QString::number(form.combo->currentIndex()) + form.combo->itemText(0); }, "1first"},
            {combo, "Items_x", "ignored", [&] { return form.combo->itemText(0); }, "first"},
            {list, "Columns_1.Caption", "Second", [&] { return form.list->headerItem()->text(1); }, "Second"},
            {list, "Items_1.Caption", "child", [&] { return form.list->topLevelItem(0)->child(0)->text(0); }, "child"},
            {list, "Items_2.Text", "last", [&] { return form.list->topLevelItem(1)->text(0); }, "last"},
            {label, "Font.Color", "clRed", [&] { return form.label->palette().color(QPalette::WindowText).name(); }, "#ff0000"},
            {label, "Font.Color", "$00FF0000", [&] { return form.label->palette().color(QPalette::WindowText).name(); }, "#0000ff"},
            {label, "Font.Style", "[fsBold]", [&] { return QString::number(form.label->font().bold()); }, "1"},
            {label, "Visible", "False", [&] { return QString::number(form.label->isVisibleTo(&form)); }, "0"},
            {label, "NoSuch.Caption", "x", [&] { return form.label->text(); }, "Name"},
            {label, "Unknown", "x", [&] { return form.label->text(); }, "Name"},
    };
    // The cases run in order on one form, so later ones depend on earlier ones. `Items_x` expects
    // `first` from the `Items_0` case, and `NoSuch.Caption` expects `Name` from the first case.
    // `Items_3` on two items pads the combo to four, giving `|40` for the empty item 2 and item 3.
    // `$00FF0000` is expected as `#0000ff`, so after the leading `00` the bytes read as blue,
    // green, red.
    for (const auto &c : cases) {
        SetPropertyPath(c.target, QString::fromLatin1(c.path), QString::fromUtf8(c.value));
        EXPECT_EQ(c.actual(), QString::fromUtf8(c.expected)) << c.path << '=' << c.value;
    }
    // None of the item edits moved the selection away from index 1.
    EXPECT_EQ(form.combo->currentIndex(), 1);
}

TEST_F(LanguageTest, ElementsAnywhereExclusionsAndComboIndex)
{
    configure(437, "437");
    // The root element's name differs from the class name, and `cbTopRow` appears twice. The test
    // expects the hint of the first, deeper one, `Rows`, and its `Items_3` to pad the combo to
    // four items.
    writePackage("ENG", QStringLiteral("TfrmLangLeaf"),
                 "<Root><Group><Deeper><cbTopRow Hint=\"Rows\" Items_3=\"40\"/></Deeper></Group>"
                 "<pnlTop Hint=\"Panel\"/><lblInner Caption=\"Inner\"/><cbTopRow Hint=\"second\"/></Root>");
    TfrmLangLeaf form;
    // The excluded name is matched after trimming and ignoring case. Only the panel's own
    // attributes are skipped; its child `lblInner` still takes its caption.
    form.LangController()->SetExcludeControls({QStringLiteral("  PNLTOP ")});
    form.LoadFormLanguage(&form);
    EXPECT_EQ(form.combo->toolTip(), QStringLiteral("Rows"));
    EXPECT_EQ(form.combo->count(), 4);
    EXPECT_EQ(form.combo->currentIndex(), 1);
    EXPECT_EQ(form.panel->toolTip(), QString());
    EXPECT_EQ(form.inner->text(), QStringLiteral("Inner"));
}

TEST_F(LanguageTest, ControllerErrors)
{
    configure(437, "437");
    // A malformed leaf package must make `LoadFormLanguage` raise, and the label keeps its
    // built-in text, so nothing from the file is applied.
    writePackage("ENG", QStringLiteral("TfrmLangLeaf"), "<TfrmLangLeaf><lblName Caption=\"x\"></TfrmLangLeaf");
    TfrmLangLeaf form;
    try {
        form.LoadFormLanguage(&form);
        FAIL() << "a malformed package must raise";
    } catch (const LanguageControllerError &error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_EQ(form.label->text(), QStringLiteral("姓名"));

    // A fresh controller has neither a file name nor an active state. `Apply` before activation
    // and activation without a file each raise with their own message.
    TKlLangController controller;
    try {
        controller.Apply(&form);
        FAIL();
    } catch (const LanguageControllerError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("No active LanguageController!"));
    }
    try {
        controller.SetActive(true);
        FAIL();
    } catch (const LanguageControllerError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Cannot Find File !"));
    }
}

TEST_F(LanguageTest, GetLangTextConvertsDefault)
{
    // No `TdmSingle` package is written here, so the default is returned. With the fourth argument
    // `true` and display code page 950, it comes back converted to Traditional; without it,
    // unchanged.
    configure(936, "950");
    TfrmLangLeaf form;
    EXPECT_EQ(form.GetLangText(QStringLiteral("TdmSingle"), QStringLiteral("sFailedSave"), QStringLiteral("保存失败"), true),
              QStringLiteral("保存失敗"));
    EXPECT_EQ(form.GetLangText(QStringLiteral("TdmSingle"), QStringLiteral("sFailedSave"), QStringLiteral("保存失败")),
              QStringLiteral("保存失败"));
}

TEST_F(LanguageTest, ShowAppliesPackagesWhenAsked)
{
    configure(437, "437");
    writePackage("ENG", QStringLiteral("TfrmLangLeaf"), "<TfrmLangLeaf Caption=\"Shown\"/>");
    // `show` applies the packages by default. `SetLanguageAtShow(false)` before `show` leaves the
    // title as `KLForm`.
    TfrmLangLeaf shown;
    shown.show();
    EXPECT_EQ(shown.windowTitle(), QStringLiteral("Shown"));
    TfrmLangLeaf quiet;
    quiet.SetLanguageAtShow(false);
    quiet.show();
    EXPECT_EQ(quiet.windowTitle(), QStringLiteral("KLForm"));
}

TEST_F(LanguageTest, EnglishDisplayGivesLatinFontAtCreation)
{
    // Display code page 437 makes `FormCreate` give the label the Tahoma family; display code page
    // 936 does not.
    configure(437, "437");
    TfrmLangLeaf form;
    form.FormCreate();
    EXPECT_EQ(form.label->font().family(), QStringLiteral("Tahoma"));
    configure(936, "936");
    TfrmLangLeaf chinese;
    chinese.FormCreate();
    EXPECT_NE(chinese.label->font().family(), QStringLiteral("Tahoma"));
}

TEST_F(LanguageTest, RootAttributesSkipPopUpMenus)
{
    configure(437, "437");
    // The root element's `Caption` and `Hint` are expected to reach the window only; the pop-up
    // menu child keeps its title and gets no tooltip.
    writePackage("ENG", QStringLiteral("TfrmLangLeaf"), "<TfrmLangLeaf Caption=\"Window\" Hint=\"Window hint\"/>");
    TfrmLangLeaf form;
    auto *menu = new QMenu(QStringLiteral("编辑"), &form);
    menu->setObjectName(QStringLiteral("pmGrid"));
    form.LoadFormLanguage(&form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Window"));
    EXPECT_EQ(menu->title(), QStringLiteral("编辑"));
    EXPECT_EQ(menu->toolTip(), QString());
}

// A package is text in the encoding its declaration names; one that cannot be
// read as such is refused with an alert line, never shown as something else.
TEST_F(LanguageTest, PackagesDecodeByTheirDeclaredEncoding)
{
    configure(437, "437");
    // A null `declared` writes no XML declaration. The caption is written both as a control
    // attribute and as a keyed `Msg`, so both read paths are checked.
    auto package = [](const char *declared, const QByteArray &caption) {
        QByteArray xml = declared ? QByteArray("<?xml version=\"1.0\" encoding=\"") + declared + "\"?>\n" : QByteArray();
        return xml + "<TfrmLangLeaf><lblName Caption=\"" + caption + "\"/><sKey Msg=\"" + caption + "\"/></TfrmLangLeaf>";
    };
    // Mixes simplified and traditional characters, so a UTF-8 package is shown to pass both
    // through untouched.
    const QString name = QStringLiteral("头发名稱");
    const QString traditional = QStringLiteral("頭髮名稱");
    struct Case {
        const char *name;
        QByteArray xml;
        QString expected; // empty: refused, the built-in text stays
    };
    // Encoding names are matched ignoring case. Undeclared bytes are taken as UTF-8, so undeclared
    // GBK bytes are refused, as are GBK bytes declared as UTF-8. An unknown name, a name
    // containing a path, and Big5 text missing its last byte are all refused too.
    const Case cases[] = {
            {"gb2312", package("GB2312", tcp::encode(QStringLiteral("头发名称"), tcp::GBK)), QStringLiteral("头发名称")},
            {"gbkLowerCase", package("gbk", tcp::encode(QStringLiteral("头发名称"), tcp::GBK)), QStringLiteral("头发名称")},
            {"big5", package("Big5", tcp::encode(traditional, tcp::Big5)), traditional},
            {"utf8Declared", package("UTF-8", name.toUtf8()), name},
            {"utf8Undeclared", package(nullptr, name.toUtf8()), name},
            {"gbkUndeclared", package(nullptr, tcp::encode(QStringLiteral("头发名称"), tcp::GBK)), QString()},
            {"gbkDeclaredUtf8", package("UTF-8", tcp::encode(QStringLiteral("头发名称"), tcp::GBK)), QString()},
            {"unknownEncoding", package("x-no-such-encoding", "abc"), QString()},
            {"encodingWithPath", package("../../GBK", "abc"), QString()},
            {"truncatedBig5", package("Big5", tcp::encode(traditional, tcp::Big5).chopped(1)), QString()},
    };
    const QString alertFile = clientPath() + QStringLiteral("Log/Alert_LanguagePackage_")
            + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    for (const Case &c : cases) {
        // The log is removed before each case, so its presence or absence reflects that case
        // alone.
        QFile::remove(alertFile);
        writePackage("ENG", QStringLiteral("TfrmLangLeaf"), c.xml);
        TfrmLangLeaf form;
        // A refused encoding must not raise, unlike malformed XML; it deactivates the controller
        // and writes an alert line naming the package file.
        EXPECT_NO_THROW(form.LoadFormLanguage(&form)) << c.name;
        const QString keyed = ReadLangText(TCodeConverter::dtClient, QStringLiteral("TfrmLangLeaf"), QStringLiteral("sKey"),
                                           QStringLiteral("默认"));
        if (c.expected.isEmpty()) {
            EXPECT_EQ(form.label->text(), QStringLiteral("姓名")) << c.name;
            EXPECT_EQ(keyed, QStringLiteral("默认")) << c.name;
            EXPECT_FALSE(form.LangController()->Active()) << c.name;
            QFile alerts(alertFile);
            ASSERT_TRUE(alerts.open(QIODevice::ReadOnly)) << c.name << ": no alert line";
            EXPECT_TRUE(QString::fromUtf8(alerts.readAll()).contains(QStringLiteral("TfrmLangLeaf.Lng"))) << c.name;
        } else {
            EXPECT_EQ(form.label->text(), c.expected) << c.name;
            EXPECT_EQ(keyed, c.expected) << c.name;
            EXPECT_FALSE(QFile::exists(alertFile)) << c.name;
        }
    }
}

} // namespace

#include "LanguageTest.moc"
