/*
 * Tests the storage layer: rewriting table prefixes in SQL, splitting scripts, the demo data and
 * message catalogue, password hashes and the cutting back of the write-ahead log. ClientGuardTest
 * and GroupedSaveTest run once per driver. SaveGroup holds the writer with a first save until the
 * later saves are queued behind it. The later saves then run through writeTogether, so the tests
 * can check which of them are stored when one is refused or the process dies. The crash test forks
 * a child that opens its own storage, and the parent reopens the storage after the child has
 * exited.
 */
#include "ServerFixture.h"
#include "candidate/IdentityNumber.h"
#include "core/Exception.h"
#include "objects/Registration.h"
#include "seed/DemoData.h"
#include "seed/Passwords.h"
#include "storage/SqliteDriver.h"
#include "storage/StorageError.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessaro::server::test {

using StorageTest = ServerFixture;

TEST_F(StorageTest, ResolvesTablePrefixesOutsideQuotedText)
{
    const struct {
        const char *name, *sql, *expected;
    } cases[] = {
        { "dollar", "SELECT NH003 FROM $$ADMNH WHERE NH001 = 'X'",
            "SELECT NH003 FROM OWJnez49.ADMNH WHERE NH001 = 'X'" },
        { "database dots", "SELECT 1 FROM OWJnez49..CNDTA A", "SELECT 1 FROM OWJnez49.CNDTA A" },
        { "database dots any case", "select 1 from owjnez49..CNDTA", "select 1 from OWJnez49.CNDTA" },
        { "quoted text stays", "TA003 = '$$X' AND TA004 = 'a..b'", "TA003 = '$$X' AND TA004 = 'a..b'" },
        { "plain names stay", "CNDTA.TA001 = 'A''B'", "CNDTA.TA001 = 'A''B'" },
        { "like ignores case", "TA004 like 'a%' OR TA004 ILike 'like' OR LIKED = 1",
            "TA004 LIKE 'a%' OR TA004 LIKE 'like' OR LIKED = 1" },
    };
    // "$$" and "name.." become the database name followed by a dot, matched regardless of case and
    // only outside quoted text. LIKE and ILIKE are written as LIKE, but longer words such as LIKED
    // are not.
    for (const auto &c : cases)
        EXPECT_EQ(m_storage->resolve(QString::fromUtf8(c.sql), QStringLiteral("OWJnez49")), QString::fromUtf8(c.expected))
                << c.name;
    // A prefix naming another database is refused, and so is "$$" with no table name after it.
    EXPECT_THROW(m_storage->resolve(QStringLiteral("SELECT 1 FROM OTHER..CNDTA"), QStringLiteral("OWJnez49")),
                 StorageError);
    EXPECT_THROW(m_storage->resolve(QStringLiteral("SELECT 1 FROM $$ WHERE 1"), QStringLiteral("OWJnez49")),
                 StorageError);
}

TEST_F(StorageTest, SplitsScriptsAtSemicolonsOutsideQuotes)
{
    // The semicolon in the comment and the one inside quotes do not split. The trailing blank
    // lines give no empty statement, and each statement loses its closing semicolon.
    const QStringList parts = splitStatements(QStringLiteral("-- a comment; with a semicolon\n"
                                                             "INSERT INTO T VALUES ('a;b');\nSELECT 1;\n\n"));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0), QStringLiteral("INSERT INTO T VALUES ('a;b')"));
}

TEST_F(StorageTest, DemoCandidatesHaveValidIdentityNumbersAndInterviews)
{
    QSqlQuery q(m_storage->connection());
    // Only candidates with TA035 = '1' are expected to have an identity number in TA008.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT TA001, TA003, TA007, TA008 FROM OWJnez49.CNDTA WHERE TA035 = '1'")));
    int rows = 0;
    while (q.next()) {
        ++rows;
        const QString id = q.value(3).toString();
        ASSERT_EQ(id.size(), 18) << id.toStdString();
        EXPECT_TRUE(IdentityNumber::IsValid(id)) << id.toStdString();
        // Characters 6 to 13 are the birth date. For 11010519491231002 that is 19491231, which
        // must also equal TA007.
        EXPECT_TRUE(QDate::fromString(id.mid(6, 8), QStringLiteral("yyyyMMdd")).isValid());
        EXPECT_EQ(id.mid(6, 8), q.value(2).toString());
        EXPECT_EQ(q.value(0).toString().size(), 11);
        EXPECT_GE(q.value(1).toString().size(), 2);
    }
    // Forty-four such candidates. Together with the one counted next they make the 45 that the
    // client guard test counts.
    EXPECT_EQ(rows, 44);
    // The one from abroad has a passport instead.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA035 = '2' AND TA036 <> '' AND TA008 = ''")).toInt(),
        1);
    EXPECT_GT(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH")).toInt(), 0);
    // Every interview belongs to a candidate.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 NOT IN (SELECT TA001 FROM $$CNDTA)")).toInt(), 0);
}

