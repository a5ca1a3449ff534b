#pragma once

#include "core/CodePage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A client installation in a temporary folder: the registry file that
// $ORV_REGISTRY points at and a client folder with its files. The system code
// page is forced for the test and restored afterwards.
class ClientFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_previousRegistry = qgetenv("ORV_REGISTRY");
        qputenv("ORV_REGISTRY", registryFile().toUtf8());
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", userDataPath().toUtf8());
        tessaro::CodePage::setSystem(tessaro::CodePage::Latin);
    }
    void TearDown() override
    {
        tessaro::CodePage::setSystem(0);
        if (m_previousRegistry.isEmpty())
            qunsetenv("ORV_REGISTRY");
        else
            qputenv("ORV_REGISTRY", m_previousRegistry);
        if (m_previousDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_previousDataHome);
    }

    QString root() const { return m_dir.path(); }
    QString clientPath() const { return m_dir.filePath(QStringLiteral("client")) + QLatin1Char('/'); }
    QString registryFile() const { return m_dir.filePath(QStringLiteral("Steward.conf")); }
    // The user's own data folder ($XDG_DATA_HOME) for the test.
    QString userDataPath() const { return m_dir.filePath(QStringLiteral("home-data")); }

    // Writes a file below the temporary folder, creating its folders.
    void writeFile(const QString &relative, const QByteArray &text)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // The registry with ClientPath pointing at the client folder.
    void writeRegistry(const QByteArray &extra = {})
    {
        writeFile(QStringLiteral("Steward.conf"),
                  "[General]\nClientPath=" + m_dir.filePath(QStringLiteral("client")).toUtf8() + "\n" + extra);
        QDir().mkpath(clientPath());
    }
    void writeClientIni(const QByteArray &text) { writeFile(QStringLiteral("client/StewardC.ini"), text); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previousRegistry;
    QByteArray m_previousDataHome;
};
