/*
 * Tests SetFieldText against a one-row data set whose code page is GBK. String text is cut to the
 * field's byte size on whole characters, and memo text is kept whole. A read-only field is written
 * without losing its flag, and the field's text handler runs only when asked. The last test checks
 * that RecordEventSuspension gives back the post and data-change events after an exception leaves
 * its scope.
 */
#include "datamodules/FieldWriter.h"

#include "core/CodePage.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSource.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {
class FieldWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under GBK each Chinese character here takes two bytes, and the expected cuts below count
        // in these bytes.
        data.setDataCodePage(CodePage::GBK);
        // The size 5 is a byte limit, not a character count.
        data.addField(QStringLiteral("NAME"), FieldType::String, 5);
        data.addField(QStringLiteral("NOTE"), FieldType::Memo);
        data.addField(QStringLiteral("QTY"), FieldType::Integer);
        data.addField(QStringLiteral("AMOUNT"), FieldType::Float);
        data.createDataSet();
        // The appended row stays in insert state, so each test can write fields without calling
        // edit first.
        data.append();
    }
    ClientDataSet data;
};
} // namespace

TEST_F(FieldWriterTest, TextIsCutToBytesWithoutSplittingACharacter)
{
    // For the fourth case, 1 + 2 + 2 bytes fill all five, and the third Chinese character would
    // need seven.
    const struct {
        const char *typed;
        const char *stored;
    } cases[] = {
        { "abcde", "abcde" },
        { "abcdef", "abcde" },
        { "ab人才", "ab人" }, // 2 + 2 bytes, the next would split
        { "a人才库", "a人才" },
        { "人才库", "人才" },
        // A character outside the BMP is one character of two UTF-16 units: never halved.
        { "\xF0\xA0\x80\x80\xF0\xA0\x80\x80\xF0\xA0\x80\x80", "\xF0\xA0\x80\x80\xF0\xA0\x80\x80" },
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(SetFieldText(data.findField(QStringLiteral("NAME")), QString::fromUtf8(c.typed)));
        EXPECT_EQ(data.fieldByName(QStringLiteral("NAME")).asString(), QString::fromUtf8(c.stored)) << c.typed;
    }
    // 300 two-byte characters make 600 bytes, so any cut to a byte size would show in the
    // comparison.
    const QString longNote(300, QChar(0x4EBA));
    SetFieldText(data.findField(QStringLiteral("NOTE")), longNote);
    EXPECT_EQ(data.fieldByName(QStringLiteral("NOTE")).asString(), longNote) << "memo fields are not cut";
}

TEST_F(FieldWriterTest, ReadOnlyIsLiftedForTheWriteOnly)
{
    Field &name = data.fieldByName(QStringLiteral("NAME"));
    name.setReadOnly(true);
    // The write succeeds even though the flag is set, and the two checks after it show that the
    // flag is set again and that a plain setter still throws.
    EXPECT_TRUE(SetFieldText(&name, QStringLiteral("KL")));
    EXPECT_EQ(name.asString(), QStringLiteral("KL"));
    EXPECT_TRUE(name.isReadOnly());
    EXPECT_THROW(name.setAsString(QStringLiteral("X")), Exception);
}

TEST_F(FieldWriterTest, NumbersGoThroughTheEntryHandlerWhenAsked)
{
    Field &qty = data.fieldByName(QStringLiteral("QTY"));
    QStringList typed;
    qty.setOnSetText([&typed](Field &f, const QString &t) {
        typed << t;
        f.setAsInteger(t.trimmed().toInt() * 10);
    });
    // With true the text goes through the handler, which stores ten times the number (4 becomes
    // 40). With false the text is written directly, so the handler logs only the first call.
    SetFieldText(&qty, QStringLiteral("4"), true);
    EXPECT_EQ(qty.asInteger(), 40);
    SetFieldText(&qty, QStringLiteral("4"), false);
    EXPECT_EQ(qty.asInteger(), 4);
    EXPECT_EQ(typed, QStringList { QStringLiteral("4") });
    // A null field gives false.
    EXPECT_FALSE(SetFieldText(nullptr, QStringLiteral("1")));
}

TEST_F(FieldWriterTest, SuspendedEventsComeBackWhenTheWorkRaises)
{
    int posts = 0;
    int changes = 0;
    data.setHandler(DataSetEvent::BeforePost, [&posts](ClientDataSet &) { ++posts; });
    DataSource source;
    source.setDataSet(&data);
    source.setOnDataChange([&changes](DataSource &, Field *) { ++changes; });
    try {
        // The suspension's scope ends at the throw, so the counts stay zero. The edit and post
        // after it then prove that both events are live again.
        RecordEventSuspension suspended(data);
        SetFieldText(data.findField(QStringLiteral("NAME")), QStringLiteral("A"));
        data.post();
        throw Exception(QStringLiteral("midway"));
    } catch (const Exception &) {
    }
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(changes, 0);
    data.edit();
    SetFieldText(data.findField(QStringLiteral("NAME")), QStringLiteral("B"));
    data.post();
    EXPECT_EQ(posts, 1);
    EXPECT_GT(changes, 0);
}
