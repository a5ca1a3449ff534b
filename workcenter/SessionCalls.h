#pragma once

#include "HostSession.h"

#include "core/Automation.h"

#include <QList>
#include <QString>

// The back-end calls of the session: logging in and what the user may run.
namespace SessionCalls {

struct Company {
    QString id;
    QString name;
    QString databaseName;
};

struct Program {
    QString code;
    QString name;
    QString moduleBase; // the module file's base name, e.g. "CNDI02C"
    QString subsystem;  // e.g. "CND"; empty when the server does not say
    QString englishName;
};

// Login, then SetSession. False for a refused login, with the catalogue's
// refusal in the session's language (the host's own text where the catalogue
// cannot be read before a login); raises tessaro::Exception when the back end
// fails.
bool login(const tessaro::AutomationRef &backEnd, const QString &companyId, const QString &userId,
           const QString &password, HostSession &session, QString *error);

// The catalogue's text of a refused login ("E" "000090").
QString refusalText(const tessaro::AutomationRef &backEnd, const QString &language);

QList<Company> companies(const tessaro::AutomationRef &backEnd);
QList<Program> programs(const tessaro::AutomationRef &backEnd, const HostSession &session);

} // namespace SessionCalls
