/*
 * Tests of the field kinds bound through BindFieldKind, run against a fixture whose single new row
 * carries one column per kind. Each test types text with setText and then checks three things:
 * what the field stores, what displayText shows, and which message ids the rig's log recorded.
 * Refused input must raise EAbort and leave the previous value in place. The date order and
 * separator are set on the rig between entries, and they change both parsing and display. Later
 * tests cover reference and key checks, lookup-driven fast input with its focus handling, the
 * text-conversion handlers, and a sweep of odd input over every order and separator.
 */
#include "ModuleRig.h"

#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "session/Brokers.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace tessaro;

namespace {
class FieldKindsTest : public DataModuleTest
{
protected:
    // The date and time kinds on columns exactly as wide as their stored
    // texts (with a percent and a seconds column when asked), on a new row.
    ClientDataSet *exactKindColumns(const QString &name, bool withNumbers)
    {
        auto *exact = new ClientDataSet(rig->dm);
        exact->setObjectName(name);
        const struct {
            const char *name;
            int width;
            TdmVoredir::TFieldKind kind;
        } columns[] = { { "D", 8, TdmVoredir::fkDate }, { "YM", 6, TdmVoredir::fkYearMonth },
            { "MD", 4, TdmVoredir::fkMonthDay }, { "Y", 4, TdmVoredir::fkYear }, { "T", 4, TdmVoredir::fkTime },
            { "DD", 2, TdmVoredir::fkDay }, { "MM", 2, TdmVoredir::fkMonth } };
        for (const auto &c : columns)
            exact->addField(QLatin1String(c.name), FieldType::String, c.width);
        if (withNumbers) {
            exact->addField(QStringLiteral("PCT"), FieldType::Float);
            exact->addField(QStringLiteral("SECS"), FieldType::Integer);
        }
        exact->createDataSet();
        for (const auto &c : columns)
            rig->dm->BindFieldKind(exact->fieldByName(QLatin1String(c.name)), c.kind);
        if (withNumbers) {
            rig->dm->BindFieldKind(exact->fieldByName(QStringLiteral("PCT")), TdmVoredir::fkPercent);
            rig->dm->BindFieldKind(exact->fieldByName(QStringLiteral("SECS")), TdmVoredir::fkSeconds);
        }
        exact->append();
        return exact;
    }
    // Every string column is 17 wide, which exactly fits the longest stored text, a time stamp
    // such as 20040506134510250. ND is a native Date column bound to fkDate, so the date kind is
    // also exercised on a non-string field. The row is left appended so that the validators, which
    // act only while editing, are live in every test.
    void SetUp() override
    {
        DataModuleTest::SetUp();
        data = new ClientDataSet(rig->dm);
        data->setObjectName(QStringLiteral("cdsKinds"));
        for (const char *name : { "D", "YM", "MD", "Y", "T", "DD", "MM", "STAMP", "CODE", "NAME" })
            data->addField(QLatin1String(name), FieldType::String, 17);
        data->addField(QStringLiteral("PCT"), FieldType::Float);
        data->addField(QStringLiteral("SECS"), FieldType::Integer);
        data->addField(QStringLiteral("ND"), FieldType::Date);
        data->createDataSet();
        data->fieldByName(QStringLiteral("D")).setDisplayLabel(QStringLiteral("面试日期"));
        const QPair<const char *, TdmVoredir::TFieldKind> kinds[] = {
            { "D", TdmVoredir::fkDate },
            { "YM", TdmVoredir::fkYearMonth },
            { "MD", TdmVoredir::fkMonthDay },
            { "Y", TdmVoredir::fkYear },
            { "T", TdmVoredir::fkTime },
            { "DD", TdmVoredir::fkDay },
            { "MM", TdmVoredir::fkMonth },
            { "PCT", TdmVoredir::fkPercent },
            { "SECS", TdmVoredir::fkSeconds },
            { "STAMP", TdmVoredir::fkTimeStamp },
            { "ND", TdmVoredir::fkDate },
        };
        for (const auto &k : kinds)
            rig->dm->BindFieldKind(data->fieldByName(QLatin1String(k.first)), k.second);
        data->append();
    }
    // Shorthand that looks a column up by name in the fixture's main data set.
    Field &f(const char *name) { return data->fieldByName(QLatin1String(name)); }
    ClientDataSet *data = nullptr;
};
} // namespace

