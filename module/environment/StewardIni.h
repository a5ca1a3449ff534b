#pragma once

#include "core/IniFile.h"
#include "core/Variant.h"

#include <QString>
#include <QStringList>

// The client installation's configuration: the registry values and the
// configuration file next to the installation, read once at creation. Create
// one where it is needed and drop it after; nothing is cached between uses.
class TStewardIni
{
public:
    const QString &ClientPath() const { return m_clientPath; }
    const QString &ServerPath() const { return m_serverPath; }
    // The installation path of this side, or the profile directory.
    const QString &WorkingDirectory() const { return m_workingDirectory; }
    const QString &ProfileType() const { return m_profileType; }
    const QString &ProfileName() const { return m_profileName; }
    const QString &UICodePage() const { return m_uiCodePage; }
    const QString &DBCodePage() const { return m_dbCodePage; }
    const QString &SystemCodePage() const { return m_systemCodePage; }
    quint8 FormConversionMode() const { return m_formMode; }
    quint8 DataConversionMode() const { return m_dataMode; }
    // Full path of the configuration file actually read.
    const QString &ConfigFile() const { return m_configFile; }
    const QStringList &WorkPackagePaths() const { return m_workPackagePaths; }

    // The modes by the display (U), system (S) and data (D) code pages.
    static quint8 FormModeFor(const QString &ui, const QString &system);
    static quint8 DataModeFor(const QString &ui, const QString &db);
    // "936" or "950" when the system runs one of them, else "437".
    static QString CurrentSystemCodePage();

protected:
    enum class Side { Client, Server };
    TStewardIni();
    // Runs the shared steps of creation; false when nothing more is to be read
    // (no registry key or no installation path), else `file` holds the file.
    bool load(Side side, tessaro::IniFile &file);

private:
    void readCodePages(const tessaro::IniFile &file);
    void readWorkPackagePaths(const tessaro::IniFile &file, const QString &root,
                              const QString &packageFolder);

    QString m_clientPath;
    QString m_serverPath;
    QString m_workingDirectory;
    QString m_profileType = QStringLiteral("0");
    QString m_profileName = QStringLiteral("Default");
    QString m_uiCodePage;
    QString m_dbCodePage = QStringLiteral("936");
    QString m_systemCodePage;
    quint8 m_formMode = 0;
    quint8 m_dataMode = 0;
    QString m_configFile;
    QStringList m_workPackagePaths;
};

// Client side: "ClientPath" and "StewardC.ini".
class TStewardIniC : public TStewardIni
{
public:
    TStewardIniC();

    bool SupportCallBack() const { return m_supportCallBack; }
    // Row 0 the server addresses, row 1 their ports, one column per server;
    // empty when no address is configured. An entry "HOST:PORT" (an IPv6
    // address in brackets) has its own port, any other takes "ServerPort".
    const tessaro::Variant &ServerList() const { return m_serverList; }
    // Whether the first server is the one in this process: only the bare
    // loopback address means that; with a port it is a server on this machine.
    bool EmbeddedServer() const { return m_embeddedServer; }
    const QString &LangType() const { return m_langType; }
    const QString &ProductVersion() const { return m_version; }
    const QString &CreateGifBeforeSendRV() const { return m_createGif; }
    const QString &AutoCheckNewMsg() const { return m_autoCheckNewMsg; }
    const QString &CheckInterval() const { return m_checkInterval; }
    const QString &PopupMsg() const { return m_popupMsg; }
    const QString &LoginCheck() const { return m_loginCheck; }

private:
    bool m_supportCallBack = false;
    tessaro::Variant m_serverList;
    bool m_embeddedServer = false;
    QString m_langType = QStringLiteral("ENG");
    QString m_version;
    QString m_createGif = QStringLiteral("Y");
    QString m_autoCheckNewMsg = QStringLiteral("1");
    QString m_checkInterval = QStringLiteral("1");
    QString m_popupMsg = QStringLiteral("1");
    QString m_loginCheck = QStringLiteral("0");
};

// Server side: "ServerPath" and "StewardS.ini". Its database settings and the
// stored password are not read by this module.
class TStewardIniS : public TStewardIni
{
public:
    TStewardIniS();
};
