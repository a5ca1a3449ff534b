/*
 * Tests how the client and server settings objects resolve their folders and values. The client
 * path comes from the registry the fixture writes, and the client settings file is read from the
 * client folder or from a per-user profile folder. Each getter has a fixed default for when the
 * registry, the file or a key is missing. Every case writes its files before it constructs the
 * settings object it checks, which is why the table loops build a new object for each row.
 */
#include "ClientFolderFixture.h"

#include "environment/StewardIni.h"

#include <pwd.h>
#include <unistd.h>

using tessaro::Variant;

namespace {

class StewardIniTest : public ClientFolderFixture
{
};

TEST_F(StewardIniTest, MissingRegistryKeepsDefaults)
{
    // With no registry written, the client path is empty and every getter returns its built-in
    // default. Those defaults are profile type "0" named "Default", code pages 437, 437 and 936,
    // language "ENG", and an empty server list.
    const TStewardIniC ini;
    EXPECT_EQ(ini.ClientPath(), QString());
    EXPECT_EQ(ini.ProfileType(), QStringLiteral("0"));
    EXPECT_EQ(ini.ProfileName(), QStringLiteral("Default"));
    EXPECT_EQ(ini.SystemCodePage(), QStringLiteral("437"));
    EXPECT_EQ(ini.UICodePage(), QStringLiteral("437"));
    EXPECT_EQ(ini.DBCodePage(), QStringLiteral("936"));
    EXPECT_TRUE(ini.ServerList().isEmpty());
    EXPECT_EQ(ini.LangType(), QStringLiteral("ENG"));
}

TEST_F(StewardIniTest, ReadsClientFileAndAddsSeparator)
{
    writeRegistry();
    // ComputerName has spaces around its entries and a trailing ';'. Entries are trimmed and the
    // empty one is dropped, which leaves two hosts. Each host without its own port takes
    // ServerPort 212.
    writeClientIni("[Client Components]\nLangType=CHT\n"
                   "[ProductVersion]\nVersion=8.0\n"
                   "[Server Information]\nSupportCallBack=yes\nComputerName= 10.0.0.1;10.0.0.2; \nServerPort=212\n"
                   "[TaskMessageCenter Setting]\nLoginCheck=1\n");
    const TStewardIniC ini;
    EXPECT_EQ(ini.ClientPath(), clientPath());
    EXPECT_EQ(ini.WorkingDirectory(), clientPath());
    EXPECT_EQ(ini.ConfigFile(), clientPath() + QStringLiteral("StewardC.ini"));
    EXPECT_EQ(ini.LangType(), QStringLiteral("CHT"));
    EXPECT_EQ(ini.ProductVersion(), QStringLiteral("8.0"));
    EXPECT_TRUE(ini.SupportCallBack());
    EXPECT_EQ(ini.LoginCheck(), QStringLiteral("1"));
    // PopupMsg is not in the file; "1" is its default.
    EXPECT_EQ(ini.PopupMsg(), QStringLiteral("1"));
    // The server list is a two-row array: row 0 holds hosts and row 1 holds ports, one column per
    // server, so length(2) is the server count.
    ASSERT_TRUE(ini.ServerList().isArray());
    EXPECT_EQ(ini.ServerList().length(2), 2);
    EXPECT_EQ(ini.ServerList().at(0, 0), Variant("10.0.0.1"));
    EXPECT_EQ(ini.ServerList().at(0, 1), Variant("10.0.0.2"));
    EXPECT_EQ(ini.ServerList().at(1, 0), Variant("212"));
    EXPECT_EQ(ini.ServerList().at(1, 1), Variant("212"));
    // With no [WorkDLLPath] section, the only package folder is "C_PKG/" under the client path.
    EXPECT_EQ(ini.WorkPackagePaths(), QStringList{clientPath() + QStringLiteral("C_PKG/")});
}

// With no client settings file at all, the list falls back to the loopback host with port 211, not
// the 212 used by the other cases.
TEST_F(StewardIniTest, MissingFileGivesLoopbackServer)
{
    writeRegistry();
    const TStewardIniC ini;
    ASSERT_TRUE(ini.ServerList().isArray());
    EXPECT_EQ(ini.ServerList().at(0, 0), Variant("127.0.0.1"));
    EXPECT_EQ(ini.ServerList().at(1, 0), Variant("211"));
}

// A ComputerName key that is present but empty gives an empty list, unlike a missing file, which
// gives loopback.
TEST_F(StewardIniTest, EmptyComputerNameGivesNoServerList)
{
    writeRegistry();
    writeClientIni("[Server Information]\nComputerName=\n");
    EXPECT_TRUE(TStewardIniC().ServerList().isEmpty());
}

// Each server of the list may carry its own port; only the bare loopback
// address means the server in this process.
TEST_F(StewardIniTest, ServerEntriesWithAndWithoutTheirOwnPort)
{
    const struct {
        const char *name;
        const char *computers;
        QStringList hosts;
        QStringList ports;
        bool embedded;
    } cases[] = {
        { "twoWithPorts", "host1:21101;host2:21102", { "host1", "host2" }, { "21101", "21102" }, false },
        { "oneWithoutPort", "host1:21101;host2", { "host1", "host2" }, { "21101", "212" }, false },
        { "bareLoopback", "127.0.0.1", { "127.0.0.1" }, { "212" }, true },
        { "loopbackWithPort", "127.0.0.1:212", { "127.0.0.1" }, { "212" }, false },
        { "loopbackThenOther", "127.0.0.1;host2:9", { "127.0.0.1", "host2" }, { "212", "9" }, true },
        { "bracketedIpv6", "[::1]:21100", { "::1" }, { "21100" }, false },
        { "bareIpv6", "fe80::1", { "fe80::1" }, { "212" }, false },
        { "portOutOfRange", "host1:70000", { "host1:70000" }, { "212" }, false },
        { "portNotANumber", "host1:http", { "host1:http" }, { "212" }, false },
    };
    writeRegistry();
    // The same client file is rewritten for every row before a fresh object reads it.
    for (const auto &c : cases) {
        writeClientIni(QByteArray("[Server Information]\nServerPort=212\nComputerName=") + c.computers + "\n");
        const TStewardIniC ini;
        const Variant &list = ini.ServerList();
        // ASSERT ends the whole test on the first wrong count, so later rows do not run after a
        // failure.
        ASSERT_EQ(list.length(2), c.hosts.size()) << c.name;
        for (int i = 0; i < c.hosts.size(); ++i) {
            EXPECT_EQ(list.at(0, i).toString(), c.hosts.at(i)) << c.name;
            EXPECT_EQ(list.at(1, i).toString(), c.ports.at(i)) << c.name;
        }
        EXPECT_EQ(ini.EmbeddedServer(), c.embedded) << c.name;
    }
}

TEST_F(StewardIniTest, SupportCallBackSpellings)
{
    const struct {
        const char *value;
        bool expected;
    } cases[] = {{"1", true}, {"y", true}, {"yes", true}, {"true", true}, {"TRUE", true},
                 {"0", false}, {"no", false}, {"", false}};
    writeRegistry();
    for (const auto &c : cases) {
        writeClientIni(QByteArray("[Server Information]\nSupportCallBack=") + c.value + "\n");
        EXPECT_EQ(TStewardIniC().SupportCallBack(), c.expected) << c.value;
    }
}

TEST_F(StewardIniTest, ProfileWithoutOwnFileFallsBackToClientPath)
{
    // ProfileType=1 names the profile after USER. With no Profile/alice/StewardC.ini, the working
    // directory stays the client path and values come from the client file.
    qputenv("USER", "alice");
    writeRegistry("ProfileType=1\n");
    writeClientIni("[Client Components]\nLangType=CHS\n");
    const TStewardIniC ini;
    EXPECT_EQ(ini.ProfileName(), QStringLiteral("alice"));
    EXPECT_EQ(ini.WorkingDirectory(), clientPath());
    EXPECT_EQ(ini.LangType(), QStringLiteral("CHS"));
}

TEST_F(StewardIniTest, ProfileWithOwnFileUsesProfileDirectory)
{
    qputenv("USER", "bob");
    writeRegistry("ProfileType=1\n");
    writeClientIni("[Client Components]\nLangType=CHS\n");
    // With the profile's own file present, the working directory moves into the profile folder and
    // LangType comes from that file (CHT), not from the client file (CHS).
    writeFile(QStringLiteral("client/Profile/bob/StewardC.ini"), "[Client Components]\nLangType=CHT\n");
    const TStewardIniC ini;
    EXPECT_EQ(ini.WorkingDirectory(), clientPath() + QStringLiteral("Profile/bob/"));
    EXPECT_EQ(ini.LangType(), QStringLiteral("CHT"));
}

TEST_F(StewardIniTest, ProfileWithoutLoginVariablesTakesTheAccountName)
{
    // Both login variables are saved here and restored at the end, because the profile name must
    // fall back to the account of the effective user id.
    const QByteArray user = qgetenv("USER");
    const QByteArray logName = qgetenv("LOGNAME");
    qunsetenv("USER");
    qunsetenv("LOGNAME");
    const passwd *account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    const QString name = QString::fromLocal8Bit(account->pw_name);
    writeRegistry("ProfileType=1\n");
    writeClientIni("[Client Components]\nLangType=CHS\n");
    writeFile(QStringLiteral("client/Profile/%1/StewardC.ini").arg(name), "[Client Components]\nLangType=CHT\n");
    const TStewardIniC ini;
    EXPECT_EQ(ini.ProfileName(), name);
    EXPECT_EQ(ini.WorkingDirectory(), clientPath() + QStringLiteral("Profile/%1/").arg(name));
    EXPECT_EQ(ini.LangType(), QStringLiteral("CHT"));

    // A variable that would leave the profile folder is not a user name.
    qputenv("USER", "..");
    EXPECT_EQ(TStewardIniC().ProfileName(), name);
    // A saved value that was empty is restored by unsetting the variable.
    for (const auto &[variable, value] : {std::pair{"USER", user}, std::pair{"LOGNAME", logName}})
        value.isEmpty() ? qunsetenv(variable) : qputenv(variable, value);
}

TEST_F(StewardIniTest, WorkPackagePathsResolveAgainstClientPath)
{
    writeRegistry();
    // The C string "\\pkg\\hr" is \pkg\hr. Backslashes become slashes and the leading one is
    // dropped, so it resolves under the client path like the relative "lib". "/opt/pkg" stays
    // absolute, and every entry gains a trailing '/'.
    writeClientIni("[WorkDLLPath]\nA=\\pkg\\hr\nB=lib\nC=/opt/pkg\n");
    const TStewardIniC ini;
    EXPECT_EQ(ini.WorkPackagePaths(),
              (QStringList{clientPath() + QStringLiteral("pkg/hr/"), clientPath() + QStringLiteral("lib/"),
                           QStringLiteral("/opt/pkg/")}));
}

// Display, data and system code page against the two conversion modes.
TEST_F(StewardIniTest, ConversionModes)
{
    // Traced from the rows, form mode depends on the system and display pages. It is 0 when they
    // match or the display page is 437 or 932, 4 for display 936 on system 950, and 2 for display
    // 950 on system 936. Data mode compares display and data pages: 0 when they are equal, 1 for
    // display 936 with data 950, and 2 for display 950 with data 936.
    const struct {
        const char *name;
        int system;
        const char *ui; // nullptr: not in the file
        const char *db;
        const char *expectedUi;
        int formMode;
        int dataMode;
    } cases[] = {
            {"latinSystemDefaults", 1252, nullptr, nullptr, "437", 0, 0},
            {"simplifiedOnGb", 936, "936", "950", "936", 0, 1},
            {"simplifiedOnBig5", 950, "936", "936", "936", 4, 0},
            {"simplifiedOnBig5Data950", 950, "936", "950", "936", 4, 1},
            {"traditionalGbData", 936, "950", "936", "950", 2, 2},
            {"traditionalBig5Data", 936, "950", "950", "950", 2, 0},
            {"englishGbData", 936, "437", "950", "437", 0, 0},
            {"japanese", 936, "932", "936", "932", 0, 0},
    };
    writeRegistry();
    for (const auto &c : cases) {
        // Sets the system code page the settings object compares against for this row.
        tessaro::CodePage::setSystem(c.system);
        QByteArray text = "[CodePage]\n";
        if (c.ui)
            text += QByteArray("UICodePage=") + c.ui + "\n";
        if (c.db)
            text += QByteArray("DBCodePage=") + c.db + "\n";
        writeClientIni(text);
        const TStewardIniC ini;
        EXPECT_EQ(ini.UICodePage(), QString::fromLatin1(c.expectedUi)) << c.name;
        EXPECT_EQ(ini.FormConversionMode(), c.formMode) << c.name;
        EXPECT_EQ(ini.DataConversionMode(), c.dataMode) << c.name;
    }
}

TEST_F(StewardIniTest, ServerSideReadsServerPath)
{
    // The server side takes ServerPath from the configuration file, adds a trailing '/', and reads
    // StewardS.ini there. Display page 950 then gives form mode 2, and the package folder is
    // "S_PKG/".
    writeFile(QStringLiteral("Steward.conf"), "ServerPath=" + root().toUtf8() + "/server\n");
    writeFile(QStringLiteral("server/StewardS.ini"), "[CodePage]\nUICodePage=950\n");
    const TStewardIniS ini;
    EXPECT_EQ(ini.ServerPath(), root() + QStringLiteral("/server/"));
    EXPECT_EQ(ini.UICodePage(), QStringLiteral("950"));
    EXPECT_EQ(ini.FormConversionMode(), 2);
    EXPECT_EQ(ini.WorkPackagePaths(), QStringList{root() + QStringLiteral("/server/S_PKG/")});
}

} // namespace
