/*
 * Exercises the colour-rule module: reading the attribute texts stored in colour rows, turning
 * colour numbers into colours, building filter text from selected conditions, loading rule
 * components per section from an XML document, and applying them to grid cells and edit controls.
 * The shared Document and the Window, whose controls carry the component names, feed
 * TColorComponents::Load. Colour rows arrive in a ClientDataSet filled through an encoded packet,
 * with key columns and one text column per component. PaintCell and ColourControls find the row by
 * its key values and apply its attribute text. SaveControlColors runs before any colouring so that
 * empty rows and RestoreControlColors can give controls back their own look.
 */
#include "controls/FDBGrid.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Packet.h"
#include "query/libColormanage.h"

#include <QLineEdit>
#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Two sections, head and body, list components by name with an enable flag, and each condition
// carries colorx, bkcolor and msg attributes; the &gt; entity reads as > once parsed. edTA004 is
// disabled, and TH012 names no control in the window.
const QString Document = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<colormanager>
  <head>
    <component name="gdHead" enable="Y">
      <condition value="CNDTA.TA009 = '1'" colorx="16711680" bkcolor="" msg="male"/>
      <condition value="CNDTA.TA008 = ''" colorx="" bkcolor="11534335" msg="no id"/>
    </component>
    <component name="edTA003" enable="Y">
      <condition value="CNDTA.TA042 = 'Y'" colorx="255" msg="graduate"/>
    </component>
    <component name="edTA004" enable="N">
      <condition value="1=1" colorx="255" msg="off"/>
    </component>
  </head>
  <body>
    <component name="gdBody1" enable="Y">
      <condition value="CNDTH.TH008 = '2'" colorx="255" msg="refused"/>
    </component>
    <component name="TH012" enable="Y">
      <condition value="CNDTH.TH012 &gt;= 90" colorx="32768" msg="high"/>
    </component>
  </body>
</colormanager>)");

// A window with the controls the document names.
struct Window {
    // Declared first so it is built before the children below, which take it as parent; Load finds
    // them by object name under &form, and Qt deletes them along with it.
    QWidget form;
    TFDBGrid *gdHead = new TFDBGrid(&form);
    TFDBGrid *gdBody1 = new TFDBGrid(&form);
    QLineEdit *edTA003 = new QLineEdit(&form);
    QLineEdit *edTA004 = new QLineEdit(&form);
    Window()
    {
        // Load matches components to controls through these object names, so without them no
        // component would find its control.
        gdHead->setObjectName(QStringLiteral("gdHead"));
        gdBody1->setObjectName(QStringLiteral("gdBody1"));
        edTA003->setObjectName(QStringLiteral("edTA003"));
        edTA004->setObjectName(QStringLiteral("edTA004"));
    }
};

// A string column of size 255 for a test packet; passing FieldDef::Key in flags marks a key
// column.
FieldDef text(const char *name, int flags = 0)
{
    return { QLatin1String(name), FieldType::String, 255, flags, {}, {} };
}

// Colour rows as the server sends them: key, then one column per component.
void fill(ClientDataSet &ds, const FieldDefs &fields, const QList<Row> &rows)
{
    // Rows go through Packets::encode and setData, the same path that server data takes, rather
    // than being written into the data set directly.
    DataPacket p;
    p.fields = fields;
    p.rows = rows;
    ds.setData(Packets::encode(p));
}

// The look a cell has before any rule is applied: default font, black text and the background
// QColor(251, 255, 236).
TCellColors plainCell()
{
    return { QFont(), Qt::black, QColor(251, 255, 236) };
}

// Renders a cell as 'text/background' colour numbers with ' bold' and ' italic' appended, so a
// whole cell compares as one string; black text renders as 0.
QString look(const TCellColors &c)
{
    return QStringLiteral("%1/%2%3%4")
        .arg(Colormanage::NumberOfColor(c.fontColor))
        .arg(Colormanage::NumberOfColor(c.background))
        .arg(c.font.bold() ? QStringLiteral(" bold") : QString())
        .arg(c.font.italic() ? QStringLiteral(" italic") : QString());
}

} // namespace

