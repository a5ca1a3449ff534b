/*
 * Checks the ClientDataSet cursor on its own: which events each operation fires and in what order,
 * navigation and counts, aborts in before-events and validation, write rules, text handlers and
 * formats, cutting text to a byte size per data code page, calculated fields, suspended events and
 * the per-field control-type list. EventLog hooks a handler to each listed event and renders what
 * fired as one space-separated string, which the DataSetEvents table compares with the expected
 * order and final state.
 */
#include "DataFixtures.h"

#include "core/CodePage.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Records every record event as one letter-code word, so a whole sequence
// compares in one line.
struct EventLog {
    QStringList events;
    // Installs one handler per listed event, each appending that event's name; a later setHandler
    // for the same event replaces it, as newRecordHandlerCancels does for NewRecord, which then no
    // longer shows in the log.
    void attach(ClientDataSet &ds)
    {
        const QList<QPair<DataSetEvent, QString>> names = {
                {DataSetEvent::BeforeOpen, QStringLiteral("BeforeOpen")},
                {DataSetEvent::AfterOpen, QStringLiteral("AfterOpen")},
                {DataSetEvent::BeforeClose, QStringLiteral("BeforeClose")},
                {DataSetEvent::AfterClose, QStringLiteral("AfterClose")},
                {DataSetEvent::BeforeInsert, QStringLiteral("BeforeInsert")},
                {DataSetEvent::AfterInsert, QStringLiteral("AfterInsert")},
                {DataSetEvent::BeforeEdit, QStringLiteral("BeforeEdit")},
                {DataSetEvent::AfterEdit, QStringLiteral("AfterEdit")},
                {DataSetEvent::BeforePost, QStringLiteral("BeforePost")},
                {DataSetEvent::AfterPost, QStringLiteral("AfterPost")},
                {DataSetEvent::BeforeCancel, QStringLiteral("BeforeCancel")},
                {DataSetEvent::AfterCancel, QStringLiteral("AfterCancel")},
                {DataSetEvent::BeforeDelete, QStringLiteral("BeforeDelete")},
                {DataSetEvent::AfterDelete, QStringLiteral("AfterDelete")},
                {DataSetEvent::BeforeScroll, QStringLiteral("BeforeScroll")},
                {DataSetEvent::AfterScroll, QStringLiteral("AfterScroll")},
                {DataSetEvent::NewRecord, QStringLiteral("NewRecord")}};
        for (const auto &[e, name] : names)
            ds.setHandler(e, [this, name](ClientDataSet &) { events.append(name); });
    }
    // Returns the names logged since the last take, joined by spaces, and clears them, so each
    // check sees only what its own operation fired.
    QString take()
    {
        const QString s = events.join(QLatin1Char(' '));
        events.clear();
        return s;
    }
};

// Turns a state into its name so a failed comparison prints readable text; an unlisted value gives
// an empty string.
QString stateName(DataSetState s)
{
    switch (s) {
    case DataSetState::Inactive: return QStringLiteral("Inactive");
    case DataSetState::Browse: return QStringLiteral("Browse");
    case DataSetState::Edit: return QStringLiteral("Edit");
    case DataSetState::Insert: return QStringLiteral("Insert");
    case DataSetState::CalcFields: return QStringLiteral("CalcFields");
    }
    return {};
}

// One table row: name becomes the test's name, act runs on an opened three-row dataset, events is
// the expected sequence and state the expected final state name.
struct EventCase {
    const char *name;
    std::function<void(ClientDataSet &)> act;
    QString events;
    QString state;
};

} // namespace

class DataSetEvents : public ::testing::TestWithParam<EventCase>
{
};

TEST_P(DataSetEvents, OperationFiresItsEventsInOrder)
{
    CandidateServer srv(CandidateServer::numbered(3));
    ClientDataSet ds;
    srv.bind(ds);
    EventLog log;
    log.attach(ds);
    ds.open();
    // Opening fires events before act runs, so this take discards them and only act's events are
    // compared.
    log.take();
    GetParam().act(ds);
    EXPECT_EQ(log.take(), GetParam().events);
    EXPECT_EQ(stateName(ds.state()), GetParam().state);
}

