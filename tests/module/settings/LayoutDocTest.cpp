/*
 * Checks TMT_Doc, an XML layout document, and the Layout functions that apply it to datasets. Load
 * falls back to a fixed default document when the text is unusable. Settings are looked up by
 * component ID, or by grid and field ID. An absent setting answers TMT_Doc::Missing, two NUL
 * characters, so it differs from an empty value. SetLanguage decides which language-tagged setting
 * is seen. ApplyGridFields and ApplyBodyDefaults copy settings onto dataset fields and skip any
 * value that does not fit.
 */
#include "settings/LayoutDoc.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "settings/LayoutFields.h"

#include <gtest/gtest.h>

using tessaro::ClientDataSet;
using tessaro::FieldType;

namespace {

// A closed dataset with one text field per letter, in letter order.
void addFields(ClientDataSet &dataSet, const QString &letters)
{
    // Fields are named by single letters, each a string of width 10, so order() spells out the
    // field order.
    for (const QChar letter : letters)
        dataSet.addField(QString(letter), FieldType::String, 10);
}

QString order(const ClientDataSet &dataSet)
{
    QString names;
    for (const tessaro::Field *field : dataSet.fields())
        names += field->fieldName();
    return names;
}

// The result of Load is ignored; a failed load still yields the default document.
TMT_Doc loaded(const QString &text)
{
    TMT_Doc doc;
    doc.Load(text);
    return doc;
}

} // namespace

TEST(LayoutDocTest, UnusableTextGivesTheDefaultDocument)
{
    // The oversized text is seven characters longer than TMT_Doc::MaxTextLength, the run of x
    // alone being that length.
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        { "empty", QString() },
        { "blank", QStringLiteral("  \n ") },
        { "notXml", QStringLiteral("<MT_User><Components>") },
        { "noElement", QStringLiteral("<?xml version=\"1.0\"?><!-- nothing -->") },
        { "oversized",
            QStringLiteral("<a>") + QString(TMT_Doc::MaxTextLength, QLatin1Char('x')) + QStringLiteral("</a>") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TMT_Doc doc;
        EXPECT_FALSE(doc.Load(c.text));
        EXPECT_TRUE(doc.IsDefault());
        EXPECT_TRUE(doc.Components().isEmpty());
        // The default text starts with a GB2312 XML declaration and a comment, and ends with an
        // MT_User holding an empty Components element.
        EXPECT_TRUE(doc.Text().startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"GB2312\"?><!--")));
        EXPECT_TRUE(doc.Text().endsWith(QLatin1String("<MT_User CompanyID=\"\" ProgID=\"\"><Components/></MT_User>")));
    }
    // Any root is accepted, and Components is created when missing.
    TMT_Doc doc;
    EXPECT_TRUE(doc.Load(QStringLiteral("<Layout><gdHead/></Layout>")));
    EXPECT_FALSE(doc.IsDefault());
    EXPECT_TRUE(doc.Text().contains(QLatin1String("<Components")));
}

