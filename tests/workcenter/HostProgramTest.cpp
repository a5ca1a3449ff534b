/*
 * Exercises the host program's headless start, where the options name a company, user, password
 * file, screenshot path and program code, so no login window is shown. Each test builds its
 * options through the fixture, runs the program, and checks three things: the exit code, the fake
 * back end's call log and the dialogs the scripted dialog handler recorded.
 */
#include "FakeBackEnd.h"

#include "BackEnd.h"
#include "HostProgram.h"

#include "support/ScriptedDialogs.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class HeadlessStart : public ::testing::Test
{
protected:
    // Writes the password, followed by a newline, into a file in the temporary folder and points
    // the options at it. The screenshot path is in the same folder, so a test can check whether an
    // image was written.
    HostProgram::Options options(const QString &password)
    {
        const QString file = temp.filePath(QStringLiteral("password"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(password.toUtf8() + "\n");
        HostProgram::Options o;
        o.companyId = QStringLiteral("OWJnez49");
        o.userId = QStringLiteral("KL");
        o.passwordFile = file;
        o.screenshot = temp.filePath(QStringLiteral("shot.png"));
        o.programCode = QStringLiteral("ZZZI01");
        o.moduleDir = QStringLiteral(TESSARO_MODULE_DIR);
        return o;
    }

    HostFixture host; // registers the fake back end
    QTemporaryDir temp;
    ScriptedDialogs dialogs;
};

TEST_F(HeadlessStart, RefusedPasswordEndsWithAnError)
{
    HostProgram program(options(QStringLiteral("guess")));
    EXPECT_EQ(program.run(), 1);
    // No SetSession call in the log shows that the refused login never bound a back-end session.
    EXPECT_TRUE(host.backEnd->log.filter(QStringLiteral("SetSession")).isEmpty());
    EXPECT_TRUE(dialogs.messages().isEmpty()); // headless: stderr only
}

TEST_F(HeadlessStart, LogsInFromThePasswordFileAndReportsAProgramThatCannotOpen)
{
    HostProgram program(options(QStringLiteral("secret")));
    EXPECT_EQ(program.run(), 1);
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("Login(")),
              QStringList({QStringLiteral("Login(\"OWJnez49\", \"KL\", \"secret\")")}));
    // The single Programs call is the one that loads the menu.
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("Programs(")).size(), 1); // the menu
    // The program could not open, so the test expects no screenshot file.
    EXPECT_FALSE(QFile::exists(temp.filePath(QStringLiteral("shot.png"))));
}

} // namespace