// Each case stores a good value first, so the refused entry has a non-empty previous value that
// must survive. clearLog runs just before the bad entry, so shownIds holds only the message that
// entry raised. 1752/12/31 is refused like 2004/02/30, because stored dates start at 1753-01-01
// (see DateCheckLimits), while 1752/12 on a year-month column gets its own id.
TEST_F(FieldKindsTest, BadInputShowsItsMessageAndKeepsTheValue)
{
    struct Case {
        const char *field;
        const char *good;
        const char *bad;
        const char *message;
    };
    const Case cases[] = {
        { "D", "2004/05/06", "2004/02/30", "000005" },
        { "D", "2004/05/06", "1752/12/31", "000005" },
        { "YM", "2004/05", "2004/13", "100002" },
        { "YM", "2004/05", "1752/12", "200820" },
        { "T", "23:59", "24:00", "100187" },
        { "DD", "31", "32", "000005" },
        { "DD", "01", "00", "000005" },
        { "MM", "12", "13", "100002" },
        { "MM", "01", "00", "100002" },
        { "MM", "01", "13", "100002" },
        { "MM", "12", "00", "100002" },
        { "SECS", "1:2:5", "1:99:00", "100187" },
    };
    for (const Case &c : cases) {
        Field &field = f(c.field);
        field.setText(QString::fromUtf8(c.good));
        const QString before = field.asString();
        rig->host.manager->clearLog();
        EXPECT_THROW(field.setText(QString::fromUtf8(c.bad)), EAbort) << c.field << " " << c.bad;
        EXPECT_EQ(field.asString(), before) << c.field << " " << c.bad;
        EXPECT_EQ(rig->shownIds(), QStringList { QString::fromUtf8(c.message) }) << c.field << " " << c.bad;
    }
}

// After post the row is in browse state: changing the order only reformats what is shown, and no
// validator message appears. Under order 5 the year 2004 is shown as 093, which is 2004 minus
// 1911, padded to three digits.
TEST_F(FieldKindsTest, ValidatorsActOnlyWhileEditing)
{
    f("D").setText(QStringLiteral("2004/05/06"));
    data->post();
    rig->host.manager->clearLog();
    // Reading back in browse state shows the stored date by the order.
    EXPECT_EQ(f("D").displayText(), QStringLiteral("2004/05/06"));
    rig->dm->SetDateOrder(3);
    EXPECT_EQ(f("D").displayText(), QStringLiteral("06/05/2004"));
    rig->dm->SetDateOrder(5);
    EXPECT_EQ(f("D").displayText(), QStringLiteral("093/05/06"));
    EXPECT_TRUE(rig->shownIds().isEmpty());
}

// Typed one-digit parts are padded in storage, for example 9:5 becomes 0905, and a mask left blank
// stores an empty text. ND is native, so its value is formatted from asDateTime; 2004/02/30 rolls
// to March 1 instead of being refused. STAMP is set directly with setAsString, and under order 2
// it is shown month-first.
TEST_F(FieldKindsTest, EntriesStoreTheFixedWidthTexts)
{
    const struct {
        const char *field;
        const char *typed;
        const char *stored;
        const char *shown;
    } cases[] = {
        { "D", "2004/5/6", "20040506", "2004/05/06" },
        { "D", "    /  /  ", "", "" },
        { "YM", "2004/5", "200405", "2004/05" },
        { "MD", "3/1", "0301", "03/01" },
        { "Y", "2004", "2004", "2004" },
        { "T", "9:5", "0905", "09:05" },
        { "T", "  :  ", "", "" },
        { "DD", "5", "05", "05" },
        { "PCT", "12.5%", "0.125", "12.50%" },
        { "SECS", "1:2:5", "3725", "0001:02:05" },
        { "ND", "2004/02/30", "2004/03/01", "2004/03/01" },
    };
    for (const auto &c : cases) {
        f(c.field).setText(QString::fromUtf8(c.typed));
        const QString stored = QLatin1String(c.field) == QLatin1String("ND")
            ? f(c.field).asDateTime().date().toString(QStringLiteral("yyyy/MM/dd"))
            : f(c.field).asString();
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.field << " " << c.typed;
        EXPECT_EQ(f(c.field).displayText(), QString::fromUtf8(c.shown)) << c.field << " " << c.typed;
    }
    f("STAMP").setAsString(QStringLiteral("20040506134510250"));
    rig->dm->SetDateOrder(2);
    EXPECT_EQ(f("STAMP").displayText(), QStringLiteral("05/06/2004 13:45:10:250"));
}

