/*
 * Builds the project's Debian package once with cpack, unpacks it with dpkg -x into a temporary
 * root, and checks the result with external tools. The checks cover the file list, postinst and
 * conffiles, the Depends field, the binaries' run paths, and the installed programs run in a
 * cleaned environment. A build or unpack failure is kept in buildError, and SetUp then fails each
 * test with that text before its body runs. The last test chains the installed server and host:
 * the server initialises a demo database, and the host starts on it offscreen and saves a
 * screenshot.
 */
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// exitCode stays -1 after a timeout or an abnormal exit; out and err hold the captured streams
// decoded as UTF-8.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits up to timeoutMs, two minutes by default. On timeout the process is killed and reaped, err
// becomes "timed out" and no output is kept. waitForFinished also returns false when the program
// fails to start, so that case is reported as a timeout too.
Outcome run(const QString &program, const QStringList &args,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Outcome result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("timed out");
        return result;
    }
    // A crash gives -1 instead of the exit code QProcess reports for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Without a display, without the build's data and without the developer's
// client settings: only what the package installed.
QProcessEnvironment cleanEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TESSARO_DATA_DIR", "ORV_REGISTRY",
             "LD_LIBRARY_PATH", "XDG_CONFIG_HOME" })
        env.remove(QString::fromLatin1(name));
    // HOME points at the caller's folder, so any per-user files the programs read or write land
    // there.
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

// One package for the whole suite: building it is the slow step.
class InstalledPackage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The folder holds both the built package and the unpacked tree until TearDownTestSuite
        // deletes it.
        folder = new QTemporaryDir;
        const QString out = folder->filePath(QStringLiteral("out"));
        const Outcome cpack = run(QStringLiteral("cpack"),
            { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                QStringLiteral(TESSARO_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out });
        // Exactly one .deb must appear. None or several counts as a build failure, with cpack's
        // output kept as the message.
        const QStringList debs = QDir(out).entryList({ QStringLiteral("*.deb") }, QDir::Files);
        if (cpack.exitCode != 0 || debs.size() != 1) {
            buildError = cpack.out + cpack.err;
            return;
        }
        package = QDir(out).filePath(debs.first());
        root = folder->filePath(QStringLiteral("root"));
        // dpkg -x only extracts the files, so no maintainer script runs and nothing outside root
        // changes.
        const Outcome unpack = run(QStringLiteral("dpkg"), { QStringLiteral("-x"), package, root });
        if (unpack.exitCode != 0)
            buildError = unpack.err;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    // ASSERT in SetUp ends the test before its body, so every test reports the build error instead
    // of checking a missing package.
    void SetUp() override { ASSERT_TRUE(buildError.isEmpty()) << qPrintable(buildError); }

    // Paths are given relative to root without a leading slash, e.g. "usr/bin/helmworkcenter"
    // becomes root + "/usr/bin/helmworkcenter".
    static QString installed(const QString &path) { return root + QLatin1Char('/') + path; }
    static QString field(const QString &name)
    {
        // dpkg-deb -f prints the named control field; trimming drops its trailing newline, and an
        // absent field gives empty text.
        return run(QStringLiteral("dpkg-deb"), { QStringLiteral("-f"), package, name }).out.trimmed();
    }

    static inline QTemporaryDir *folder = nullptr;
    static inline QString package;
    static inline QString root;
    static inline QString buildError;
};

TEST_F(InstalledPackage, HoldsTheProgramsDataDesktopEntryAndDisabledDaemon)
{
    // The listing shows symbolic links as "path -> target", so the first two entries also check
    // where the commands in usr/bin point.
    const Outcome listing = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-c"), package });
    ASSERT_EQ(listing.exitCode, 0) << qPrintable(listing.err);
    for (const char *path : { "./usr/bin/helmworkcenter -> ../lib/tessaro/helmworkcenter",
             "./usr/bin/tessaro-appserver -> ../lib/tessaro/tessaro-appserver", "./usr/lib/tessaro/CNDI02C.so",
             "./usr/lib/tessaro/libtessaro-platform.so", "./usr/lib/tessaro/libtessaro-data.so",
             "./usr/lib/tessaro/libtessaro-transport.so", "./usr/share/tessaro/client/StewardC.ini",
             "./usr/share/tessaro/client/Language", "./usr/share/tessaro/client/MultiLanguage/ENG/",
             "./usr/share/tessaro/help/CHS/index.html", "./usr/share/tessaro/help/CHT/index.html",
             "./usr/share/tessaro/help/ENG/index.html", "./usr/share/tessaro/schema/system.sql",
             "./usr/share/tessaro/seed/demo.ini", "./usr/share/tessaro/demo/login.ini",
             "./usr/share/applications/helmworkcenter.desktop",
             "./usr/share/icons/hicolor/scalable/apps/helmworkcenter.svg",
             "./usr/lib/systemd/system/tessaro-appserver.service", "./etc/tessaro/appserver.conf",
             "./etc/xdg/ORV/Steward.conf" })
        EXPECT_TRUE(listing.out.contains(QString::fromLatin1(path))) << path;
    // Nothing of the build or the tests goes along.
    for (const char *absent : { "-tests", "fuzz_", "mklanguage", "libtessaro-testsupport" })
        EXPECT_FALSE(listing.out.contains(QString::fromLatin1(absent))) << absent;
    // Installed disabled: no maintainer script enables or starts the unit.
    const Outcome postinst
        = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-I"), package, QStringLiteral("postinst") });
    // Only postinst's standard output is searched, for direct systemctl calls and for the
    // deb-systemd helpers.
    EXPECT_FALSE(postinst.out.contains(QStringLiteral("systemctl")));
    EXPECT_FALSE(postinst.out.contains(QStringLiteral("deb-systemd")));
    const Outcome conffiles
        = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-I"), package, QStringLiteral("conffiles") });
    // Exact match: these two files, in this order, each ending in a newline, and no other
    // conffiles.
    EXPECT_EQ(conffiles.out, QStringLiteral("/etc/tessaro/appserver.conf\n/etc/xdg/ORV/Steward.conf\n"));
}

