#pragma once

#include <QLocale>
#include <QString>

// The interface language of the whole program, Qt's own dialogs included:
// the host's texts, the application locale (dates, month and day names) and
// Qt's translations (message-box buttons, file and print dialogs, the
// calendar) all follow the interface code page of the client configuration.
namespace ApplicationLanguage {

// zh_CN for "CHS", zh_TW for "CHT", English for "ENG".
QLocale localeOf(const QString &language);

// Sets the language from a display code page ("936", "950", "437"; another
// or none: the system locale decides and stays the application locale) and
// loads Qt's translations for it. Returns the language ("CHS", "CHT", "ENG").
QString apply(const QString &displayCodePage);

} // namespace ApplicationLanguage