// The last argument picks how a miss is reported. E raises EAbort and logs one message. N returns
// false with nothing logged. W asks the dialog rig: Ok returns false and Cancel raises EAbort, and
// each logs the same id, which is why that id appears twice. A value passed in overrides the
// field's own text, so 02 is found while the field holds 99. An empty field passes without any
// lookup result.
TEST_F(FieldKindsTest, ReferenceChecksAskTheServer)
{
    Field &code = f("CODE");
    Variant row;
    code.setAsString(QStringLiteral("01"));
    EXPECT_TRUE(
        rig->dm->CheckReference(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), {}, row, QStringLiteral("E")));

    Variant fetched;
    EXPECT_TRUE(rig->dm->FetchReference(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), {}, fetched));
    ASSERT_TRUE(fetched.isArray());
    EXPECT_EQ(fetched.at(0).toInt64(), 2);
    EXPECT_EQ(fetched.at(2).toString(), QStringLiteral("招聘网站"));

    code.setAsString(QStringLiteral("99"));
    rig->host.manager->clearLog();
    EXPECT_FALSE(
        rig->dm->CheckReference(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), {}, row, QStringLiteral("N")));
    EXPECT_TRUE(rig->shownIds().isEmpty()) << "type N reports nothing";
    EXPECT_THROW(
        rig->dm->CheckReference(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), {}, row, QStringLiteral("E")),
        EAbort);
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("000001") });
    EXPECT_TRUE(
        rig->dm->FetchReference(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), QStringLiteral("02"), fetched))
        << "passed values win over the field's text";

    rig->host.manager->clearLog();
    rig->dialogs.answer(mrOk);
    EXPECT_FALSE(
        rig->dm->CheckReference(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), {}, row, QStringLiteral("W")));
    rig->dialogs.answer(mrCancel);
    EXPECT_THROW(
        rig->dm->CheckReference(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), {}, row, QStringLiteral("W")),
        EAbort);
    EXPECT_EQ(rig->shownIds(), (QStringList { QStringLiteral("000004"), QStringLiteral("000004") }));

    code.clear();
    EXPECT_TRUE(
        rig->dm->CheckReference(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), {}, row, QStringLiteral("E")))
        << "an empty field passes";
}

// 01 already exists, so the uniqueness check fails while editing, whereas 77 passes. After post
// the same 01 passes, because the check only runs in an editing state.
TEST_F(FieldKindsTest, KeyUniquenessOnlyWhileEditing)
{
    Field &code = f("CODE");
    code.setAsString(QStringLiteral("01"));
    rig->host.manager->clearLog();
    EXPECT_THROW(
        rig->dm->CheckKeyUnique(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), {}, QStringLiteral("E")), EAbort);
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("000002") });
    code.setAsString(QStringLiteral("77"));
    EXPECT_TRUE(rig->dm->CheckKeyUnique(
        &code, QStringLiteral("CNDMV"), QStringLiteral("01"), QStringLiteral("CODE"), QStringLiteral("E")));
    code.setAsString(QStringLiteral("01"));
    data->post();
    EXPECT_TRUE(rig->dm->CheckKeyUnique(&code, QStringLiteral("CNDMV"), QStringLiteral("01"), {}, QStringLiteral("E")))
        << "browse state checks nothing";
}

// The lookup handler records element 1 of the first argument as the window that was asked for, and
// returns one row whose first value becomes the field's text. With SYS054 set to 2, customer entry
// asks window 62 and stores the code from the row. With 1, no lookup runs and the typed C0 is
// kept. A bar-code mode of N leaves the field untouched, and cost entry with SYS056 set to 2 asks
// window 67.
TEST_F(FieldKindsTest, FastInputFollowsTheModeSetting)
{
    Field &code = f("CODE");
    QString askedWindow;
    rig->host.lookup->on(QStringLiteral("F2GetData"), [&askedWindow](VariantList &args) {
        askedWindow = args.value(0).at(1).toString();
        return Variant::fromList({ Variant::fromList({ QStringLiteral("C0001"), QStringLiteral("客户") }) });
    });
    rig->brokers->SetSystemSetting(QStringLiteral("SYS054"), QStringLiteral("2"));
    rig->dm->CustomerFieldSetText(code, QStringLiteral("C0"));
    EXPECT_EQ(askedWindow, QStringLiteral("62"));
    EXPECT_EQ(code.asString(), QStringLiteral("C0001"));

    askedWindow.clear();
    rig->brokers->SetSystemSetting(QStringLiteral("SYS054"), QStringLiteral("1"));
    rig->dm->CustomerFieldSetText(code, QStringLiteral("C0"));
    EXPECT_TRUE(askedWindow.isEmpty());
    EXPECT_EQ(code.asString(), QStringLiteral("C0"));

    rig->brokers->SetSystemSetting(QStringLiteral("SYS053"), QStringLiteral("N"));
    rig->dm->BarCodeFieldSetText(code, QStringLiteral("X1"));
    EXPECT_EQ(code.asString(), QStringLiteral("C0")) << "an unknown bar-code mode keeps the field";
    rig->brokers->SetSystemSetting(QStringLiteral("SYS056"), QStringLiteral("2"));
    rig->dm->CostFieldSetText(code, QStringLiteral("A"));
    EXPECT_EQ(askedWindow, QStringLiteral("67"));
}

