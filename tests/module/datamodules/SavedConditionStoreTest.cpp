// The saved query conditions without the condition window.
#include "ModuleRig.h"

#include "core/Exception.h"
#include "query/SavedConditionStore.h"

#include <gtest/gtest.h>

#include <QDate>

using namespace tessaro;

namespace {

class SavedConditionStoreTest : public DataModuleTest
{
protected:
    // Sorted, so the result does not depend on the order the server returns.
    QStringList names()
    {
        QStringList list;
        for (const TSavedConditionStore::Entry &entry : store().Load())
            list.append(entry.name);
        list.sort();
        return list;
    }
    // A new store on each call, so every check goes back to the server instead of to an object's
    // state.
    TSavedConditionStore store() { return TSavedConditionStore(rig->dm, rig->brokers); }
};

} // namespace

TEST_F(SavedConditionStoreTest, SavesListsFindsRenamesAndRemoves)
{
    ASSERT_TRUE(store().Available());
    // A duplicate name makes Save return false, and the first text stays.
    ASSERT_TRUE(store().Save(QStringLiteral("本人"), QStringLiteral("30\x07TA001\r\n等于\r\n1\r\nAND\x08"), 0, false));
    ASSERT_TRUE(store().Save(QStringLiteral("单身"), QStringLiteral("advanced"), 1, false));
    EXPECT_FALSE(store().Save(QStringLiteral("本人"), QStringLiteral("other"), 0, false)) << "a name is not taken twice";
    EXPECT_TRUE(store().Exists(QStringLiteral("本人")));
    EXPECT_FALSE(store().Exists(QStringLiteral("无")));

    const QList<TSavedConditionStore::Entry> entries = store().Load();
    ASSERT_EQ(entries.size(), 2);
    // Both entries are created today, so either one carries today's date as yyyyMMdd.
    EXPECT_EQ(entries.at(0).created, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    int page = -1;
    QString text;
    // Find fills page and text through its reference arguments.
    ASSERT_TRUE(store().Find(QStringLiteral("单身"), page, text));
    EXPECT_EQ(page, 1);
    EXPECT_EQ(text, QStringLiteral("advanced"));
    EXPECT_FALSE(store().Find(QStringLiteral("无"), page, text));

    // Rename returns an empty string on success and the server's text on refusal; it returns no
    // value at all when there is no data module.
    const std::optional<QString> refused = store().Rename(QStringLiteral("单身"), QStringLiteral("本人"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->isEmpty()) << "a taken name is refused with the server's text";
    EXPECT_EQ(store().Rename(QStringLiteral("单身"), QStringLiteral("body")), QString());
    ASSERT_TRUE(store().Find(QStringLiteral("body"), page, text)) << "the loaded record follows the new name";
    EXPECT_EQ(text, QStringLiteral("advanced"));

    EXPECT_TRUE(store().Remove(QStringLiteral("body")));
    // Removing a name that is already gone throws instead of returning false.
    EXPECT_THROW(store().Remove(QStringLiteral("body")), tessaro::Exception) << "the server's refusal is raised";
    EXPECT_EQ(names(), QStringList { QStringLiteral("本人") });
}

TEST_F(SavedConditionStoreTest, WithoutADataModuleNothingIsAsked)
{
    // With no data module, every call answers false or empty.
    TSavedConditionStore none(nullptr, rig->brokers);
    EXPECT_FALSE(none.Available());
    EXPECT_TRUE(none.Load().isEmpty());
    EXPECT_FALSE(none.Save(QStringLiteral("x"), QStringLiteral("y"), 0, false));
    EXPECT_FALSE(none.Remove(QStringLiteral("x")));
    EXPECT_FALSE(none.Rename(QStringLiteral("x"), QStringLiteral("y")).has_value());
}