TEST(ColourRulesTest, AttributeTextsAndColourNumbers)
{
    // The first pair with the name wins, a name counts only when it is the whole name at the start
    // of a pair, a final pair may lack its semicolon, a lone quote reads as empty, and a missing
    // name gives an empty string.
    const struct {
        const char *name, *text, *attribute, *expected;
    } cases[] = {
        { "first of two", "colorx=255;msg=a;colorx=16711680;msg=b;", "colorx", "255" },
        { "missing", "colorx=255;", "bkcolor", "" },
        { "lone quote is empty", "msg=';colorx=1;", "msg", "" },
        { "last pair without semicolon", "colorx=255;msg=end", "msg", "end" },
        { "name inside a message is no pair", "msg=set colorx=9 here;colorx=255;", "colorx", "255" },
        { "bkcolor is not colorx", "bkcolor=77;", "colorx", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Colormanage::AttributeValue(QString::fromUtf8(c.text), QLatin1String(c.attribute)),
            QString::fromUtf8(c.expected))
            << c.name;

    // Red sits in the low byte and blue in the high one: 255 is red, 16711680 is blue and 16777215
    // is white.
    EXPECT_EQ(Colormanage::ColorOfNumber(QStringLiteral("255")), QColor(255, 0, 0)) << "red is the low byte";
    EXPECT_EQ(Colormanage::ColorOfNumber(QStringLiteral("16711680")), QColor(0, 0, 255));
    EXPECT_EQ(Colormanage::ColorOfNumber(QStringLiteral("16777215")), QColor(255, 255, 255));
    // Numbers above 16777215, negative numbers, colour names and empty text give no colour.
    EXPECT_FALSE(Colormanage::ColorOfNumber(QStringLiteral("16777216")));
    EXPECT_FALSE(Colormanage::ColorOfNumber(QStringLiteral("-16777211")));
    EXPECT_FALSE(Colormanage::ColorOfNumber(QStringLiteral("clRed")));
    EXPECT_FALSE(Colormanage::ColorOfNumber(QString()));
    // ContrastColor subtracts each channel from 255: (10, 200, 255) becomes (245, 55, 0), and
    // white becomes black.
    EXPECT_EQ(Colormanage::ContrastColor(QColor(255, 255, 255)), QColor(0, 0, 0));
    EXPECT_EQ(Colormanage::ContrastColor(QColor(10, 200, 255)), QColor(245, 55, 0));
}

TEST(ColourRulesTest, FilterTextJoinsSelectedConditionsWithTheCurrentOne)
{
    // Builds a condition list from value and selected-flag pairs, leaving every other field at its
    // default.
    const auto conditions = [](std::initializer_list<std::pair<const char *, bool>> list) {
        TColorConditions out;
        for (const auto &[value, selected] : list) {
            TColorCondition c;
            c.Value = QLatin1String(value);
            c.Selected = selected;
            out.append(c);
        }
        return out;
    };
    // Each selected condition is wrapped as ' ( X ) ' and joined with ' or '. A non-blank current
    // condition goes first, as '(C) and ( ... )'. With nothing selected, the current text comes
    // back unchanged. A blank current condition is dropped. A current text that already has the
    // filtered form is replaced, not wrapped again. $$ before a table becomes the company argument
    // followed by two dots.
    const struct {
        const char *name;
        TColorConditions conditions;
        const char *current, *expected;
    } cases[] = {
        { "two selected and a current one", conditions({ { "A", true }, { "B", true }, { "X", false } }), "C",
            "(C) and ( ( A ) or  ( B ) )" },
        { "none selected keeps the current one", conditions({ { "A", false } }), "C", "C" },
        { "blank current condition", conditions({ { "A", true } }), "  ", " ( A ) " },
        { "current condition already filtered", conditions({ { "A", true } }), "(C) and ( ( A ) )", " ( A ) " },
        { "company prefix", conditions({ { "TA001 IN (SELECT TH001 FROM $$CNDTH)", true } }), "",
            " ( TA001 IN (SELECT TH001 FROM OWJnez49..CNDTH) ) " },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ColourFilterText(c.conditions, QLatin1String(c.current), QStringLiteral("OWJnez49")),
            QLatin1String(c.expected))
            << c.name;
}

TEST(ColourRulesTest, SectionsSelectEnabledComponentsAndTheirControls)
{
    Window w;
    TColorComponents head;
    // Load keeps only the components under the named section whose enable is Y, in document order,
    // and binds each one to the child of &w.form with the same object name.
    head.Load(Document, QStringLiteral("head"), &w.form);
    ASSERT_EQ(head.Items().size(), 2) << "edTA004 is not enabled";
    EXPECT_EQ(head.Items().at(0).Control, w.gdHead);
    EXPECT_EQ(head.Items().at(0).Conditions.size(), 2);
    // Condition attributes are kept as raw text, not turned into colours at load time.
    EXPECT_EQ(head.Items().at(0).Conditions.at(1).BkColor, QStringLiteral("11534335"));
    EXPECT_EQ(head.Items().at(1).Control, w.edTA003);
    EXPECT_EQ(head.Items().at(1).Conditions.at(0).Msg, QStringLiteral("graduate"));

    TColorComponents body;
    body.Load(Document, QStringLiteral("body"), &w.form);
    ASSERT_EQ(body.Items().size(), 2);
    EXPECT_EQ(body.Items().at(0).Control, w.gdBody1);
    // gdBody1 is a control itself and gets no SubName, while TH012 is kept as a SubName under
    // gdBody1.
    EXPECT_TRUE(body.Items().at(0).SubName.isEmpty());
    EXPECT_EQ(body.Items().at(1).Control, w.gdBody1) << "a body column belongs to the body grid";
    EXPECT_EQ(body.Items().at(1).SubName, QStringLiteral("TH012"));
    // Find matches SubName regardless of case, so 'th012' finds TH012. With an empty SubName it
    // finds the component by control name. Both return pointers into Items().
    EXPECT_EQ(body.Find(QString(), QStringLiteral("th012")), &body.Items()[1]);
    EXPECT_EQ(body.Find(QStringLiteral("gdBody1"), QString()), &body.Items()[0]);

    TColorComponents none;
    // Empty text, or a document without the section, yields no components rather than an error;
    // only unparsable XML throws, with BadDocumentText as its message.
    none.Load(QString(), QStringLiteral("head"), &w.form);
    EXPECT_TRUE(none.IsEmpty());
    none.Load(QStringLiteral("<other/>"), QStringLiteral("head"), &w.form);
    EXPECT_TRUE(none.IsEmpty()) << "text without matching nodes";
    try {
        none.Load(QStringLiteral("<colormanager><head>"), QStringLiteral("head"), &w.form);
        ADD_FAILURE() << "broken XML loaded";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), Colormanage::BadDocumentText());
    }
}

