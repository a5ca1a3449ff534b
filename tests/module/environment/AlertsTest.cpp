/*
 * Tests the alert log writer: how a log file name is built from a name, a period letter and a day,
 * which folder receives the logs, and the layout of exception report blocks. The folder comes from
 * the client path set in the registry, then from the server path in the configuration file, and
 * finally from the user's data folder when the installation folder cannot be created. Each test
 * writes the configuration it needs, calls the writer, then reads the file back through logText.
 */
#include "ClientFolderFixture.h"

#include "core/Exception.h"
#include "environment/Alerts.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <ios>
#include <system_error>

namespace {

class AlertsTest : public ClientFolderFixture
{
protected:
    // Builds the path as clientPath() + "Log/" with no separator in between, so clientPath() must
    // end in one. Returns an empty string when the file cannot be opened, so a log that was never
    // written shows up as a failed comparison.
    QString logText(const QString &fileName)
    {
        QFile file(clientPath() + QStringLiteral("Log/") + fileName);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Exception reports go to the generator's daily file, named with today's date as yyyyMMdd; on
    // 5 March 2024 that is the "_20240305.log" file.
    QString generatorLog()
    {
        return logText(QStringLiteral("Alert_VelmorGenerator_")
                       + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
    }
};

TEST_F(AlertsTest, FileNameByPeriodLetter)
{
    // Only upper-case 'M' and 'Y' shorten the stamp, to yyyyMM and yyyy. Every other letter,
    // including lower-case 'm', 'y' and 'd', falls back to the daily stamp. A name that already
    // has an extension, such as "a.txt", gets no ".log" appended.
    const QDate day(2024, 3, 5);
    const struct {
        const char *name;
        char period;
        const char *expected;
    } cases[] = {
            {"CNDI02", 'D', "/log/Alert_CNDI02_20240305.log"},
            {"CNDI02", 'M', "/log/Alert_CNDI02_202403.log"},
            {"CNDI02", 'Y', "/log/Alert_CNDI02_2024.log"},
            {"CNDI02", 'X', "/log/Alert_CNDI02_20240305.log"},
            {"CNDI02", 'm', "/log/Alert_CNDI02_20240305.log"},
            {"CNDI02", 'y', "/log/Alert_CNDI02_20240305.log"},
            {"CNDI02", 'd', "/log/Alert_CNDI02_20240305.log"},
            {"a.txt", 'D', "/log/Alert_a.txt_20240305"},
    };
    // The name and letter are streamed on failure so the failing row can be identified.
    for (const auto &c : cases)
        EXPECT_EQ(AlertFileName(QStringLiteral("/log"), QString::fromUtf8(c.name), QLatin1Char(c.period), day),
                  QString::fromUtf8(c.expected))
                << c.name << ' ' << c.period;
}

TEST_F(AlertsTest, WritesLinesUnderClientPathCreatingFolders)
{
    // After writeRegistry the client path resolves to the fixture's client folder, which is where
    // the Log folder is expected.
    writeRegistry();
    // The Log folder must be absent beforehand so the test proves that WriteAlert creates it.
    ASSERT_FALSE(QDir(clientPath() + QStringLiteral("Log")).exists());
    // Two writes with the same name on the same day must append to one file, which the count of
    // two lines checks.
    EXPECT_TRUE(WriteAlert(QStringLiteral("保存失败"), QStringLiteral("first")));
    EXPECT_TRUE(WriteAlert(QStringLiteral("保存失败"), QStringLiteral("second")));
    const QString text = logText(QStringLiteral("Alert_保存失败_")
                                 + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                 + QStringLiteral(".log"));
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral("] first")));
    // [YYYY/MM/DD hh:nn:ss:zzz]
    EXPECT_EQ(lines.at(1).indexOf(QLatin1Char(']')), 24);
    // Index 24 follows from the stamp: '[' at 0, year 1-4, '/' at 5, month 6-7, '/' at 8, day
    // 9-10, space, time 12-20, milliseconds 21-23, ']' at 24.
    EXPECT_EQ(lines.at(1).at(5), QLatin1Char('/'));
}

TEST_F(AlertsTest, FallsBackToServerPath)
{
    // No registry is written here, so only the configuration file's ServerPath is available. The
    // log folder becomes that path plus "/Log", and the missing "deep" level is created on write.
    writeFile(QStringLiteral("Steward.conf"), "ServerPath=" + root().toUtf8() + "/srv/deep\n");
    EXPECT_EQ(AlertLogFolder(), root() + QStringLiteral("/srv/deep/Log"));
    EXPECT_TRUE(WriteAlert(QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_TRUE(QDir(root() + QStringLiteral("/srv/deep/Log")).exists());
}

TEST_F(AlertsTest, AnUnwritableInstallationLogsInTheUsersDataFolder)
{
    // "blocker" is a plain file, so a client path beneath it can never become a folder. Both
    // writers then fall back to the Log folder under the user's data path.
    writeFile(QStringLiteral("blocker"), "a file where a folder should be");
    writeFile(QStringLiteral("Steward.conf"), "ClientPath=" + root().toUtf8() + "/blocker/inside\n");
    EXPECT_EQ(AlertLogFolder(), userDataPath() + QStringLiteral("/Tessaro/Log"));
    EXPECT_TRUE(WriteAlert(QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_TRUE(WriteGeneratorAlert(QStringLiteral("y")));
    EXPECT_TRUE(QDir(userDataPath() + QStringLiteral("/Tessaro/Log")).exists());
}

TEST_F(AlertsTest, ExceptionReportBlocks)
{
    writeRegistry();
    const tessaro::Exception own(QStringLiteral("boom"));
    const std::system_error system(std::error_code(5, std::generic_category()), "denied");
    // The first caption is padded, and it shows up trimmed in the header as " on Load ". The
    // second report's whitespace-only caption gives a header with no caption. The third report has
    // no exception, an empty caption and a blank programmer message, and writes only a bare
    // header.
    EXPECT_TRUE(WriteExceptionReport(&own, QStringLiteral(" Load "), QStringLiteral("check the file")));
    EXPECT_TRUE(WriteExceptionReport(&system, QStringLiteral("   "), QString()));
    EXPECT_TRUE(WriteExceptionReport(nullptr, QString(), QStringLiteral("  ")));

    // One entry per write: a line that does not start with a time stamp
    // belongs to the entry before it.
    QStringList lines;
    // Splitting on '\n' cuts the first exception text after its '\r'. The loop glues continuation
    // lines back onto their entry with '\n', restoring "\r\n". It also strips everything up to "]
    // ", which removes the time stamp.
    const QStringList raw = generatorLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : raw) {
        if (line.startsWith(QLatin1Char('[')) || lines.isEmpty())
            lines << line.mid(line.indexOf(QLatin1String("] ")) + 2);
        else
            lines.last() += QLatin1Char('\n') + line;
    }
    // Each header is 34 dashes, then the optional " on <caption> " text, then 34 more dashes.
    const QString dashes(34, QLatin1Char('-'));
    const QStringList expected{
            dashes + QStringLiteral(" on Load ") + dashes,
            QStringLiteral("讯息信息:"),
            QStringLiteral("Exception is Exception\r\nMessage 01: boom"),
            QStringLiteral("ErrorMessage Count: 1"),
            QStringLiteral("Programer Message: check the file"),
            dashes + dashes,
            QStringLiteral("讯息信息:"),
            QString::fromUtf8("EWin32Error Error 01: Code: 5, Message: ") + QString::fromLocal8Bit(system.what()),
            QStringLiteral("ErrorMessage Count: 1"),
            dashes + dashes,
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