TEST_F(StorageTest, MessageCatalogueHasEveryIdInThreeLanguages)
{
    const char *const ids[] = {"C000001", "D000001", "E000001", "W000001", "C000002", "D000002", "E000002",
                               "C000003", "E000003", "C000004", "E000004", "W000004", "C000005", "E000005",
                               "W000005", "I000006", "E000007", "E000008", "E000032", "E000033", "E000038",
                               "E100002", "E100007", "E100012", "W100054", "W100079", "E100187", "E100280",
                               "E100288", "W200399", "E200570", "E200571", "E200572", "E200573", "E200574",
                               "E200575", "E200820"};
    QSqlQuery q(m_storage->connection());
    // Prepared once and run for each id with the type letter and the six digits bound anew.
    q.prepare(QStringLiteral("SELECT MS003, MS004, MS005 FROM ADMMS WHERE MS001 = ? AND MS002 = ?"));
    for (const char *id : ids) {
        const QString key = QString::fromLatin1(id);
        q.addBindValue(key.left(1));
        q.addBindValue(key.mid(1));
        ASSERT_TRUE(q.exec());
        ASSERT_TRUE(q.next()) << id;
        // The same placeholders in every language.
        const int count = int(q.value(0).toString().count(QStringLiteral("%s")));
        EXPECT_EQ(q.value(1).toString().count(QStringLiteral("%s")), count) << id;
        EXPECT_EQ(q.value(2).toString().count(QStringLiteral("%s")), count) << id;
        EXPECT_FALSE(q.value(2).toString().isEmpty()) << id;
    }
}

TEST(IdentityNumber, CheckCharacterFollowsTheStandard)
{
    // Weighted sum 167 leaves remainder 2, whose check character is X.
    EXPECT_EQ(IdentityNumber::CheckCharacter(QStringLiteral("11010519491231002")), QLatin1Char('X'));
    // Weighted sum 174 leaves remainder 9, whose check character is 3.
    EXPECT_EQ(IdentityNumber::CheckCharacter(QStringLiteral("44030519800101001")), QLatin1Char('3'));
}

TEST_F(StorageTest, PasswordsAreStoredAsHashesFromTheSeedFile)
{
    QSqlDatabase db = m_storage->connection();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT PW002 FROM ADMPW WHERE PW001 = 'KL'")));
    ASSERT_TRUE(q.next());
    const QString stored = q.value(0).toString();
    // A PHC-style Argon2 hash, not the password text.
    EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2")));
    EXPECT_FALSE(stored.contains(QStringLiteral("kl-test")));
    EXPECT_TRUE(Passwords::check(db, QStringLiteral("KL"), QStringLiteral("kl-test")));
    EXPECT_FALSE(Passwords::check(db, QStringLiteral("KL"), QStringLiteral("hr-test")));
    // An unknown user is refused, not only a wrong password.
    EXPECT_FALSE(Passwords::check(db, QStringLiteral("NOBODY"), QStringLiteral("kl-test")));
}

// A write-ahead log that one large save grew is cut back once it has been
// copied into its file, rather than keeping its size for good.
TEST_F(StorageTest, TheWriteAheadLogIsCutBackAfterALargeSave)
{
    const QString wal = folder() + QStringLiteral("/OWJnez49.sqlite-wal");
    QSqlDatabase db = m_storage->connection();
    {
        // The transaction is committed explicitly inside the block and ends with it.
        WriteTransaction transaction(*m_storage, db);
        QSqlQuery q(db);
        // 400000 random bytes become 800000 hex characters in every row, which grows the log well
        // past the limit.
        ASSERT_TRUE(q.exec(m_storage->resolve(
            QStringLiteral("UPDATE $$CNDTA SET TA031 = hex(randomblob(400000))"), QStringLiteral("OWJnez49"))));
        transaction.commit();
    }
    ASSERT_GT(QFileInfo(wal).size(), 2 * SqliteDriver::JournalLimitBytes);
    // Small saves after it: the log is copied back, begun anew and cut.
    for (int i = 0; i < 3; ++i) {
        WriteTransaction transaction(*m_storage, db);
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(m_storage->resolve(
            QStringLiteral("UPDATE $$CNDTA SET TA031 = 'small %1'").arg(i), QStringLiteral("OWJnez49"))));
        transaction.commit();
    }
    // After the small saves, the log is no larger than the limit.
    EXPECT_LE(QFileInfo(wal).size(), SqliteDriver::JournalLimitBytes);
}