TEST(ColourRulesTest, WholeRowsAndSingleBodyCells)
{
    Window w;
    TColorComponents body;
    body.Load(Document, QStringLiteral("body"), &w.form);
    ClientDataSet colours;
    // Colour rows are keyed by TH001 and TH002, with one column per body component holding its
    // attribute text. Row 0002 has no text, and row 0003 sets white text on a white background for
    // TH012.
    fill(colours, { text("TH001", FieldDef::Key), text("TH002", FieldDef::Key), text("gdBody1"), text("TH012") },
        {
            { QStringLiteral("C1"), QStringLiteral("0001"), QStringLiteral("colorx=255;msg=refused;"),
                QStringLiteral("colorx=32768;msg=high;") },
            { QStringLiteral("C1"), QStringLiteral("0002"), QString(), QString() },
            { QStringLiteral("C1"), QStringLiteral("0003"), QString(),
                QStringLiteral("bkcolor=16777215;colorx=16777215;") },
        });
    const QStringList keys { QStringLiteral("TH001"), QStringLiteral("TH002") };
    // Paints one field of the row keyed C1 plus seq, starting from plainCell, and returns the look
    // string.
    const auto paint = [&](const char *seq, const char *field) {
        TCellColors cell = plainCell();
        body.PaintCell(w.gdBody1, &colours, keys, VariantList { QStringLiteral("C1"), QString::fromLatin1(seq) },
            QLatin1String(field), cell);
        return look(cell);
    };
    const QString plain = look(plainCell());
    // The gdBody1 row rule colours every field, so only the text number changes; section(1) keeps
    // plain's background and style part.
    EXPECT_EQ(paint("0001", "TH005"), QStringLiteral("255/") + plain.section(QLatin1Char('/'), 1)) << "row rule";
    EXPECT_EQ(paint("0001", "TH012"), QStringLiteral("32768/") + plain.section(QLatin1Char('/'), 1))
        << "the column's own rule, not the row's";
    EXPECT_EQ(paint("0002", "TH005"), plain) << "no condition met";
    // White text on a white background is replaced with the contrast of the background, black,
    // which gives 0/16777215.
    EXPECT_EQ(paint("0003", "TH012"), QStringLiteral("0/16777215")) << "white on white becomes black on white";
    EXPECT_EQ(paint("0009", "TH005"), plain) << "no colour row";
    TCellColors cell = plainCell();
    // PaintCell returns false when the grid it is given has no rules in this set.
    EXPECT_FALSE(body.PaintCell(
        w.gdHead, &colours, keys, { QStringLiteral("C1"), QStringLiteral("0001") }, QStringLiteral("TH005"), cell))
        << "another grid";
}