// Rows worth noting: a modified edit followed by next posts before scrolling; an unmodified append
// followed by first is cancelled instead of posted; next at eof still fires both scroll events; a
// NewRecord handler that cancels stops the insert before AfterInsert and AfterScroll.
INSTANTIATE_TEST_SUITE_P(
        Table, DataSetEvents,
        ::testing::Values(
                EventCase{"next", [](ClientDataSet &ds) { ds.next(); }, "BeforeScroll AfterScroll", "Browse"},
                EventCase{"edit", [](ClientDataSet &ds) { ds.edit(); }, "BeforeEdit AfterEdit", "Edit"},
                EventCase{"append", [](ClientDataSet &ds) { ds.append(); },
                          "BeforeInsert BeforeScroll NewRecord AfterInsert AfterScroll", "Insert"},
                EventCase{"editPost", [](ClientDataSet &ds) { ds.edit(); ds.fieldByName("TA002").setAsString("x"); ds.post(); },
                          "BeforeEdit AfterEdit BeforePost AfterPost", "Browse"},
                EventCase{"editCancel", [](ClientDataSet &ds) { ds.edit(); ds.cancel(); },
                          "BeforeEdit AfterEdit BeforeCancel AfterCancel", "Browse"},
                EventCase{"delete", [](ClientDataSet &ds) { ds.deleteRecord(); },
                          "BeforeDelete BeforeScroll AfterDelete AfterScroll", "Browse"},
                EventCase{"modifiedEditThenNextPosts",
                          [](ClientDataSet &ds) { ds.edit(); ds.fieldByName("TA002").setAsString("x"); ds.next(); },
                          "BeforeEdit AfterEdit BeforePost AfterPost BeforeScroll AfterScroll", "Browse"},
                EventCase{"unmodifiedInsertThenNextCancels", [](ClientDataSet &ds) { ds.append(); ds.first(); },
                          "BeforeInsert BeforeScroll NewRecord AfterInsert AfterScroll BeforeCancel AfterCancel "
                          "BeforeScroll AfterScroll",
                          "Browse"},
                EventCase{"close", [](ClientDataSet &ds) { ds.close(); }, "BeforeClose AfterClose", "Inactive"},
                EventCase{"nextAtEofStillFiresScrollEvents", [](ClientDataSet &ds) { ds.last(); ds.next(); },
                          "BeforeScroll AfterScroll BeforeScroll AfterScroll", "Browse"},
                EventCase{"newRecordHandlerCancels",
                          [](ClientDataSet &ds) {
                              ds.setHandler(DataSetEvent::NewRecord, [](ClientDataSet &d) { d.cancel(); });
                              ds.append();
                          },
                          "BeforeInsert BeforeScroll BeforeCancel AfterCancel", "Browse"}),
        [](const auto &info) { return std::string(info.param.name); });

// Five rows. Open fires BeforeOpen, AfterOpen and AfterScroll. Field lookup ignores case. moveBy
// returns the distance moved: from record 1 by 3 reaches 4, by 10 moves only 1 to record 5 and
// sets eof, by -10 moves -4 back to record 1 and sets bof. Record 3 is K002, whose age is 2.
// findField returns null for an unknown name where fieldByName throws.
TEST(ClientDataSetTest, OpensNavigatesAndCountsRows)
{
    CandidateServer srv(CandidateServer::numbered(5));
    ClientDataSet ds;
    srv.bind(ds);
    EventLog log;
    log.attach(ds);
    ds.open();
    EXPECT_EQ(log.take(), QStringLiteral("BeforeOpen AfterOpen AfterScroll"));
    EXPECT_EQ(ds.recordCount(), 5);
    EXPECT_TRUE(ds.bof());
    EXPECT_EQ(ds.fieldByName("ta001").asString(), QStringLiteral("K000"));
    EXPECT_EQ(ds.fieldByName("TA001").displayLabel(), QStringLiteral("编号"));
    EXPECT_EQ(ds.moveBy(3), 3);
    EXPECT_EQ(ds.recNo(), 4);
    EXPECT_EQ(ds.moveBy(10), 1);
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.moveBy(-10), -4);
    EXPECT_TRUE(ds.bof());
    ds.setRecNo(3);
    EXPECT_EQ(ds.fieldByName("TA003").asInteger(), 2);
    EXPECT_EQ(ds.findField("nope"), nullptr);
    EXPECT_THROW(ds.fieldByName("nope"), Exception);
}

