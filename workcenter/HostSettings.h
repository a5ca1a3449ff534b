#pragma once

#include <QByteArray>
#include <QString>

// What the host remembers on this workstation, in the user's XDG
// configuration folder ($XDG_CONFIG_HOME/Tessaro/helmworkcenter.ini): the last
// company and user of the login, and each user's main window state.
namespace HostSettings {

QString fileName();

QString lastCompany();
QString lastUser();
void setLastLogin(const QString &companyId, const QString &userId);

struct WindowState {
    QByteArray geometry;
    QByteArray state;
    QByteArray splitter;
};
WindowState windowState(const QString &userId);
void setWindowState(const QString &userId, const WindowState &state);

} // namespace HostSettings