TEST_F(InstalledPackage, DependsOnTheRunTimePackagesOnly)
{
    // Checks are substring matches, so version constraints after a name do not matter, and "-dev"
    // catches any development package.
    const QString depends = field(QStringLiteral("Depends"));
    for (const char *needed : { "libqt6widgets6", "libqt6printsupport6", "libqt6network6", "libqt6sql6-sqlite",
             "libopencc1.1", "libsodium23", "libpugixml1v5", "libsqlite3-0" })
        EXPECT_TRUE(depends.contains(QString::fromLatin1(needed))) << needed << " in " << qPrintable(depends);
    for (const char *notNeeded : { "-dev", "libgtest", "libgmock", "libqt6test6", "cmake", "postgresql", "xvfb" })
        EXPECT_FALSE(depends.contains(QString::fromLatin1(notNeeded))) << notNeeded << " in " << qPrintable(depends);
}

TEST_F(InstalledPackage, ProgramsFindTheirLibrariesBesideThem)
{
    for (const char *file :
        { "usr/lib/tessaro/helmworkcenter", "usr/lib/tessaro/tessaro-appserver", "usr/lib/tessaro/CNDI02C.so" }) {
        const Outcome dynamic
            = run(QStringLiteral("readelf"), { QStringLiteral("-d"), installed(QString::fromLatin1(file)) });
        // "[$ORIGIN]" in the dynamic section means the loader also searches the binary's own
        // folder. The build directory must not appear anywhere in the output.
        EXPECT_TRUE(dynamic.out.contains(QStringLiteral("[$ORIGIN]"))) << file;
        EXPECT_FALSE(dynamic.out.contains(QStringLiteral(TESSARO_BUILD_DIR))) << file;
    }
}

TEST_F(InstalledPackage, HelpAndVersionWorkWithoutADisplay)
{
    QTemporaryDir home;
    const QProcessEnvironment env = cleanEnvironment(home.path());
    const QString host = installed(QStringLiteral("usr/bin/helmworkcenter"));
    // Runs in the clean environment, with no display variables and no QT_QPA_PLATFORM.
    const Outcome help = run(host, { QStringLiteral("--help") }, env);
    EXPECT_EQ(help.exitCode, 0) << qPrintable(help.err);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--screenshot"))) << qPrintable(help.out);
    const Outcome version = run(host, { QStringLiteral("--version") }, env);
    EXPECT_EQ(version.exitCode, 0) << qPrintable(version.err);
    // The output must be exactly one line: the program name, a space, three dot-separated numbers
    // and a newline.
    EXPECT_TRUE(version.out.contains(QRegularExpression(QStringLiteral("^helmworkcenter \\d+\\.\\d+\\.\\d+\\n$"))))
        << qPrintable(version.out);
}

TEST_F(InstalledPackage, HostStartsOnADemoInstallationMadeByTheInstalledServer)
{
    QTemporaryDir work;
    const QDir dir(work.path());
    QProcessEnvironment env = cleanEnvironment(dir.filePath(QStringLiteral("home")));

    // The server finds its schema and seed through the variable the systemd unit sets.
    QProcessEnvironment serverEnv = env;
    // Only the server gets TESSARO_DATA_DIR, which cleanEnvironment removed from the shared
    // environment.
    serverEnv.insert(QStringLiteral("TESSARO_DATA_DIR"), installed(QStringLiteral("usr/share/tessaro")));
    const Outcome init = run(installed(QStringLiteral("usr/bin/tessaro-appserver")),
        { QStringLiteral("--init-db"), dir.filePath(QStringLiteral("demo")), QStringLiteral("--candidates"),
            QStringLiteral("20") },
        serverEnv);
    ASSERT_EQ(init.exitCode, 0) << qPrintable(init.out + init.err);

    // A workstation's client folder is a writable copy of the installed one.
    const Outcome copy = run(QStringLiteral("cp"),
        { QStringLiteral("-r"), installed(QStringLiteral("usr/share/tessaro/client")),
            dir.filePath(QStringLiteral("client")) });
    ASSERT_EQ(copy.exitCode, 0) << qPrintable(copy.err);
    QFile registry(dir.filePath(QStringLiteral("Steward.conf")));
    ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
    // Both folders get a trailing slash; ORV_REGISTRY below points the host at this file instead
    // of an installed one.
    registry.write(QStringLiteral("[General]\nClientPath=%1/\nServerPath=%2/\n")
                       .arg(dir.filePath(QStringLiteral("client")), dir.filePath(QStringLiteral("demo")))
                       .toUtf8());
    registry.close();
    env.insert(QStringLiteral("ORV_REGISTRY"), registry.fileName());
    // The offscreen platform lets the host build and render its window without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    const Outcome host
        = run(installed(QStringLiteral("usr/bin/helmworkcenter")), { QStringLiteral("--screenshot"), shot }, env);
    ASSERT_EQ(host.exitCode, 0) << qPrintable(host.out + host.err);
    EXPECT_TRUE(host.out.contains(QStringLiteral("saved window"))) << qPrintable(host.out);
    const QImage image(shot);
    EXPECT_FALSE(image.isNull());
    // A width above 200 pixels rules out an empty or token image.
    EXPECT_GT(image.width(), 200);
}

} // namespace
