#include "storage/KeptStatements.h"
#include "ServerFixture.h"
#include "objects/Users.h"
#include "storage/StorageError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace tessaro::server::test {

// Statements a connection keeps prepared between requests, and the rows a
// driver reads underneath its query.
using KeptStatementsTest = DriverFixture;

namespace {

const QString UserById = QStringLiteral("SELECT MA001 FROM ORVMA WHERE MA001 = ?");

QString firstOf(KeptStatement &statement, const QString &user)
{
    QSqlQuery &q = statement.query();
    q.bindValue(0, user);
    if (!q.exec() || !q.next())
        return QStringLiteral("failed: ") + q.lastError().text();
    return q.value(0).toString();
}

} // namespace

// The login check runs on a kept statement at every request: a user
// deactivated from another connection is refused at the next one.
TEST_P(KeptStatementsTest, AKeptStatementReadsWhatWasCommittedSince)
{
    QSqlDatabase db = m_storage->connection();
    for (int request = 0; request < 2; ++request) {
        const std::optional<UserRow> before = UserRow::read(db, QStringLiteral("KL"));
        ASSERT_TRUE(before && before->mayWorkIn(QStringLiteral("OWJnez49")));
    }
    QSqlDatabase other = m_storage->openOwnConnection();
    {
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE ORVMA SET MA005 = 'N' WHERE MA001 = 'KL'")))
            << q.lastError().text().toStdString();
    }
    const QString name = other.connectionName();
    other = QSqlDatabase();
    Storage::releaseConnection(name);
    const std::optional<UserRow> after = UserRow::read(db, QStringLiteral("KL"));
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->mayWorkIn(QStringLiteral("OWJnez49")));
}

// Two holders of the same text on one connection do not share a statement:
// running the second leaves the first's rows where they were.
TEST_P(KeptStatementsTest, EachHolderOfOneTextHasAStatementOfItsOwn)
{
    QSqlDatabase db = m_storage->connection();
    {
        KeptStatement warm(db, UserById); // given back, kept for the next holder
        ASSERT_TRUE(warm.prepared());
    }
    KeptStatement first(db, UserById);
    KeptStatement second(db, UserById);
    ASSERT_TRUE(first.prepared() && second.prepared());
    QSqlQuery &q = first.query();
    q.bindValue(0, QStringLiteral("KL"));
    ASSERT_TRUE(q.exec());
    EXPECT_EQ(firstOf(second, QStringLiteral("HR01")), QStringLiteral("HR01"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("KL"));
}

// A statement given back half read starts again from its first row.
TEST_P(KeptStatementsTest, AStatementComesBackReset)
{
    QSqlDatabase db = m_storage->connection();
    const QString sql = QStringLiteral("SELECT MA001 FROM ORVMA ORDER BY MA001");
    QString head;
    {
        KeptStatement statement(db, sql);
        ASSERT_TRUE(statement.prepared());
        ASSERT_TRUE(statement.query().exec() && statement.query().next());
        head = statement.query().value(0).toString();
        ASSERT_TRUE(statement.query().next());
    }
    KeptStatement again(db, sql);
    ASSERT_TRUE(again.query().exec() && again.query().next());
    EXPECT_EQ(again.query().value(0).toString(), head);
}

// A text the database cannot prepare is reported, not kept.
TEST_P(KeptStatementsTest, AFailedPrepareIsReported)
{
    QSqlDatabase db = m_storage->connection();
    EXPECT_FALSE(KeptStatement(db, QStringLiteral("SELECT FROM nowhere WHERE")).prepared());
    EXPECT_THROW(execKept(db, QStringLiteral("SELECT nothing FROM NOWHERE_AT_ALL"), {}), StorageError);
}

// The driver's rows read underneath its query give what the query's own
// value() gives: nulls, numbers, text and empty text, over many rows.
TEST_P(KeptStatementsTest, RowsReadUnderneathEqualTheQuerysOwnValues)
{
    QSqlDatabase db = m_storage->connection();
    StorageDriver &driver = m_storage->driver();
    const QStringList statements {
        QStringLiteral("SELECT NULL, 1, 2.5, 'x', '', -7 FROM ORVMA"),
        m_storage->resolve(QStringLiteral("SELECT * FROM $$CNDTA ORDER BY TA001"), QStringLiteral("OWJnez49")),
    };
    for (const QString &sql : statements) {
        // Read one after the other: a PostgreSQL connection streams one result at a time.
        QList<QVariantList> expected;
        {
            QSqlQuery plain(db);
            plain.setForwardOnly(true);
            ASSERT_TRUE(plain.exec(sql)) << plain.lastError().text().toStdString();
            while (plain.next()) {
                QVariantList row;
                for (int i = 0; i < plain.record().count(); ++i)
                    row.append(plain.value(i));
                expected.append(row);
            }
        }
        ASSERT_GT(expected.size(), 1);
        QSqlQuery stepped(db);
        stepped.setForwardOnly(true);
        ASSERT_TRUE(stepped.exec(sql)) << stepped.lastError().text().toStdString();
        const int columns = stepped.record().count();
        QVariantList values;
        QSqlError error;
        for (qsizetype row = 0; row < expected.size(); ++row) {
            ASSERT_TRUE(driver.nextRow(stepped, columns, values, error)) << sql.toStdString() << " row " << row;
            for (int i = 0; i < columns; ++i) {
                const QVariant &want = expected.at(row).at(i);
                EXPECT_EQ(values.at(i), want) << sql.toStdString() << " row " << row << " column " << i;
                EXPECT_EQ(values.at(i).isNull(), want.isNull()) << " row " << row << " column " << i;
            }
        }
        EXPECT_FALSE(driver.nextRow(stepped, columns, values, error));
        EXPECT_FALSE(error.isValid()) << error.text().toStdString();
    }
}

INSTANTIATE_DRIVER_TESTS(KeptStatementsTest);

} // namespace tessaro::server::test