TEST(LayoutDocTest, ASettingTheDocumentDoesNotMentionIsTwoNulCharacters)
{
    const TMT_Doc doc
        = loaded(QStringLiteral("<MT_User><Components>"
                                "<Component ID=\"edUDF01\"><DataSource>Custom</DataSource><RefCondID/></Component>"
                                "</Components><gdBody1><Field ID=\"UDF01\"><F2Field>TH004</F2Field></Field>"
                                "</gdBody1></MT_User>"));
    // Missing is compared against throughout this test, so its size and content are pinned here.
    ASSERT_EQ(TMT_Doc::Missing.size(), 2);
    EXPECT_EQ(TMT_Doc::Missing.at(0), QChar(0));
    EXPECT_EQ(TMT_Doc::Missing.at(1), QChar(0));

    EXPECT_EQ(doc.ComponentSetting(QStringLiteral("edUDF01"), QStringLiteral("DataSource")), QStringLiteral("Custom"));
    // An element with no text gives an empty string, never Missing, so callers can tell a blank
    // setting from an absent one.
    EXPECT_EQ(doc.ComponentSetting(QStringLiteral("edUDF01"), QStringLiteral("RefCondID")), QString())
        << "an empty element is an empty setting";
    EXPECT_EQ(doc.ComponentSetting(QStringLiteral("edUDF01"), QStringLiteral("RefFileID")), TMT_Doc::Missing);
    EXPECT_EQ(doc.ComponentSetting(QStringLiteral("edUDF02"), QStringLiteral("DataSource")), TMT_Doc::Missing);
    EXPECT_NE(TMT_Doc::Missing, QString());

    // A grid lookup needs the grid, the field ID and the setting all to match; a wrong field or a
    // wrong grid gives Missing.
    EXPECT_EQ(doc.GridFieldSetting(QStringLiteral("gdBody1"), QStringLiteral("UDF01"), QStringLiteral("F2Field")),
        QStringLiteral("TH004"));
    EXPECT_EQ(doc.GridFieldSetting(QStringLiteral("gdBody1"), QStringLiteral("UDF01"), QStringLiteral("RefFieldID")),
        TMT_Doc::Missing);
    EXPECT_EQ(doc.GridFieldSetting(QStringLiteral("gdBody1"), QStringLiteral("UDF02"), QStringLiteral("F2Field")),
        TMT_Doc::Missing);
    EXPECT_EQ(doc.GridFieldSetting(QStringLiteral("gdBody2"), QStringLiteral("UDF01"), QStringLiteral("F2Field")),
        TMT_Doc::Missing);
    // A document that was never loaded answers Missing as well.
    EXPECT_EQ(TMT_Doc().ComponentSetting(QStringLiteral("edUDF01"), QStringLiteral("DataSource")), TMT_Doc::Missing);
}

TEST(LayoutDocTest, ASettingWrittenForTheDisplayLanguageReplacesTheOneForEveryLanguage)
{
    // The English caption stands first in the grid field, last in the component.
    const QString text = QStringLiteral("<MT_User><Components>"
                                        "<Component ID=\"edTA022\"><Caption>英文名</Caption>"
                                        "<Caption Lang=\"ENG\">Latin name</Caption><Hint>提示</Hint></Component>"
                                        "</Components><gdHead><Field ID=\"TA022\">"
                                        "<DisplayLabel Lang=\"eng\">Latin name</DisplayLabel>"
                                        "<DisplayLabel>英文名</DisplayLabel></Field></gdHead></MT_User>");
    const struct {
        const char *language;
        const char *caption;
    } cases[] = { { "ENG", "Latin name" }, { "CHS", "英文名" }, { "CHT", "英文名" }, { "", "英文名" } };
    // Only ENG picks the Lang="ENG" caption; CHS, CHT and an empty language keep the untagged one.
    // The grid field's Lang="eng" is matched too, so the tag is compared without regard to case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        TMT_Doc doc = loaded(text);
        doc.SetLanguage(QString::fromLatin1(c.language));
        const QString caption = QString::fromUtf8(c.caption);
        const QList<TMT_Doc::Entry> components = doc.Components();
        ASSERT_EQ(components.size(), 1);
        // Whichever of the two captions comes first in the text, exactly one is kept, and it stays
        // ahead of the hint.
        ASSERT_EQ(components.at(0).settings.size(), 2) << "one caption, then the hint";
        EXPECT_EQ(components.at(0).settings.at(0).value, caption);
        EXPECT_EQ(components.at(0).settings.at(1).value, QStringLiteral("提示"));
        const QList<TMT_Doc::Entry> fields = doc.GridFields(QStringLiteral("gdHead"));
        ASSERT_EQ(fields.size(), 1);
        ASSERT_EQ(fields.at(0).settings.size(), 1);
        EXPECT_EQ(fields.at(0).settings.at(0).value, caption);
        EXPECT_EQ(doc.ComponentSetting(QStringLiteral("edTA022"), QStringLiteral("Caption")), caption);
        EXPECT_EQ(
            doc.GridFieldSetting(QStringLiteral("gdHead"), QStringLiteral("TA022"), QStringLiteral("DisplayLabel")),
            caption);
    }
    // A setting only for another language is as good as missing.
    TMT_Doc doc = loaded(QStringLiteral(
        "<MT_User><Components><Component ID=\"edTA022\"><Caption Lang=\"ENG\">Latin name</Caption></Component>"
        "</Components></MT_User>"));
    doc.SetLanguage(QStringLiteral("CHS"));
    EXPECT_EQ(doc.ComponentSetting(QStringLiteral("edTA022"), QStringLiteral("Caption")), TMT_Doc::Missing);
    // The tagged caption is dropped from the settings list as well, not only from lookups.
    EXPECT_TRUE(doc.Components().at(0).settings.isEmpty());
}

