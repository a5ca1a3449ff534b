/*
 * Checks the saved-condition calls of a server object: inserting a named condition with and
 * without replacement, renaming, deleting, and that a session reaches only the rows of its own
 * user. The helper insert returns the server's message, where empty means accepted. The helper
 * names reloads with LoadTable before reading the pvdConSave provider, so it sees every change
 * made before it is called.
 */
#include "ServerFixture.h"

#include "core/Exception.h"

namespace tessaro::server::test {

class SavedConditionsTest : public ServerFixture
{
protected:
    // The server answers InsertConTable with a message string: empty when the row was stored,
    // non-empty when refused; replace decides whether an existing name is overwritten.
    static QString insert(AutomationObject &server, const QString &name, bool replace, const QString &user = QStringLiteral("KL"))
    {
        return server.call(QStringLiteral("InsertConTable"),
                           Variant::fromList({name, user, "20261213", "CNDI02", "TA009 = '1'\x07", 0, replace}))
                .toString();
    }
    QStringList names(AutomationObject &server)
    {
        // LoadTable for KL and CNDI02 refreshes what pvdConSave serves, so the names read next
        // include every earlier insert, rename and delete.
        server.call(QStringLiteral("LoadTable"), Variant::fromList({"KL", "CNDI02"}));
        const DataPacket packet = open(server, QStringLiteral("pvdConSave"));
        QStringList result;
        for (int r = 0; r < packet.rows.size(); ++r)
            result.append(value(packet, r, QStringLiteral("NCONDITION")).toString());
        return result;
    }
};

TEST_F(SavedConditionsTest, InsertReplaceRenameAndDelete)
{
    auto server = connect();
    EXPECT_EQ(insert(*server, QStringLiteral("男性"), false), QString());
    EXPECT_FALSE(insert(*server, QStringLiteral("男性"), false).isEmpty()); // exists, not replaced
    // The same name with replace set is accepted where the call before, without it, was refused.
    EXPECT_EQ(insert(*server, QStringLiteral("男性"), true), QString());
    EXPECT_EQ(insert(*server, QStringLiteral("其他"), false), QString());
    EXPECT_EQ(names(*server), (QStringList{QStringLiteral("其他"), QStringLiteral("男性")}));

    const auto key = [](const QString &name) { return Variant::fromList({name, "KL", "CNDI02"}); };
    // Renaming onto a name that already exists is refused.
    EXPECT_FALSE(server->call(QStringLiteral("ChangeConName"), key(QStringLiteral("男性")), key(QStringLiteral("其他"))).toString().isEmpty());
    // A 21-character name is refused while the 20-character one on the next line is accepted, so
    // 20 is the longest name taken here.
    EXPECT_FALSE(server->call(QStringLiteral("ChangeConName"), key(QStringLiteral("男性")), key(QString(21, QLatin1Char('x')))).toString().isEmpty());
    EXPECT_EQ(server->call(QStringLiteral("ChangeConName"), key(QStringLiteral("男性")), key(QString(20, QLatin1Char('x')))).toString(), QString());
    EXPECT_EQ(server->call(QStringLiteral("DeleteConTable"), key(QStringLiteral("其他"))).toString(), QString());
    // Deleting the same name a second time is refused, since the row is already gone.
    EXPECT_FALSE(server->call(QStringLiteral("DeleteConTable"), key(QStringLiteral("其他"))).toString().isEmpty());
    EXPECT_EQ(names(*server), QStringList{QString(20, QLatin1Char('x'))});
}

TEST_F(SavedConditionsTest, OnlyTheSessionsUserIsServed)
{
    auto server = connect();
    EXPECT_EQ(insert(*server, QStringLiteral("mine"), false), QString());
    auto other = connect(QStringLiteral("HR01"));
    // A session connected as HR01 is refused when it inserts under KL.
    EXPECT_FALSE(insert(*other, QStringLiteral("theirs"), false, QStringLiteral("KL")).isEmpty());
    EXPECT_THROW(other->call(QStringLiteral("LoadTable"), Variant::fromList({"KL", "CNDI02"})), Exception);
    EXPECT_TRUE(open(*other, QStringLiteral("pvdConSave")).rows.isEmpty());
    // KL's list still holds only its own entry, so the refused insert stored nothing.
    EXPECT_EQ(names(*server), QStringList{QStringLiteral("mine")});
}

} // namespace tessaro::server::test
