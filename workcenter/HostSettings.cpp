/*
 * Keeps the last login and each user's main-window state in one INI file under the user's generic
 * config folder. Every read or write opens a fresh QSettings on that file, and window state sits
 * in a group of its own for each user.
 */
#include "HostSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace HostSettings {

namespace {

// Read afresh each time: the folder follows $XDG_CONFIG_HOME as it is now.
std::unique_ptr<QSettings> open()
{
    // Each caller owns its QSettings; writes are stored when that object is destroyed at the end
    // of the calling function.
    return std::make_unique<QSettings>(fileName(), QSettings::IniFormat);
}

// A user id becomes one group name whatever characters it holds.
QString userGroup(const QString &userId)
{
    // The id's UTF-8 bytes in hex, so characters such as '/' cannot split the group: "AB" gives
    // "Window-4142".
    return QStringLiteral("Window-") + QString::fromLatin1(userId.toUtf8().toHex());
}

} // namespace

QString fileName()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Created on first write under "Tessaro" in the config folder.
    return QDir(folder).filePath(QStringLiteral("Tessaro/helmworkcenter.ini"));
}

QString lastCompany()
{
    return open()->value(QStringLiteral("Login/Company")).toString();
}

QString lastUser()
{
    return open()->value(QStringLiteral("Login/User")).toString();
}

void setLastLogin(const QString &companyId, const QString &userId)
{
    const auto settings = open();
    settings->setValue(QStringLiteral("Login/Company"), companyId);
    settings->setValue(QStringLiteral("Login/User"), userId);
}

WindowState windowState(const QString &userId)
{
    const auto settings = open();
    // A user with nothing saved gets empty byte arrays for all three values.
    settings->beginGroup(userGroup(userId));
    return { settings->value(QStringLiteral("Geometry")).toByteArray(),
        settings->value(QStringLiteral("State")).toByteArray(),
        settings->value(QStringLiteral("Splitter")).toByteArray() };
}

void setWindowState(const QString &userId, const WindowState &state)
{
    const auto settings = open();
    // Each save writes all three values, replacing the user's earlier state.
    settings->beginGroup(userGroup(userId));
    settings->setValue(QStringLiteral("Geometry"), state.geometry);
    settings->setValue(QStringLiteral("State"), state.state);
    settings->setValue(QStringLiteral("Splitter"), state.splitter);
}

} // namespace HostSettings
