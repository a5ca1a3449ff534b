#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessaro::server::test {

namespace {

// Runs tessaro-appserver --init-db; answers its exit code.
int initDb(const QString &target, const QString &dataFolder, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TESSARO_APPSERVER_BIN),
                  {QStringLiteral("--init-db"), target, QStringLiteral("--data"), dataFolder, QStringLiteral("--candidates"),
                   QStringLiteral("5")});
    if (!process.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitCode();
}

// A copy of the repository's data folder that the test may spoil.
bool copyData(const QString &to)
{
    const QDir from(QStringLiteral(TESSARO_SOURCE_DATA_DIR));
    for (const char *sub : {"schema", "seed"}) {
        QDir(to).mkpath(QLatin1String(sub));
        const QStringList files = QDir(from.filePath(QLatin1String(sub))).entryList(QDir::Files);
        for (const QString &file : files) {
            if (!QFile::copy(from.filePath(QLatin1String(sub) + QLatin1Char('/') + file),
                             QDir(to).filePath(QLatin1String(sub) + QLatin1Char('/') + file)))
                return false;
        }
    }
    return true;
}

} // namespace

// The databases hold password hashes and identity numbers: no other local
// user may read them.
TEST(InitDb, CreatesOwnerOnlyFoldersAndFiles)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("demo/data"));
    QString output;
    ASSERT_EQ(initDb(target, QStringLiteral(TESSARO_SOURCE_DATA_DIR), &output), 0) << output.toStdString();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFileInfo(target).permissions() & others);
    const QStringList files = QDir(target).entryList(QDir::Files | QDir::Hidden);
    ASSERT_TRUE(files.contains(QStringLiteral("system.sqlite"))) << output.toStdString();
    ASSERT_TRUE(files.contains(QStringLiteral("OWJnez49.sqlite")));
    for (const QString &file : files) {
        const QFileDevice::Permissions p = QFileInfo(QDir(target).filePath(file)).permissions();
        EXPECT_FALSE(p & others) << file.toStdString();
    }
    // Nothing of the building is left beside the target.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("demo"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("data")});
}

// A failure half-way (here a broken seed; a full disk alike) leaves no
// half-made database behind, and a second run into the same place works.
TEST(InitDb, AFailureLeavesNothingHalfMade)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(copyData(data));
    {
        QFile seed(QDir(data).filePath(QStringLiteral("seed/messages.sql")));
        ASSERT_TRUE(seed.open(QIODevice::Append));
        seed.write("\nINSERT INTO NO_SUCH_TABLE VALUES (1);\n");
    }
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(target));
    QString output;
    EXPECT_NE(initDb(target, data, &output), 0) << output.toStdString();
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList()) << output.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("data"), QStringLiteral("target")}));

    EXPECT_EQ(initDb(target, QStringLiteral(TESSARO_SOURCE_DATA_DIR), &output), 0) << output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(target).filePath(QStringLiteral("system.sqlite"))));
    // A database that is there already is never overwritten.
    EXPECT_NE(initDb(target, QStringLiteral(TESSARO_SOURCE_DATA_DIR), &output), 0);
}

} // namespace tessaro::server::test
