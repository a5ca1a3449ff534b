#include "ServerFixture.h"

#include "objects/Registration.h"
#include "storage/SearchColumns.h"
#include "storage/StorageError.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace tessaro;
using namespace tessaro::server;
using namespace tessaro::server::test;

namespace {

const QString Company = QStringLiteral("OWJnez49");

class SearchColumnsTest : public DriverFixture
{
protected:
    void exec(const QString &sql)
    {
        QSqlQuery q(m_storage->connection());
        if (!q.exec(m_storage->resolve(sql, Company)))
            throw StorageError(sql, q.lastError());
    }

    // The keys a condition selects, in order, and the count the server gives for it.
    QStringList keys(AutomationObject &server, const QString &condition, qint64 *count = nullptr)
    {
        const DataPacket packet = open(server, QStringLiteral("pvdMain"), condition);
        QStringList result;
        for (int r = 0; r < packet.rows.size(); ++r)
            result.append(value(packet, r, QStringLiteral("TA001")).toString());
        if (count)
            *count = server.call(QStringLiteral("GetRecCount")).toInt();
        return result;
    }

    // The first candidates get values that tell the cases apart.
    QStringList seedValues(AutomationObject &server)
    {
        const QStringList all = keys(server, QString());
        const char *const names[] = { "Abc王", "aBC", "abd", "x%y", "x_y", "xay", nullptr, "ABCD", "zabcdz", "" };
        for (int i = 0; i < 10; ++i) {
            exec(QStringLiteral("UPDATE $$CNDTA SET TA003 = %1 WHERE TA001 = '%2'")
                     .arg(names[i] ? QStringLiteral("'%1'").arg(QString::fromUtf8(names[i])) : QStringLiteral("NULL"),
                         all.at(i)));
        }
        exec(QStringLiteral("UPDATE $$CNDTA SET TA015 = '0215550123', TA037 = 'Li.Ming@Example.com', "
                            "TA008 = '11010119900101123X', TA036 = 'E12345678' WHERE TA001 = '%1'")
                 .arg(all.at(1)));
        return all;
    }
};

// Each searched condition selects and counts the rows it selected without
// the indexes (the column wrapped in an expression no index serves): case,
// the empty pattern, patterns too short for trigrams, LIKE's own wildcards
// in the value, a null name, and terms the rewriting must leave alone.
TEST_P(SearchColumnsTest, SearchedConditionsSelectAndCountTheRowsOfAScan)
{
    auto server = connect();
    seedValues(*server);
    const char *const conditions[] = {
        "(CNDTA.TA003 like 'ab%')", // prefix, Latin letters in either case
        "(CNDTA.TA003 like 'ABCD%')", // prefix of four letters: trigrams
        "(CNDTA.TA003 like '%bc王%')", // contains, three characters
        "(CNDTA.TA003 like '%BCD%')",
        "(CNDTA.TA003 like '%b%')", // too short for trigrams
        "(CNDTA.TA003 like '%bc%')",
        "(CNDTA.TA003 like '')", // the empty pattern
        "(CNDTA.TA003 like 'x_y')", // "_" stays a wildcard
        "(CNDTA.TA003 like 'x%y')",
        "(CNDTA.TA003 like '%x_y%')",
        "(CNDTA.TA003 = 'aBC')", // equality keeps its case
        "(CNDTA.TA003 = 'abc')",
        "NOT CNDTA.TA003 like '%bc王%'", // the null name stays out
        "NOT (CNDTA.TA003 like 'ab%')",
        "(CNDTA.TA015 like '%5550%')",
        "(CNDTA.TA015 like '021%')",
        "(CNDTA.TA037 like '%EXAMPLE.COM%')",
        "(CNDTA.TA008 like '%0101123x%')",
        "(CNDTA.TA036 like 'e123%')",
        "(CNDTA.TA003 like 'ab%') OR (CNDTA.TA015 like '%5550%')",
        "(CNDTA.TA003 like '%abc%' ESCAPE '!')",
        "CNDTA.TA003 like 'a' || '%'",
    };
    for (const char *c : conditions) {
        SCOPED_TRACE(c);
        const QString condition = QString::fromUtf8(c);
        QString scanned = condition;
        for (const char *column : { "TA003", "TA008", "TA036", "TA015", "TA037" })
            scanned.replace(QStringLiteral("CNDTA.") + QLatin1String(column),
                QStringLiteral("(CNDTA.%1 || '')").arg(QLatin1String(column)));
        qint64 count = -1;
        const QStringList searched = keys(*server, condition, &count);
        EXPECT_EQ(searched, keys(*server, scanned));
        EXPECT_EQ(count, searched.size());
    }
    // The cases the table stands on: they select what they should.
    EXPECT_EQ(keys(*server, QStringLiteral("(CNDTA.TA003 like 'ab%')")).size(), 4);
    EXPECT_EQ(keys(*server, QStringLiteral("(CNDTA.TA003 like '%bcd%')")).size(), 2);
    EXPECT_EQ(keys(*server, QStringLiteral("(CNDTA.TA003 like 'x_y')")).size(), 3);
    EXPECT_EQ(keys(*server, QStringLiteral("(CNDTA.TA003 = 'aBC')")).size(), 1);
}

// Saves reach the trigram index: a changed, added or removed row is found
// by its new value and no longer by its old one.
TEST_P(SearchColumnsTest, TheTrigramIndexFollowsEveryChange)
{
    auto server = connect();
    const QStringList all = seedValues(*server);
    const QString contains = QStringLiteral("(CNDTA.TA003 like '%bc王%')");
    ASSERT_EQ(keys(*server, contains), QStringList { all.at(0) });
    const DataPacket first = open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA001 = '%1'").arg(all.at(0)));
    const ApplyResult saved = apply(*server, QStringLiteral("pvdMain"),
        deltaOf(first, { modifyRow(first, 0, { { QStringLiteral("TA003"), QStringLiteral("Qrs李四") } }) }));
    ASSERT_TRUE(saved.errors.isEmpty());
    EXPECT_TRUE(keys(*server, contains).isEmpty());
    EXPECT_EQ(keys(*server, QStringLiteral("(CNDTA.TA003 like '%qrs李%')")), QStringList { all.at(0) });
    exec(QStringLiteral("DELETE FROM $$CNDTH WHERE TH001 = '%1'").arg(all.at(0)));
    exec(QStringLiteral("DELETE FROM $$CNDTA WHERE TA001 = '%1'").arg(all.at(0)));
    EXPECT_TRUE(keys(*server, QStringLiteral("(CNDTA.TA003 like '%qrs李%')")).isEmpty());
    exec(QStringLiteral("INSERT INTO $$CNDTA (TA001, TA003, TA015) VALUES ('ZZ000000001', 'Tuv王五', '13900001111')"));
    EXPECT_EQ(
        keys(*server, QStringLiteral("(CNDTA.TA003 like '%uv王%')")), QStringList { QStringLiteral("ZZ000000001") });
    EXPECT_EQ(
        keys(*server, QStringLiteral("(CNDTA.TA015 like '%0000111%')")), QStringList { QStringLiteral("ZZ000000001") });
}

// The planner takes the index for equality, a prefix and "contains" of
// three characters or more, and scans for shorter ones.
TEST_P(SearchColumnsTest, TheIndexesServeTheSearches)
{
    const QString prepared = m_storage->searchable(QStringLiteral("1 = 1"), Company, QStringLiteral("CNDTA"));
    ASSERT_EQ(prepared, QStringLiteral("1 = 1"));
    QSqlQuery q(m_storage->connection());
    const auto plan = [&](const QString &condition) {
        QString sql;
        if (backend() == Backend::Sqlite) {
            sql = QStringLiteral("EXPLAIN QUERY PLAN SELECT TA001 FROM OWJnez49.CNDTA CNDTA WHERE %1 ORDER BY TA001")
                      .arg(m_storage->searchable(
                          m_storage->resolve(condition, Company), Company, QStringLiteral("CNDTA")));
        } else {
            // Too few rows for the planner to choose an index on its own.
            EXPECT_TRUE(q.exec(QStringLiteral("SET enable_seqscan = off")));
            sql = QStringLiteral("EXPLAIN SELECT TA001 FROM OWJnez49.CNDTA CNDTA WHERE %1 ORDER BY TA001")
                      .arg(m_storage->resolve(condition, Company));
        }
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QStringList lines;
        while (q.next())
            lines.append(q.value(backend() == Backend::Sqlite ? 3 : 0).toString());
        return lines.join(QLatin1Char('\n')).toLower();
    };
    const bool sqlite = backend() == Backend::Sqlite;
    const struct {
        const char *condition;
        const char *sqlite;
        const char *postgres;
    } cases[] = {
        { "CNDTA.TA003 = 'abc'", "cndta_find_ta003", "cndta_find_ta003" },
        { "CNDTA.TA008 LIKE '1101%'", "cndta_find_ta008", "cndta_trgm_ta008" },
        { "CNDTA.TA036 LIKE '%123%'", "virtual table", "cndta_trgm_ta036" },
        { "CNDTA.TA015 LIKE '%5550%'", "virtual table", "cndta_trgm_ta015" },
        { "CNDTA.TA016 = '1'", "cndta_find_ta016", "cndta_find_ta016" },
        { "CNDTA.TA037 LIKE '%mail.c%'", "virtual table", "cndta_trgm_ta037" },
        { "CNDTA.TA003 LIKE '%张王五%'", "virtual table", "cndta_trgm_ta003" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.condition);
        const QString shown = plan(QString::fromUtf8(c.condition));
        EXPECT_TRUE(shown.contains(QLatin1String(sqlite ? c.sqlite : c.postgres))) << shown.toStdString();
    }
    if (sqlite) {
        // Two characters are too few for trigrams: the rows are scanned.
        const QString shortPattern = plan(QStringLiteral("CNDTA.TA003 LIKE '%王五%'"));
        EXPECT_FALSE(shortPattern.contains(QLatin1String("virtual table"))) << shortPattern.toStdString();
        EXPECT_TRUE(shortPattern.contains(QLatin1String("scan cndta"))) << shortPattern.toStdString();
    }
}

INSTANTIATE_DRIVER_TESTS(SearchColumnsTest);

// A database made before the searched columns had their indexes gets them
// at its first query, the trigram index filled from the rows there are.
TEST_F(ServerFixture, ADatabaseWithoutTheSearchIndexesGetsThemAtItsFirstQuery)
{
    {
        QSqlQuery q(m_storage->connection());
        for (const char *sql : { "DROP TRIGGER OWJnez49.CNDTA_TRIGRAMS_AI", "DROP TRIGGER OWJnez49.CNDTA_TRIGRAMS_AU",
                 "DROP TRIGGER OWJnez49.CNDTA_TRIGRAMS_AD", "DROP TABLE OWJnez49.CNDTA_TRIGRAMS",
                 "DROP INDEX OWJnez49.CNDTA_FIND_TA015" })
            ASSERT_TRUE(q.exec(QLatin1String(sql))) << sql;
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE OWJnez49.CNDTA SET TA015 = '02155501234' WHERE TA001 = "
                                          "(SELECT MIN(TA001) FROM OWJnez49.CNDTA)")));
    }
    m_servers.clear();
    m_storage = openSqliteStorage(folder());
    auto server = connect();
    const DataPacket packet = open(*server, QStringLiteral("pvdMain"), QStringLiteral("CNDTA.TA015 LIKE '%5550123%'"));
    EXPECT_EQ(packet.rows.size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OWJnez49.sqlite_master WHERE name IN "
                                    "('CNDTA_TRIGRAMS', 'CNDTA_TRIGRAMS_AI', 'CNDTA_TRIGRAMS_AU', 'CNDTA_TRIGRAMS_AD', "
                                    "'CNDTA_FIND_TA015')"))
                  .toInt(),
        5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OWJnez49.CNDTA_TRIGRAMS")).toInt(),
        scalar(QStringLiteral("SELECT COUNT(*) FROM OWJnez49.CNDTA")).toInt());
}

} // namespace
