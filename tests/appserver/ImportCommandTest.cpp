// tessaro-appserver --import on the embedded storage: the report lists each
// refused row, nothing is stored while any row is refused, and
// --skip-refused stores the good rows.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessaro::server::test {

namespace {

// The exit code stays -1 when the process does not finish in time, so a hung run fails the
// exit-code checks instead of passing silently.
struct Outcome {
    int exitCode = -1;
    QString output;
};

Outcome appserver(const QStringList &arguments)
{
    QProcess process;
    // Report lines and error text are merged into one stream, so the tests can search both in
    // run.output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TESSARO_APPSERVER_BIN), arguments);
    Outcome run;
    // On a timeout the output is not read either, and the caller gets -1 with empty text.
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

class ImportCommandTest : public ::testing::Test
{
protected:
    // Each test gets a fresh data folder built by --init-db from the repository data, so rows
    // stored by one test are never seen by another.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_data = m_dir.filePath(QStringLiteral("data"));
        const Outcome init = appserver({ QStringLiteral("--init-db"), m_data, QStringLiteral("--data"),
            QStringLiteral(TESSARO_SOURCE_DATA_DIR), QStringLiteral("--candidates"), QStringLiteral("5") });
        ASSERT_EQ(0, init.exitCode) << init.output.toStdString();
    }

    // Every call writes to the same path and truncates it, so the latest text replaces the earlier
    // one; a failed open is only recorded and the path is still returned.
    QString file(const QString &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("job-fair.csv"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        return path;
    }

    Outcome import(const QString &path, const QStringList &more = {})
    {
        // Extra flags such as --skip-refused go after the fixed ones.
        return appserver(QStringList { QStringLiteral("--import"), path, QStringLiteral("--data-dir"), m_data,
                             QStringLiteral("--company"), QStringLiteral("OWJnez49"), QStringLiteral("--user"),
                             QStringLiteral("KL") }
            + more);
    }

    // The names of the stored candidates with these identity cards.
    QStringList storedNames(const QStringList &cards)
    {
        QStringList names;
        {
            // The connection lives in an inner block so that db and q are destroyed before
            // removeDatabase, which warns while a handle to the connection is still alive.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("import-check"));
            db.setDatabaseName(QDir(m_data).filePath(QStringLiteral("OWJnez49.sqlite")));
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            // One query per card keeps the result in the order of the cards given, not in storage
            // order; a card with two stored rows would add two names.
            for (const QString &card : cards) {
                q.prepare(QStringLiteral("SELECT TA003 FROM CNDTA WHERE TA008 = ?"));
                q.addBindValue(card);
                EXPECT_TRUE(q.exec());
                while (q.next())
                    names.append(q.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("import-check"));
        return names;
    }

    QTemporaryDir m_dir;
    QString m_data;
};

const QString Good1 = QStringLiteral("11010519491231002X");
const QString Good2 = QStringLiteral("110105491231002");
const QString BadCard = QStringLiteral("110105194912310021");
const QString Twice = QStringLiteral("440524188001010014");

// Row 2 and 3 are good; row 4 has a wrong check character; rows 5 and 6
// carry the same identity card.
const QString Mixed = QStringLiteral("姓名,身份证号,性别\r\n"
                                     "赵敏,11010519491231002X,女\r\n"
                                     "钱多,110105491231002,男\r\n"
                                     "孙错,110105194912310021,男\r\n"
                                     "李一,440524188001010014,男\r\n"
                                     "李二,440524188001010014,男\r\n");

} // namespace

// Mixed has a wrong check character in row 4 and a repeated card in row 6, so without
// --skip-refused the run must end with exit code 1 and store none of the four cards.
TEST_F(ImportCommandTest, ARefusedRowStoresNothingAndIsReported)
{
    const Outcome run = import(file(Mixed));
    EXPECT_EQ(1, run.exitCode) << run.output.toStdString();
    const QStringList lines = run.output.split(QLatin1Char('\n'));
    // A refusal counts as reported only when the row number and the reason appear on the same
    // output line.
    auto reported = [&](const QString &row, const QString &text) {
        for (const QString &line : lines) {
            if (line.contains(row) && line.contains(text))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(reported(QStringLiteral("4"), QStringLiteral("校验码"))) << run.output.toStdString();
    // Row 6 repeats the card of row 5, so its refusal has to name row 5.
    EXPECT_TRUE(reported(QStringLiteral("6"), QStringLiteral("第 5 行"))) << run.output.toStdString();
    // The good row 2 must not show up as refused.
    EXPECT_FALSE(reported(QStringLiteral("2"), QStringLiteral("赵敏"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Nothing stored"))) << run.output.toStdString();
    EXPECT_EQ(QStringList(), storedNames({ Good1, Good2, BadCard, Twice }));
}

// The first of two rows with one identity card is good, the second repeats it.
TEST_F(ImportCommandTest, SkipRefusedStoresTheGoodRowsOnly)
{
    // Rows 4 and 6 are dropped and rows 2, 3 and 5 are stored, which gives the count of 3 in the
    // report.
    const Outcome run = import(file(Mixed), { QStringLiteral("--skip-refused") });
    EXPECT_EQ(0, run.exitCode) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Stored 3 new"))) << run.output.toStdString();
    // The names follow the order of the cards: BadCard gives none, and Twice gives only 李一,
    // because 李二 repeated the card.
    EXPECT_EQ((QStringList { QStringLiteral("赵敏"), QStringLiteral("钱多"), QStringLiteral("李一") }),
        storedNames({ Good1, Good2, BadCard, Twice }));
}

TEST_F(ImportCommandTest, AFileWithoutRefusalsIsStoredWhole)
{
    // LF line endings and no gender column, unlike the CRLF lines of Mixed.
    const Outcome run = import(file(QStringLiteral("姓名,身份证号\n赵敏,11010519491231002X\n")));
    EXPECT_EQ(0, run.exitCode) << run.output.toStdString();
    EXPECT_EQ(QStringList { QStringLiteral("赵敏") }, storedNames({ Good1 }));
}

} // namespace tessaro::server::test