// InstallTextConversion adds get and set handlers to a plain string column such as NAME, but
// leaves handlers that are already bound alone: PCT, ND and D keep their own behaviour. The last
// check confirms that non-ASCII text survives a round trip through the new handlers.
TEST_F(FieldKindsTest, TextConversionGoesOnStringFieldsWithoutHandlers)
{
    rig->dm->InstallTextConversion();
    EXPECT_TRUE(f("NAME").onGetText()) << "a plain string field";
    EXPECT_TRUE(f("NAME").onSetText());
    EXPECT_FALSE(f("PCT").onSetText() == nullptr) << "kept: percent handlers";
    EXPECT_FALSE(data->fieldByName(QStringLiteral("ND")).onGetText() == nullptr);
    f("D").setText(QStringLiteral("2004/5/6"));
    EXPECT_EQ(f("D").asString(), QStringLiteral("20040506")) << "the date handlers stay in place";
    f("NAME").setText(QStringLiteral("人才"));
    EXPECT_EQ(f("NAME").displayText(), QStringLiteral("人才"));
}

// Every bad entry is longer than the column or negative. It must be refused with that kind's
// message, never cut down to a width that happens to parse.
TEST_F(FieldKindsTest, PartsTooLongForTheColumnAreRefusedNotCut)
{
    // Columns exactly as wide as their stored texts: the data engine would cut
    // a longer text into another, valid-looking value (2004/123/1 into 20041230).
    ClientDataSet *exact = exactKindColumns(QStringLiteral("cdsExact"), false);

    const struct {
        const char *field;
        const char *good;
        const char *bad;
        const char *message;
    } cases[] = {
        { "D", "2004/12/30", "2004/123/1", "000005" },
        { "D", "2004/12/30", "12004/1/1", "000005" },
        { "YM", "2004/12", "2004/123", "100002" },
        { "MD", "12/30", "12/300", "000005" },
        { "Y", "2004", "12004", "200820" },
        { "T", "12:30", "123:0", "100187" },
        { "T", "12:30", "-1:30", "100187" },
        { "DD", "30", "300", "000005" },
        { "DD", "30", "-5", "000005" },
        { "MM", "12", "120", "100002" },
    };
    for (const auto &c : cases) {
        Field &field = exact->fieldByName(QLatin1String(c.field));
        field.setText(QString::fromUtf8(c.good));
        const QString before = field.asString();
        rig->host.manager->clearLog();
        EXPECT_THROW(field.setText(QString::fromUtf8(c.bad)), EAbort) << c.field << " " << c.bad;
        EXPECT_EQ(field.asString(), before) << c.field << " " << c.bad;
        EXPECT_EQ(rig->shownIds(), QStringList { QString::fromUtf8(c.message) }) << c.field << " " << c.bad;
    }
}

// Order and separator are set before each entry, and the expected edit mask follows from them:
// order 4 uses a two-digit year, order 5 a three-digit year, and an empty separator gives plain
// digit positions. In the era orders 115 stands for 2026 (115 plus 1911), and that is the year
// that gets stored.
TEST_F(FieldKindsTest, EveryOrderAndSeparatorTakesAndShowsItsDates)
{
    const struct {
        int order;
        const char *separator;
        const char *typed;
        const char *shown;
        const char *mask;
    } cases[] = {
        { 1, "-", "2026-2-28", "2026-02-28", "9999-99-99;1; " },
        { 2, ".", "2.28.2026", "02.28.2026", "99.99.9999;1; " },
        { 3, "/", "28/2/2026", "28/02/2026", "99/99/9999;1; " },
        { 4, "/", "99/2/28", "99/02/28", "99/99/99;1; " },
        { 5, "/", "115/2/28", "115/02/28", "999/99/99;1; " },
        { 5, "年", "115年2年28", "115年02年28", "999年99年99;1; " },
        { 2, "", "02282026", "02282026", "99999999;1; " },
    };
    Field &date = f("D");
    for (const auto &c : cases) {
        rig->dm->SetDateOrder(c.order);
        rig->dm->SetDateSeparator(QString::fromUtf8(c.separator));
        date.setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(date.displayText(), QString::fromUtf8(c.shown)) << c.order << " " << c.typed;
        EXPECT_EQ(rig->dm->DateFieldEditMask(), QString::fromUtf8(c.mask)) << c.order << " " << c.separator;
    }
    // The era orders store the Gregorian year.
    rig->dm->SetDateOrder(5);
    rig->dm->SetDateSeparator(QStringLiteral("/"));
    date.setText(QStringLiteral("115/2/28"));
    EXPECT_EQ(date.asString(), QStringLiteral("20260228"));
    rig->host.manager->clearLog();
    EXPECT_THROW(date.setText(QStringLiteral("115/2/29")), EAbort) << "2026 is no leap year";
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("000005") });
    EXPECT_EQ(date.asString(), QStringLiteral("20260228"));
}