TEST(ColourRulesTest, AnUnreadableRuleIsSkippedAndTheOthersStillApply)
{
    Window w;
    // The grid's rows, and its column TA003 alone.
    const QString document
        = QStringLiteral("<colormanager><body>"
                         "<component name=\"gdHead\" enable=\"Y\"><condition value=\"1=1\"/></component>"
                         "<component name=\"TA003\" enable=\"Y\"><condition value=\"1=1\"/></component>"
                         "</body></colormanager>");
    TColorComponents rules;
    // The fourth argument makes gdHead the grid that column components such as TA003 attach to.
    rules.Load(document, QStringLiteral("body"), &w.form, QStringLiteral("gdHead"));
    ClientDataSet colours;
    // K1's row text has a colour name where a number belongs, and K2's column text has an
    // unreadable background.
    fill(colours, { text("TA001", FieldDef::Key), text("gdHead"), text("TA003") },
        { { QStringLiteral("K1"), QStringLiteral("colorx=red;bold=Y;"), QStringLiteral("colorx=255;italic=Y;") },
            { QStringLiteral("K2"), QStringLiteral("colorx=16711680;bold=Y;"), QStringLiteral("bkcolor=x;") } });
    const auto paint = [&](const char *key, const char *field) {
        TCellColors cell = plainCell();
        rules.PaintCell(w.gdHead, &colours, { QStringLiteral("TA001") }, VariantList { QString::fromLatin1(key) },
            QLatin1String(field), cell);
        return look(cell);
    };
    const QString plain = look(plainCell());
    const QString background = plain.section(QLatin1Char('/'), 1);
    // A rule with any unreadable colour is skipped whole, so its bold=Y is not applied either.
    EXPECT_EQ(paint("K1", "TA002"), plain) << "an unreadable colour skips its rule, style included";
    EXPECT_EQ(paint("K1", "TA003"), QStringLiteral("255/") + background + QStringLiteral(" italic"));
    // When the cell's own column rule is unreadable, the cell stays plain and does not fall back
    // to K2's row rule, which would make it blue and bold.
    EXPECT_EQ(paint("K2", "TA003"), plain) << "the cell's own rule is unreadable";
    EXPECT_EQ(paint("K2", "TA002"), QStringLiteral("16711680/") + background + QStringLiteral(" bold"));
}