// An Abort in BeforePost throws EAbort out of post, keeps the row in Edit and logs nothing;
// clearing the handler with an empty function lets the same edit post.
TEST(ClientDataSetTest, AbortInBeforePostKeepsTheRowInEdit)
{
    CandidateServer srv(CandidateServer::numbered(2));
    ClientDataSet ds;
    srv.open(ds);
    ds.setHandler(DataSetEvent::BeforePost, [](ClientDataSet &) { Abort(); });
    ds.edit();
    ds.fieldByName("TA002").setAsString("changed");
    EXPECT_THROW(ds.post(), EAbort);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(ds.changeCount(), 0);
    ds.setHandler(DataSetEvent::BeforePost, {});
    ds.post();
    EXPECT_EQ(ds.changeCount(), 1);
}

// The validate handler already sees 200 through f.asInteger() and aborts; that restores 40 and
// skips the change handler, which therefore counted only the first assignment.
TEST(ClientDataSetTest, AbortInValidateUndoesTheAssignment)
{
    CandidateServer srv(CandidateServer::numbered(1));
    ClientDataSet ds;
    srv.open(ds);
    Field &age = ds.fieldByName("TA003");
    int changes = 0;
    age.setOnValidate([](Field &f) {
        if (f.asInteger() > 150)
            Abort();
    });
    age.setOnChange([&](Field &) { ++changes; });
    ds.edit();
    age.setAsInteger(40);
    EXPECT_THROW(age.setAsInteger(200), EAbort);
    EXPECT_EQ(age.asInteger(), 40);
    EXPECT_EQ(changes, 1);
    // Before-events that abort leave everything as it was.
    ds.cancel();
    ds.setHandler(DataSetEvent::BeforeEdit, [](ClientDataSet &) { Abort(); });
    // With BeforeEdit aborting, edit() returns without an exception reaching the test and the
    // dataset stays in Browse.
    ds.edit();
    EXPECT_EQ(ds.state(), DataSetState::Browse);
}

// Writing in Browse throws, as does writing a read-only field or non-numeric text into the integer
// TA003; empty text sets that integer field to null.
TEST(ClientDataSetTest, WritesNeedEditStateAndAWritableField)
{
    CandidateServer srv(CandidateServer::numbered(1));
    ClientDataSet ds;
    srv.open(ds);
    EXPECT_THROW(ds.fieldByName("TA002").setAsString("x"), Exception);
    ds.edit();
    ds.fieldByName("TA002").setReadOnly(true);
    EXPECT_THROW(ds.fieldByName("TA002").setAsString("x"), Exception);
    EXPECT_THROW(ds.fieldByName("TA003").setAsString("abc"), Exception);
    ds.fieldByName("TA003").setAsString("");
    EXPECT_TRUE(ds.fieldByName("TA003").isNull());
}

// The fixture's server without rows opens an empty dataset. With TA002 required and left unset,
// post throws and the new row stays in Insert.
TEST(ClientDataSetTest, RequiredFieldsRefuseThePost)
{
    CandidateServer srv;
    ClientDataSet ds;
    srv.open(ds);
    ds.fieldByName("TA002").setRequired(true);
    ds.append();
    ds.fieldByName("TA001").setAsString("N1");
    EXPECT_THROW(ds.post(), Exception);
    EXPECT_EQ(ds.state(), DataSetState::Insert);
}

// The get-text handler receives display true for displayText and false for text, giving "<0>" and
// "0"; setText hands the raw text to the set-text handler, which stores it trimmed and
// upper-cased.
TEST(ClientDataSetTest, TextHandlersShapeTextAndValue)
{
    CandidateServer srv(CandidateServer::numbered(1));
    ClientDataSet ds;
    srv.open(ds);
    Field &name = ds.fieldByName("TA002");
    name.setOnGetText([](Field &f, QString &text, bool display) {
        text = (display ? QStringLiteral("<%1>") : QStringLiteral("%1")).arg(f.asString());
    });
    name.setOnSetText([](Field &f, const QString &text) { f.setAsString(text.trimmed().toUpper()); });
    EXPECT_EQ(name.displayText(), QStringLiteral("<0>"));
    EXPECT_EQ(name.text(), QStringLiteral("0"));
    ds.edit();
    name.setText(QStringLiteral("  abc "));
    EXPECT_EQ(name.asString(), QStringLiteral("ABC"));

    Field &age = ds.fieldByName("TA003");
    age.setDisplayFormat(QStringLiteral("#,##0.00"));
    age.setAsInteger(1234567);
    EXPECT_EQ(age.displayText(), QStringLiteral("1,234,567.00"));
    EXPECT_EQ(age.text(), QStringLiteral("1,234,567.00")); // no edit format: the display format
    // With an edit format set, text uses it instead of the display format, dropping the grouping
    // and the zero decimals: "1234567".
    age.setEditFormat(QStringLiteral("##0.#######"));
    EXPECT_EQ(age.text(), QStringLiteral("1234567"));
}

