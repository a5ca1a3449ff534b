#pragma once

#include "core/IniFile.h"

#include <QString>

#include <optional>

// The machine-wide key "Software\ORV\Steward". There is no registry here: the
// values live in an INI file, $ORV_REGISTRY when set, else the system-scope
// settings file /etc/xdg/ORV/Steward.conf, with the same value names
// ("ClientPath", "ServerPath", "ProfileType", "UseKBIG5") at the top of the
// file or in its [General] section.
namespace StewardRegistry {

QString fileName();

class Key
{
public:
    // Opens the key read-only; isOpen() is false when the file is missing.
    Key();
    bool isOpen() const { return m_open; }
    // The value's text; `fallback` when the key or the value is missing.
    QString value(const QString &name, const QString &fallback = {}) const;
    bool hasValue(const QString &name) const;

private:
    tessaro::IniFile m_file;
    bool m_open = false;
};

} // namespace StewardRegistry
