// Client SQL cannot reach another database file: ATTACH is refused for a file
// that exists, not only because a named file is missing.
#include "ServicesFixture.h"

#include "core/Exception.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace tessaro::server::test {

using ClientSqlGuardTest = ServicesFixture;

namespace {

// A database file of its own, with a table the client must not see.
QString makeOtherDatabase(const QString &folder)
{
    const QString path = folder + QStringLiteral("/other.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-file"));
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE TABLE SECRET (S TEXT)")));
        EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO SECRET VALUES ('hidden')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other-file"));
    return path;
}

} // namespace

TEST_F(ClientSqlGuardTest, AttachingAnExistingFileIsRefused)
{
    const QString other = makeOtherDatabase(folder());
    ASSERT_TRUE(QFile::exists(other));
    const QString system = folder() + QStringLiteral("/system.sqlite");
    ASSERT_TRUE(QFile::exists(system));
    auto object = services();
    const QString statements[] = {
            QStringLiteral("ATTACH DATABASE '%1' AS X").arg(other),
            QStringLiteral("attach '%1' as x").arg(other),
            QStringLiteral("ATTACH DATABASE 'file:%1?mode=ro' AS X").arg(other),
            // The system database again, under a name the credentials check might not know.
            QStringLiteral("ATTACH DATABASE '%1' AS SYS2").arg(system),
            QStringLiteral("SELECT 1; ATTACH DATABASE '%1' AS X").arg(other),
    };
    for (const QString &sql : statements) {
        for (const char *call : {"SimpleSql", "QueryUDFData"}) {
            VariantList args{sql, QString(), Database, QStringLiteral("N")};
            if (qstrcmp(call, "QueryUDFData") == 0)
                args.append(Variant::fromList({}));
            EXPECT_THROW(counter(*object, QLatin1String(call), args), Exception) << call << ": " << sql.toStdString();
        }
        // Nothing was attached after all.
        EXPECT_THROW(counter(*object, QStringLiteral("SimpleSql"), {"SELECT S FROM X.SECRET", "", Database, "N"}), Exception)
                << sql.toStdString();
        EXPECT_THROW(counter(*object, QStringLiteral("SimpleSql"), {"SELECT PW002 FROM SYS2.ADMPW", "", Database, "N"}),
                     Exception)
                << sql.toStdString();
    }
    // The same connection still reads what it may.
    EXPECT_FALSE(flat(counter(*object, QStringLiteral("SimpleSql"), {"SELECT MA002 FROM ORVMA WHERE MA001 = 'HR01'", "MA002"}))
                         .isEmpty());
}

// The guard itself, on a read connection of the company database.
TEST_F(ClientSqlGuardTest, GuardRefusesAttachOnItsConnection)
{
    const QString other = makeOtherDatabase(folder());
    QSqlDatabase db = m_storage->openReadConnection(Database);
    const QString name = db.connectionName();
    {
        QSqlQuery unguarded(db);
        // Without the guard the file would be attached: the refusal below is the guard's.
        ASSERT_TRUE(unguarded.exec(QStringLiteral("ATTACH DATABASE '%1' AS PROBE").arg(other)))
                << unguarded.lastError().text().toStdString();
        ASSERT_TRUE(unguarded.exec(QStringLiteral("DETACH DATABASE PROBE")));
    }
    m_storage->driver().setClientScope(db, Database);
    {
        QSqlQuery q(db);
        EXPECT_FALSE(q.exec(QStringLiteral("ATTACH DATABASE '%1' AS X").arg(other)));
        EXPECT_FALSE(q.exec(QStringLiteral("SELECT S FROM X.SECRET")));
    }
    db = QSqlDatabase();
    Storage::releaseConnection(name);
}

} // namespace tessaro::server::test