TEST(ColourRulesTest, EditFieldsTakeTheRowsColoursAndGiveThemBack)
{
    Window w;
    // edTA004 starts with its own Base colour (255, 255, 175), which the colouring must keep.
    QPalette required = w.edTA004->palette();
    required.setColor(QPalette::Base, QColor(255, 255, 175));
    w.edTA004->setPalette(required);
    const QString document
        = QStringLiteral("<colormanager><head>"
                         "<component name=\"edTA003\" enable=\"Y\"><condition value=\"1=1\"/></component>"
                         "<component name=\"edTA004\" enable=\"Y\"><condition value=\"1=1\"/></component>"
                         "</head></colormanager>");
    TColorComponents head;
    head.Load(document, QStringLiteral("head"), &w.form);
    // SaveControlColors runs after Load and before any colouring. It records each control's
    // palette and font, which empty rows and RestoreControlColors later put back.
    head.SaveControlColors();
    const QColor ownText = w.edTA003->palette().color(QPalette::Text);
    const QColor ownBase = w.edTA003->palette().color(QPalette::Base);
    ClientDataSet colours;
    fill(colours, { text("TA001", FieldDef::Key), text("edTA003"), text("edTA004") },
        { { QStringLiteral("K1"), QStringLiteral("bkcolor=65280;colorx=255;bold=Y;"),
              QStringLiteral("bkcolor=65280;colorx=11534335;italic=Y;") },
            { QStringLiteral("K2"), QString(), QString() } });
    const QStringList keys { QStringLiteral("TA001") };

    // For K1, edTA003 gets 65280 as a green background, 255 as red text, and bold.
    head.ColourControls(&colours, keys, { QStringLiteral("K1") });
    EXPECT_EQ(w.edTA003->palette().color(QPalette::Base), QColor(0, 255, 0));
    EXPECT_EQ(w.edTA003->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_TRUE(w.edTA003->font().bold());
    EXPECT_EQ(w.edTA004->palette().color(QPalette::Base), QColor(255, 255, 175)) << "the required colour stays";
    // edTA004 keeps its own Base, and its text becomes the channel inverse of that Base, (0, 0,
    // 80), instead of the rule's colorx.
    EXPECT_EQ(w.edTA004->palette().color(QPalette::Text), QColor(0, 0, 80)) << "text on its own colour is contrasted";
    EXPECT_TRUE(w.edTA004->font().italic());

    // K2 has no rule text, so both controls go back to what SaveControlColors recorded.
    head.ColourControls(&colours, keys, { QStringLiteral("K2") });
    EXPECT_EQ(w.edTA003->palette().color(QPalette::Base), ownBase) << "a row without rules shows the own look";
    EXPECT_EQ(w.edTA003->palette().color(QPalette::Text), ownText);
    EXPECT_FALSE(w.edTA003->font().bold());

    head.ColourControls(&colours, keys, { QStringLiteral("K1") });
    // Restoring also resets the font style, so the italic set for edTA004 by K1 is gone.
    head.RestoreControlColors();
    EXPECT_EQ(w.edTA003->palette().color(QPalette::Base), ownBase);
    EXPECT_EQ(w.edTA004->palette().color(QPalette::Base), QColor(255, 255, 175));
    EXPECT_FALSE(w.edTA004->font().italic());

    ClientDataSet partial;
    fill(partial, { text("TA001", FieldDef::Key), text("edTA003") },
        { { QStringLiteral("K1"), QStringLiteral("colorx=255;") } });
    // partial has no edTA004 column, so edTA003 is coloured while edTA004 is left at its saved
    // text colour.
    head.ColourControls(&partial, keys, { QStringLiteral("K1") });
    EXPECT_EQ(w.edTA003->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(w.edTA004->palette().color(QPalette::Text), head.Items().at(1).SavedFontColor)
        << "a missing column ends the row's colouring";
}
