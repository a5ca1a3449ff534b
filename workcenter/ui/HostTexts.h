#pragma once

#include <QString>

// The host's own window texts in the interface language of the client
// configuration ("CHS" for code page 936, "CHT" for 950, "ENG" for 437).
// Texts are written in English in the code and looked up here, so that a
// text without an entry still shows, in English.
namespace HostTexts {

// "CHS", "CHT" or "ENG" for a display code page; the locale decides when
// the page is empty or unknown.
QString languageOf(const QString &displayCodePage);

void setLanguage(const QString &language);
QString language();

// The English text in the current language.
QString text(const char *english);

// A program's name as the menu shows it: the English name on an English
// display (the stored name when there is none), the stored name converted
// to traditional characters on a traditional display.
QString programName(const QString &storedName, const QString &englishName);
// The heading of a subsystem's programs.
QString subsystemName(const QString &subsystem);

} // namespace HostTexts