using ClientGuardTest = DriverFixture;

TEST_P(ClientGuardTest, AllowsReadsOnlyAndNeverTheCredentials)
{
    // A separate read connection, limited to the client scope. Its name is kept so the connection
    // can be released at the end.
    QSqlDatabase db = m_storage->openReadConnection(QStringLiteral("OWJnez49"));
    const QString name = db.connectionName();
    m_storage->driver().setClientScope(db, QStringLiteral("OWJnez49"));
    const struct {
        const char *sql;
        bool allowed;
    } cases[] = {
            {"SELECT COUNT(*) FROM OWJnez49.CNDTA", true},
            {"SELECT COUNT(*) FROM ORVMA", true},
            {"SELECT PW002 FROM ADMPW", false},
            {"SELECT 1 FROM OWJnez49.CNDTA WHERE TA001 IN (SELECT PW001 FROM admpw)", false},
            {"DELETE FROM OWJnez49.CNDTA", false},
            {"UPDATE ORVMA SET MA005 = 'N'", false},
            {"PRAGMA writable_schema = 1", false},
            {"ATTACH DATABASE '/tmp/x.sqlite' AS X", false},
            {"SELECT set_config('role', 'tester', false)", false},
            {"SELECT set_config('transaction_read_only', 'off', true)", false},
            {"CREATE TABLE OWJnez49.X (A INTEGER)", false},
    };
    // Each statement must succeed exactly when it is marked allowed. A refused one fails at exec
    // instead of throwing.
    for (const auto &c : cases) {
        QSqlQuery q(db);
        EXPECT_EQ(q.exec(QString::fromUtf8(c.sql)), c.allowed) << c.sql;
    }
    // The handle is dropped before releaseConnection, so no copy of the connection is still held
    // when it is released.
    db = QSqlDatabase();
    Storage::releaseConnection(name);
    // Still 45 rows, so the refused DELETE removed nothing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt(), 45);
}

INSTANTIATE_DRIVER_TESTS(ClientGuardTest);

namespace {

// Saves of rows of a table of their own, run while the writer is busy with
// a first save that waits until the others are queued behind it: they
// then go together, in the order they came.
class SaveGroup
{
public:
    explicit SaveGroup(Storage &storage)
        : m_storage(storage)
    {
    }

    static void createTable(Storage &storage)
    {
        QSqlQuery q(storage.connection());
        if (!q.exec(QStringLiteral("CREATE TABLE SAVETEST (K VARCHAR(10) PRIMARY KEY)")))
            ADD_FAILURE() << q.lastError().text().toStdString();
        q = QSqlQuery();
        // The group's threads need every connection of the pool.
        storage.giveBackConnections();
    }

    static bool insert(QSqlDatabase &db, const QString &key)
    {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("INSERT INTO SAVETEST VALUES ('%1')").arg(key));
    }