// The widgets need a real, active window; otherwise setFocus and hasFocus would not reflect actual
// focus. The lookup handler moves the focus to another widget, and the test requires customer
// entry to return the focus to the editor after storing the lookup result.
TEST_F(FieldKindsTest, FastInputGivesTheFocusBackToTheEditor)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new QLineEdit(&window);
    auto *lookupWindow = new QLineEdit(&window);
    layout->addWidget(editor);
    layout->addWidget(lookupWindow);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    ASSERT_TRUE(editor->hasFocus());
    // The lookup takes the focus while it runs.
    rig->host.lookup->on(QStringLiteral("F2GetData"), [lookupWindow](VariantList &) {
        lookupWindow->setFocus();
        return Variant::fromList({ Variant::fromList({ QStringLiteral("C0001") }) });
    });
    rig->brokers->SetSystemSetting(QStringLiteral("SYS054"), QStringLiteral("2"));
    rig->dm->CustomerFieldSetText(f("CODE"), QStringLiteral("C0"));
    EXPECT_EQ(f("CODE").asString(), QStringLiteral("C0001"));
    EXPECT_TRUE(editor->hasFocus());
}

// The sweep covers orders 0 to 6, including 0 and 6 beyond the five the other tests use, with four
// separators, nine columns and thirty inputs, which makes 7560 entries.
TEST_F(FieldKindsTest, OddInputIsStoredWholeOrRefused)
{
    // Whatever is typed, a field holds either its previous value or a text
    // of its kind's width; nothing but the silent abort escapes.
    ClientDataSet *exact = exactKindColumns(QStringLiteral("cdsOdd"), true);

    const char *inputs[] = { "", " ", "/", "//", "::", ":", "%", ".", "-", "--1", "0", "00/00/00",
        "99999999999999999999", "2147483647/2147483647/2147483647", "-2147483648/1/1", "1e9/1/1", "２００４/０５/０６",
        "人才/库/表", "2004/05/06/07", "2004//06", "12:", ":30", "1:2:3:4", "99:99", "-0", "12.5.5%", "%12.5", "1e308%",
        "nan", "\t2004/5/6\n" };
    const QString seps[] = { QStringLiteral("/"), QStringLiteral("-"), QString(), QStringLiteral("年") };
    for (int order = 0; order <= 6; ++order) {
        for (const QString &sep : seps) {
            rig->dm->SetDateOrder(order);
            rig->dm->SetDateSeparator(sep);
            for (Field *field : exact->fields()) {
                for (const char *input : inputs) {
                    const QString before = field->asString();
                    // EAbort is handled first, so a refusal only has to leave the old value in
                    // place. Any other std::exception is reported as a failure, and the sweep
                    // continues.
                    try {
                        field->setText(QString::fromUtf8(input));
                    } catch (const EAbort &) {
                        EXPECT_EQ(field->asString(), before) << field->fieldName().toStdString() << " " << input;
                        continue;
                    } catch (const std::exception &e) {
                        ADD_FAILURE() << field->fieldName().toStdString() << " " << input << ": " << e.what();
                        continue;
                    }
                    const QString stored = field->asString();
                    // The width check applies only where size() is positive, as on the string
                    // columns: a stored text must be either empty or exactly as wide as the
                    // column. In every case displayText must not throw.
                    if (field->size() > 0)
                        EXPECT_TRUE(stored.isEmpty() || stored.size() == field->size())
                            << field->fieldName().toStdString() << " order " << order << " " << input << " -> "
                            << stored.toStdString();
                    QString shown;
                    EXPECT_NO_THROW(shown = field->displayText()) << field->fieldName().toStdString() << " " << input;
                }
            }
        }
    }
}
