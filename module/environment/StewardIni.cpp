/*
 * Reads the installation settings for the client or the server side. load opens the registry key,
 * takes the install path of the side, chooses a per-user profile folder when ProfileType asks for
 * one, and falls back to the install folder when that profile holds no configuration file; it then
 * reads the code pages and the work-package paths. TStewardIniC goes on to read the server list,
 * the language and the message settings from the same IniFile, while TStewardIniS stops after
 * load. The base constructor sets the modes from the system page, so they hold even when load
 * returns false.
 */
#include "environment/StewardIni.h"

#include "core/CodePage.h"
#include "environment/StewardRegistry.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <vector>

using tessaro::IniFile;
using tessaro::Variant;

namespace {

const QChar kSeparator = QLatin1Char('/');

// Adds one '/' so that file names join by plain concatenation; an empty path stays empty, which
// lets load detect a missing install path.
QString withSeparator(QString path)
{
    if (!path.isEmpty() && !path.endsWith(kSeparator))
        path += kSeparator;
    return path;
}

// A name that stays one folder below "Profile/".
bool usableUserName(const QString &name)
{
    return !name.isEmpty() && !name.contains(kSeparator) && name != QLatin1String(".")
            && name != QLatin1String("..");
}

// The login name; without $USER and $LOGNAME the account's own name, so that
// users never share one profile by accident.
QString userName()
{
    // $USER wins over $LOGNAME; an unusable value (empty, holding '/', '.' or '..') falls through
    // to the next source, and each source is cut to 32 characters.
    for (const char *variable : {"USER", "LOGNAME"}) {
        const QString name = qEnvironmentVariable(variable);
        if (usableUserName(name))
            return name.left(32);
    }
    QString account;
    // getpwuid_r writes the entry's strings into this buffer; when it fails or finds no entry, the
    // numeric uid becomes the name.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        account = QString::fromLocal8Bit(found->pw_name);
    if (!usableUserName(account))
        account = QString::number(geteuid());
    return account.left(32);
}

bool isTrueText(const QString &text)
{
    // Compared without case: "yes", "Y", "true" and "1" are true; anything else, an empty value
    // included, is false.
    const QString upper = text.toUpper();
    return upper == QLatin1String("1") || upper == QLatin1String("Y")
            || upper == QLatin1String("YES") || upper == QLatin1String("TRUE");
}

} // namespace

TStewardIni::TStewardIni()
    : m_systemCodePage(CurrentSystemCodePage())
{
    m_uiCodePage = m_systemCodePage;
    m_formMode = FormModeFor(m_uiCodePage, m_systemCodePage);
    m_dataMode = DataModeFor(m_uiCodePage, m_dbCodePage);
}

QString TStewardIni::CurrentSystemCodePage()
{
    const int codePage = tessaro::CodePage::system();
    if (codePage == tessaro::CodePage::GBK || codePage == tessaro::CodePage::Big5)
        return QString::number(codePage);
    return QStringLiteral("437");
}

quint8 TStewardIni::FormModeFor(const QString &ui, const QString &system)
{
    // Example: ui "950" gives 2 whatever the system page is; ui "936" on a "950" system gives 4;
    // ui "936" on a "936" system gives 0.
    if (ui == QLatin1String("950"))
        return 2;
    if (ui == QLatin1String("936") && system == QLatin1String("950"))
        return 4;
    return 0;
}

quint8 TStewardIni::DataModeFor(const QString &ui, const QString &db)
{
    // Nonzero only when display and data use the two different pages 950 and 936: 950 over 936
    // data gives 2, 936 over 950 gives 1, and equal pages give 0.
    if (ui == QLatin1String("950") && db == QLatin1String("936"))
        return 2;
    if (ui == QLatin1String("936") && db == QLatin1String("950"))
        return 1;
    return 0;
}

bool TStewardIni::load(Side side, IniFile &file)
{
    // Without the key nothing is read, and every field keeps the constructor's defaults.
    const StewardRegistry::Key key;
    if (!key.isOpen())
        return false;
    const bool client = side == Side::Client;
    m_clientPath = withSeparator(key.value(QStringLiteral("ClientPath")));
    m_serverPath = withSeparator(key.value(QStringLiteral("ServerPath")));
    m_profileType = key.value(QStringLiteral("ProfileType"));
    const QString &installPath = client ? m_clientPath : m_serverPath;
    const QString fileName = client ? QStringLiteral("StewardC.ini") : QStringLiteral("StewardS.ini");

    m_workingDirectory = installPath;
    // Any ProfileType other than empty or "0" gives each user a folder Profile/<user>/ below the
    // install path; e.g. ClientPath /opt/x/ and user u1 give /opt/x/Profile/u1/StewardC.ini.
    if (!m_profileType.isEmpty() && m_profileType != QLatin1String("0")) {
        m_profileName = userName();
        m_workingDirectory = installPath + QLatin1String("Profile/") + m_profileName + kSeparator;
    }
    m_configFile = m_workingDirectory + fileName;
    // When the profile holds no file, both the file and the working directory fall back to the
    // install folder, while ProfileName keeps the user's name.
    if (!QFileInfo::exists(m_configFile)) {
        m_configFile = installPath + fileName;
        m_workingDirectory = installPath;
    }
    // Checked only after the paths are set, so an empty install path still leaves the path fields
    // filled before false is returned.
    if (installPath.isEmpty())
        return false;

    file.load(m_configFile); // an unreadable file gives every default
    readCodePages(file);
    readWorkPackagePaths(file, installPath, client ? QStringLiteral("C_PKG/") : QStringLiteral("S_PKG/"));
    return true;
}