// TA002 holds 10 bytes in the dataset's data code page. In GBK each of these characters takes two
// bytes, so six (12 bytes) are cut to five; "a" plus five characters is 11 bytes, and since half a
// character is never kept the result is "a" plus four, 9 bytes.
TEST(ClientDataSetTest, TextIsCutToTheFieldSizeInBytesOfTheDataCodePage)
{
    struct Case {
        int codePage;
        QString typed;
        QString stored;
    };
    const QList<Case> cases = {
            {CodePage::GBK, QStringLiteral("张三丰李四王"), QStringLiteral("张三丰李四")}, // 12 bytes into 10
            {CodePage::GBK, QStringLiteral("a张三丰李四"), QStringLiteral("a张三丰李")},   // no half character
            {CodePage::Big5, QStringLiteral("陳大文陳大文"), QStringLiteral("陳大文陳大")},
            {CodePage::Latin, QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghij")},
    };
    for (const Case &c : cases) {
        CandidateServer srv(CandidateServer::numbered(1));
        ClientDataSet ds;
        ds.setDataCodePage(c.codePage);
        srv.open(ds);
        ds.edit();
        ds.fieldByName("TA002").setAsString(c.typed);
        EXPECT_EQ(ds.fieldByName("TA002").asString(), c.stored) << c.codePage;
    }
}

// The calculated field Double is added before open and filled by the CalcFields handler. On the
// last row TA003 is 2, giving 4; setting TA003 to 10 in Edit recomputes it to 20 with no post.
TEST(ClientDataSetTest, CalculatedFieldsFollowTheRow)
{
    CandidateServer srv(CandidateServer::numbered(3));
    ClientDataSet ds;
    ds.addField(QStringLiteral("Double"), FieldType::Integer, 0, FieldKind::Calculated);
    ds.setHandler(DataSetEvent::CalcFields, [](ClientDataSet &d) {
        d.fieldByName("Double").setAsInteger(d.fieldByName("TA003").asInteger() * 2);
    });
    srv.open(ds);
    ds.last();
    EXPECT_EQ(ds.fieldByName("Double").asInteger(), 4);
    ds.edit();
    ds.fieldByName("TA003").setAsInteger(10);
    EXPECT_EQ(ds.fieldByName("Double").asInteger(), 20);
}

// ScopedEventSuspension turns events off for its scope; the next inside it is not counted, and
// once the exception ends the scope, first() is counted again.
TEST(ClientDataSetTest, EventSuspensionRestoresHandlersWhateverHappens)
{
    CandidateServer srv(CandidateServer::numbered(2));
    ClientDataSet ds;
    srv.bind(ds);
    int scrolls = 0;
    ds.setHandler(DataSetEvent::AfterScroll, [&](ClientDataSet &) { ++scrolls; });
    ds.open();
    scrolls = 0;
    try {
        ScopedEventSuspension off(ds);
        ds.next();
        throw Exception(QStringLiteral("boom"));
    } catch (const Exception &) {
    }
    EXPECT_EQ(scrolls, 0);
    ds.first();
    EXPECT_EQ(scrolls, 1);
}

// Each entry reads field;control type;parameters, split on semicolons. Lookup ignores case, and a
// field without an entry gives an empty control type.
TEST(ClientDataSetTest, ControlTypeListIsReadPerField)
{
    ClientDataSet ds;
    ds.setControlType({QStringLiteral("TA009;CustomEdit;cboTA009G"), QStringLiteral("TA042;CheckBox;Y;N")});
    const ControlTypeEntry check = ds.controlTypeOf(QStringLiteral("ta042"));
    EXPECT_EQ(check.controlType, QStringLiteral("CheckBox"));
    EXPECT_EQ(check.parameters, (QStringList{QStringLiteral("Y"), QStringLiteral("N")}));
    EXPECT_EQ(ds.controlTypeOf(QStringLiteral("TA009")).parameters, QStringList{QStringLiteral("cboTA009G")});
    EXPECT_TRUE(ds.controlTypeOf(QStringLiteral("TA001")).controlType.isEmpty());
}