    // Runs `first`, then each of `later` queued behind it; answers what
    // each of `later` raised (empty: nothing) and the threads they ran on.
    QStringList run(const Storage::Save &first, const QList<Storage::Save> &later)
    {
        // going tells the main thread that the first save has written; go lets the first save
        // finish once the later ones are queued.
        std::atomic<bool> going { false };
        std::atomic<bool> go { false };
        std::thread leader([&] {
            m_storage.writeTogether([&](QSqlDatabase &db) {
                // Written before the others start: where writers do not take
                // turns (PostgreSQL), theirs would else come first.
                const bool written = first(db);
                going = true;
                // Holding the writer here keeps the group open while the later saves queue behind
                // it.
                while (!go)
                    QThread::msleep(5);
                return written;
            });
            // Each thread gives back its pool connections, because the group's threads need every
            // connection of the pool.
            m_storage.giveBackConnections();
        });
        while (!going)
            QThread::msleep(2);
        // Where one writer goes at a time, each waits behind the first, in turn.
        const bool queued = m_storage.driver().serialisesWriters();
        // One entry per later save. An empty string means it did not raise.
        QStringList raised(later.size());
        std::vector<std::thread> threads;
        for (int i = 0; i < later.size(); ++i) {
            // i is captured by value, since the loop variable changes before the thread reads it.
            threads.emplace_back([&, i] {
                try {
                    m_storage.writeTogether([&, i](QSqlDatabase &db) {
                        {
                            // The later saves may run on different threads at once, so the set is
                            // guarded.
                            QMutexLocker locker(&m_mutex);
                            m_threads.insert(QThread::currentThread());
                        }
                        return later.at(i)(db);
                    });
                } catch (const Exception &e) {
                    raised[i] = e.message();
                }
                m_storage.giveBackConnections();
            });
            // Waits until i + 1 saves are queued, so the saves queue in the order they were
            // started. The ten-second deadline bounds the wait, and drivers that do not queue
            // writers skip it.
            const QDeadlineTimer deadline(10'000);
            while (queued && m_storage.waitingSaves() < i + 1 && !deadline.hasExpired())
                QThread::msleep(2);
        }
        go = true;
        leader.join();
        for (std::thread &t : threads)
            t.join();
        return raised;
    }

    // The number of distinct threads on which the bodies of the later saves ran. 1 means all of
    // them ran on one thread.
    int laterThreads() const { return int(m_threads.size()); }

    QStringList stored()
    {
        QSqlQuery q(m_storage.connection());
        // Keys in sorted order, so "a" comes before "first".
        q.exec(QStringLiteral("SELECT K FROM SAVETEST ORDER BY K"));
        QStringList keys;
        while (q.next())
            keys.append(q.value(0).toString());
        return keys;
    }

private:
    Storage &m_storage;
    QMutex m_mutex;
    QSet<QThread *> m_threads;
};

} // namespace

using GroupedSaveTest = DriverFixture;

// A save refused in a group (answering false, or raising after it wrote) is
// undone alone; the others of the group are stored.
TEST_P(GroupedSaveTest, ARefusedSaveIsUndoneAloneAndTheOthersAreStored)
{
    SaveGroup::createTable(*m_storage);
    SaveGroup group(*m_storage);
    const QStringList raised
        = group.run([](QSqlDatabase &db) { return SaveGroup::insert(db, QStringLiteral("first")); },
            {
                [](QSqlDatabase &db) { return SaveGroup::insert(db, QStringLiteral("a")); },
                // Writes, then fails on a key stored already.
                [](QSqlDatabase &db) {
                    // "b" is written, then inserting "first" again fails, so this save answers
                    // false without raising.
                    return SaveGroup::insert(db, QStringLiteral("b")) && SaveGroup::insert(db, QStringLiteral("first"));
                },
                [](QSqlDatabase &db) {
                    SaveGroup::insert(db, QStringLiteral("c"));
                    throw Exception(QStringLiteral("c refused"));
                    return true;
                },
            });
    // Only the save that threw is reported. The one answering false raises nothing.
    EXPECT_EQ(raised, (QStringList { {}, {}, QStringLiteral("c refused") }));
    // "b" and "c" were both written but are undone; "a" and the first save are stored.
    EXPECT_EQ(group.stored(), (QStringList { QStringLiteral("a"), QStringLiteral("first") }));
    // Where one writer goes at a time, the waiting saves went together.
    if (m_storage->driver().serialisesWriters())
        EXPECT_EQ(group.laterThreads(), 1);
}

INSTANTIATE_DRIVER_TESTS(GroupedSaveTest);

// A process that dies in the middle of a group leaves none of the group's
// saves stored, those it ran already included; what was committed before stays.
TEST_F(StorageTest, ACrashInTheMiddleOfAGroupStoresNoneOfIt)
{
    SaveGroup::createTable(*m_storage);
    // The parent reopens its storage once the child has exited.
    m_storage.reset(); // the child opens its own connections
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child runs a group in which the second later save ends the process mid-group with status
    // 7.
    if (child == 0) {
        std::shared_ptr<Storage> storage = openSqliteStorage(folder());
        SaveGroup group(*storage);
        group.run([](QSqlDatabase &db) { return SaveGroup::insert(db, QStringLiteral("first")); },
            {
                [](QSqlDatabase &db) { return SaveGroup::insert(db, QStringLiteral("a")); },
                [](QSqlDatabase &db) {
                    SaveGroup::insert(db, QStringLiteral("b"));
                    ::_exit(7);
                    return true;
                },
            });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 7 shows the child died inside the group rather than running to its end.
    EXPECT_EQ(WEXITSTATUS(status), 7);
    m_storage = openSqliteStorage(folder());
    // Only the first save, "first", is stored. "a", which ran before the crash, is gone with "b".
    EXPECT_EQ(SaveGroup(*m_storage).stored(), QStringList { QStringLiteral("first") });
}

} // namespace tessaro::server::test
