/*
 * Opens the settings file named by $ORV_REGISTRY, or else the fixed system path, once for each
 * Key. A value at the top of the file wins over the same name in [General], and a Key that failed
 * to open answers every lookup with the fallback.
 */
#include "environment/StewardRegistry.h"

#include <QLatin1String>

namespace StewardRegistry {

namespace {
const QLatin1String kGeneral("General");
}

QString fileName()
{
    const QString fromEnvironment = qEnvironmentVariable("ORV_REGISTRY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral("/etc/xdg/ORV/Steward.conf");
}

Key::Key()
    : m_open(m_file.load(fileName()))
{
}

bool Key::hasValue(const QString &name) const
{
    return m_open && (m_file.contains(QString(), name) || m_file.contains(kGeneral, name));
}

QString Key::value(const QString &name, const QString &fallback) const
{
    if (!m_open)
        return fallback;
    if (m_file.contains(QString(), name))
        return m_file.value(QString(), name);
    return m_file.value(kGeneral, name, fallback);
}

} // namespace StewardRegistry