TEST(LayoutDocTest, RequiredListNamesTheLastFiveCharactersInDocumentOrder)
{
    const TMT_Doc doc
        = loaded(QStringLiteral("<MT_User><Components>"
                                "<Component ID=\"edTA005\"><Required>-1</Required></Component>"
                                "<Component ID=\"edTA006\"><Required>0</Required></Component>"
                                "<Component ID=\"cboTA035\"><Caption>x</Caption><Required>-1</Required></Component>"
                                "<Component ID=\"edTA007\"><Caption>-1</Caption></Component>"
                                "</Components><gdBody1><Field ID=\"TH004\"><Required>-1</Required></Field>"
                                "</gdBody1></MT_User>"));
    // Only Required equal to -1 selects an element; Required 0 and a Caption of -1 do not. Each ID
    // is cut to its last five characters, so edTA005 gives TA005 and cboTA035 gives TA035, joined
    // by commas in document order.
    EXPECT_EQ(doc.RequiredList(QStringLiteral("Components/*[Required='-1']")), QStringLiteral("TA005,TA035"));
    EXPECT_EQ(doc.RequiredList(QStringLiteral("gdBody1/*[Required='-1']")), QStringLiteral("TH004"));
    EXPECT_EQ(doc.RequiredList(QStringLiteral("gdBody2/*[Required='-1']")), QString());
    EXPECT_EQ(doc.RequiredList(QStringLiteral("Components/*[")), QString()) << "a broken path selects nothing";
}

TEST(LayoutDocTest, FlagRule)
{
    const struct {
        const char *value;
        bool flag;
    } cases[] = {
        { "N", false },
        { "n", false },
        { "F", false },
        { "0", false },
        { "FALSE", false },
        { "false", false },
        { "ALS", false },
        { "||", false },
        { "no", true },
        { "", true },
        { "Y", true },
        { "True", true },
        { "1", true },
        { "-1", true },
        { "NO", true },
    };
    // The table pins the rule value by value. N, n, F, 0, FALSE, false, ALS and || are false,
    // while no, NO, the empty string, Y, True, 1 and -1 are true.
    for (const auto &c : cases)
        EXPECT_EQ(Layout::FlagOf(QString::fromLatin1(c.value)), c.flag) << c.value;
}

TEST(LayoutDocTest, IndexValuesApplyInTheirTextOrder)
{
    ClientDataSet dataSet;
    addFields(dataSet, QStringLiteral("ABCDEFGHIJKL"));
    const TMT_Doc doc = loaded(QStringLiteral("<MT_User><gdHead>"
                                              "<Field ID=\"A\"><Index>10</Index></Field>"
                                              "<Field ID=\"B\"><Index>2</Index></Field>"
                                              "<Field ID=\"C\"><Index>3</Index></Field>"
                                              "</gdHead></MT_User>"));
    // Traced step by step: A to 10 gives BCDEFGHIJKAL, B to 2 then gives CDBEFGHIJKAL, and C to 3
    // gives DBECFGHIJKAL.
    Layout::ApplyGridFields(dataSet, QStringLiteral("gdHead"), doc);
    // 10 first, then 2, then 3; in number order it would be "BDCEFGHIJKAL".
    EXPECT_EQ(order(dataSet), QStringLiteral("DBECFGHIJKAL"));
}

