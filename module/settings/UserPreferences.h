#pragma once

#include <QString>

class TBrokers;

// The user's preference documents on the application server, per company,
// user and program: one XML document per section whose root holds one
// element per key with the text "True" or "False".
namespace UserPreferences {

// The scope of a write that all programs read.
inline const QString AllPrograms = QStringLiteral("********************");

struct NumberSettings {
    bool quantityAutoZero = true;
    bool quantityThousand = true;
    bool moneyAutoZero = true;
    bool moneyThousand = true;
};

// One key: true exactly when its element's text is "True"; no document, no
// element or any error gives `fallback`.
bool ReadKey(TBrokers *brokers, const QString &section, const QString &key, bool fallback);
// "NumberFieldsSetting": "True" in any letter case is on; a missing element is on.
NumberSettings ReadNumberSettings(TBrokers *brokers);
// The section document as XML text (empty when none or on error).
QString ReadSection(TBrokers *brokers, const QString &section);
// One key ("Section/Key") in `scope`; the server's answer, or the error's text.
QString WriteKey(TBrokers *brokers, const QString &scope, const QString &keyPath, bool value);
// The whole "NumberFieldsSetting" document for all programs.
QString WriteNumberSettings(TBrokers *brokers, const NumberSettings &settings);
QString NumberSettingsDocument(const NumberSettings &settings);

} // namespace UserPreferences