void TStewardIni::readCodePages(const IniFile &file)
{
    const QString section = QStringLiteral("CodePage");
    // The display page defaults to the system page and the data page to 936; the modes are
    // computed again because the file may change either page.
    m_uiCodePage = file.value(section, QStringLiteral("UICodePage"), m_systemCodePage);
    m_dbCodePage = file.value(section, QStringLiteral("DBCodePage"), QStringLiteral("936"));
    m_formMode = FormModeFor(m_uiCodePage, m_systemCodePage);
    m_dataMode = DataModeFor(m_uiCodePage, m_dbCodePage);
}

void TStewardIni::readWorkPackagePaths(const IniFile &file, const QString &root,
                                       const QString &packageFolder)
{
    const QString section = QStringLiteral("WorkDLLPath");
    m_workPackagePaths.clear();
    const QStringList keys = file.keys(section);
    for (const QString &key : keys) {
        QString value = file.value(section, key);
        QString path;
        // "\x" is relative to the installation, as the product writes it;
        // an absolute native path stands as it is.
        if (value.startsWith(QLatin1Char('\\')))
            path = root + value.mid(1);
        else if (QDir::isAbsolutePath(value))
            path = value;
        else
            path = root + value;
        // Backslashes become '/' after the join; e.g. the value \bin\pkg under root /opt/x/ ends
        // as /opt/x/bin/pkg/.
        path.replace(QLatin1Char('\\'), kSeparator);
        m_workPackagePaths.append(withSeparator(path));
    }
    // With no key in [WorkDLLPath], the single folder C_PKG/ or S_PKG/ below the install path is
    // used.
    if (m_workPackagePaths.isEmpty())
        m_workPackagePaths.append(root + packageFolder);
}

namespace {
// "HOST:PORT" and "[IPV6]:PORT" carry their own port; a bare IPv6 address
// (more than one colon, no brackets) and anything else keep the default.
void splitServerEntry(QString *host, QString *port)
{
    const QString entry = *host;
    // Splits at the last colon so that a bracketed IPv6 address keeps its inner colons; e.g.
    // "[::1]:8080" gives host ::1 and port 8080, while "h:0" or "h:x" stays whole.
    const int colon = int(entry.lastIndexOf(QLatin1Char(':')));
    if (colon <= 0)
        return;
    QString name = entry.left(colon);
    const QString digits = entry.mid(colon + 1);
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!ok || number < 1 || number > 65535)
        return;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    else if (name.contains(QLatin1Char(':')))
        return;
    if (name.isEmpty())
        return;
    *host = name;
    *port = QString::number(number);
}
} // namespace

TStewardIniC::TStewardIniC()
{
    IniFile file;
    if (!load(Side::Client, file))
        return;
    m_langType = file.value(QStringLiteral("Client Components"), QStringLiteral("LangType"), m_langType);
    m_version = file.value(QStringLiteral("ProductVersion"), QStringLiteral("Version"));
    m_createGif = file.value(QStringLiteral("UserDefine"), QStringLiteral("CreateGifBeforeSendRV"), m_createGif);

    const QString server = QStringLiteral("Server Information");
    m_supportCallBack = isTrueText(file.value(server, QStringLiteral("SupportCallBack"), QStringLiteral("0")));
    // A trailing ';' is dropped first so that it adds no empty column; e.g. "a;b:300;" with
    // ServerPort 211 gives hosts a and b with ports 211 and 300.
    QString computers = file.value(server, QStringLiteral("ComputerName"), QStringLiteral("127.0.0.1")).trimmed();
    const QString port = file.value(server, QStringLiteral("ServerPort"), QStringLiteral("211"));
    if (computers.endsWith(QLatin1Char(';')))
        computers.chop(1);
    if (!computers.isEmpty()) {
        const QStringList addresses = computers.split(QLatin1Char(';'));
        m_serverList = Variant::array2(2, int(addresses.size()));
        for (int i = 0; i < addresses.size(); ++i) {
            QString host = addresses.at(i);
            QString ownPort = port;
            splitServerEntry(&host, &ownPort);
            m_serverList.at(0, i) = host;
            m_serverList.at(1, i) = ownPort;
        }
        m_embeddedServer = addresses.constFirst() == QLatin1String("127.0.0.1");
    }

    const QString messages = QStringLiteral("TaskMessageCenter Setting");
    m_autoCheckNewMsg = file.value(messages, QStringLiteral("AutoCheckNewMsg"), m_autoCheckNewMsg);
    m_checkInterval = file.value(messages, QStringLiteral("CheckInterval"), m_checkInterval);
    m_popupMsg = file.value(messages, QStringLiteral("PopupMsg"), m_popupMsg);
    m_loginCheck = file.value(messages, QStringLiteral("LoginCheck"), m_loginCheck);
}

TStewardIniS::TStewardIniS()
{
    IniFile file;
    // The result is not needed here: on failure the fields keep their defaults.
    load(Side::Server, file);
}