TEST(LayoutDocTest, FieldSettingsApplyWhatFitsAndSkipTheRest)
{
    ClientDataSet dataSet;
    addFields(dataSet, QStringLiteral("ABC"));
    dataSet.addField(QStringLiteral("N"), FieldType::Float);
    dataSet.addField(QStringLiteral("M"), FieldType::Memo);
    dataSet.fieldByName(QStringLiteral("A")).setDisplayWidth(12);
    const TMT_Doc doc = loaded(QStringLiteral(
        "<MT_User><gdHead>"
        "<Field ID=\"A\"><DisplayLabel>Name</DisplayLabel><DisplayWidth>-5</DisplayWidth><Visible>N</Visible></Field>"
        "<Field ID=\"b\"><DisplayWidth>abc</DisplayWidth><Index>x</Index><ReadOnly>no</ReadOnly></Field>"
        "<Field ID=\"C\"><DisplayWidth>100000000</DisplayWidth><Index>-3</Index><Nonsense>1</Nonsense>"
        "<DisplayFormat>#,##0.00</DisplayFormat></Field>"
        "<Field ID=\"N\"><DisplayWidth>14</DisplayWidth><DisplayFormat>#,##0.00</DisplayFormat></Field>"
        "<Field ID=\"M\"><DisplayLabel>Memo</DisplayLabel></Field>"
        "<Field ID=\"ZZ\"><DisplayLabel>none</DisplayLabel></Field>"
        "</gdHead></MT_User>"));
    // The field ID b still reaches field B, so IDs match without regard to case. Widths of -5, abc
    // and 100000000 and indexes of x and -3 are not applied. An unknown element and the ZZ field
    // are passed over, and a number format reaches only the float field N.
    Layout::ApplyGridFields(dataSet, QStringLiteral("gdHead"), doc);
    const auto &a = dataSet.fieldByName(QStringLiteral("A"));
    EXPECT_EQ(a.displayLabel(), QStringLiteral("Name"));
    EXPECT_EQ(a.displayWidth(), 12) << "a negative width is not applied";
    EXPECT_FALSE(a.isVisible());
    const auto &b = dataSet.fieldByName(QStringLiteral("B"));
    EXPECT_EQ(b.displayWidth(), 10);
    EXPECT_TRUE(b.isReadOnly()) << "\"no\" is a true flag";
    const auto &c = dataSet.fieldByName(QStringLiteral("C"));
    EXPECT_EQ(c.displayWidth(), 10);
    EXPECT_EQ(c.displayFormat(), QString()) << "text fields take no number format";
    EXPECT_EQ(dataSet.fieldByName(QStringLiteral("N")).displayWidth(), 14);
    EXPECT_EQ(dataSet.fieldByName(QStringLiteral("N")).displayFormat(), QStringLiteral("#,##0.00"));
    EXPECT_EQ(dataSet.fieldByName(QStringLiteral("M")).displayLabel(), QStringLiteral("M")) << "memo fields are left";
    EXPECT_EQ(order(dataSet), QStringLiteral("ABCNM"));

    // A position past the end moves the field to the end.
    Layout::ApplyGridFields(dataSet, QStringLiteral("gdHead"),
        loaded(
            QStringLiteral("<MT_User><gdHead><Field ID=\"A\"><Index>2147483647</Index></Field></gdHead></MT_User>")));
    EXPECT_EQ(order(dataSet), QStringLiteral("BCNMA"));
}

TEST(LayoutDocTest, NewBodyRowsTakeTheDefaultsOfUserDefinedComboFields)
{
    ClientDataSet body;
    for (const char *name : { "TH001", "UDF01", "UDF02", "UDF03", "UDF04" })
        body.addField(QLatin1String(name), FieldType::String, 10);
    body.fieldByName(QStringLiteral("UDF02")).setVisible(false);
    // createDataSet and append give a current row for the defaults to fill.
    body.createDataSet();
    body.append();
    const TMT_Doc doc = loaded(
        QStringLiteral("<MT_User><gdBody1>"
                       "<Field ID=\"TH001\"><ControlType>Combo</ControlType><DefaultText>T</DefaultText></Field>"
                       "<Field ID=\"UDF01\"><ControlType>Combo</ControlType><DefaultText>A</DefaultText></Field>"
                       "<Field ID=\"UDF02\"><ControlType>Combo</ControlType><DefaultText>B</DefaultText></Field>"
                       "<Field ID=\"UDF03\"><ControlType>Edit</ControlType><DefaultText>C</DefaultText></Field>"
                       "<Field ID=\"UDF04\"><ControlType>Combo</ControlType><DefaultText>  </DefaultText></Field>"
                       "</gdBody1></MT_User>"));
    // Only UDF01 receives its default. TH001 is not one of the UDF fields, UDF02 is hidden, UDF03
    // is an edit control and UDF04's default is blank.
    Layout::ApplyBodyDefaults(body, QStringLiteral("gdBody1"), doc);
    QStringList values;
    for (const tessaro::Field *field : body.fields())
        values << field->asString();
    EXPECT_EQ(values.join(QLatin1Char('|')), QStringLiteral("|A|||"));
}
