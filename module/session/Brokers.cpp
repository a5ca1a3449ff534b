/*
 * Holds the session's setup and its name=value settings. AttachServices takes the validator,
 * lookup and counter objects from the host manager, as the service switches allow, and then calls
 * LoadProgramInfo, which reads program information through the validator's CheckValue.
 * LoadSystemInfo needs the counter service attached and copies the counter's system table into the
 * system settings. System and server settings are kept as "name=value" lines and looked up by name
 * without regard to case.
 */
#include "session/Brokers.h"

#include "core/Automation.h"
#include "session/BrokersOwner.h"

#include <QApplication>
#include <QRegularExpression>

using tessaro::Variant;

TBrokers::TBrokers(TBrokersOwner *owner, QObject *parent)
    : QObject(parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("Brokers"));
}

TBrokers::~TBrokers() = default;

bool TBrokers::AttachServices()
{
    // Without a host manager object nothing is attached and the answer is false.
    const tessaro::AutomationRef manager = m_hostManager.objectOrNull();
    if (!manager)
        return false;
    try {
        // A service is fetched only when its switch bit is set and it is not yet an object, so
        // repeated calls keep the services already attached.
        if ((m_serviceSwitches & ssValidator) && !m_validatorService.isObject())
            m_validatorService = manager->getProperty(QStringLiteral("Com_Validator"));
        if ((m_serviceSwitches & ssLookup) && !m_lookupService.isObject())
            m_lookupService = manager->getProperty(QStringLiteral("Com_PickWin"));
        if ((m_serviceSwitches & ssCounter) && !m_counterService.isObject())
            m_counterService = manager->getProperty(QStringLiteral("Com_Counter"));
        // This must follow the attaching, because it reads through the validator; with the
        // validator switched off it only clears the program name.
        LoadProgramInfo();
        return true;
    } catch (const std::exception &) {
        // Any exception from the property reads gives three beeps and false; services fetched
        // before the throw stay attached.
        for (int i = 0; i < 3; ++i)
            QApplication::beep();
        return false;
    }
}

void TBrokers::LoadProgramInfo()
{
    // Only the name is cleared first, so a failed read leaves an empty name and keeps texts 1 to 6
    // from earlier.
    m_programInfo[0].clear();
    Variant values = Variant::fromList({m_programCode, m_databaseName});
    Variant info;
    if (!CheckValue(QStringLiteral("ADMMB"), QStringLiteral("06"), values, info) || !info.isArray()
        || info.length() == 0)
        return;
    const int count = info.length();
    // Example: an array of 10 elements fills texts 0 to 6, sets the flag from element 7 and the
    // rule from element 8, and element 9 replaces the name when the code page is "437".
    for (int i = 0; i < 7 && i < count; ++i)
        m_programInfo[i] = info.at(i).toString();
    if (count > 7)
        m_programFlag = info.at(7).toString() == QLatin1String("Y");
    if (count > 8) {
        const QString rule = info.at(8).toString();
        // "W" gives 1, "E" 2, "Z" 3, any other text 0.
        m_emptyBodyRule = rule == QLatin1String("W") ? 1 : rule == QLatin1String("E") ? 2 : rule == QLatin1String("Z") ? 3 : 0;
    }
    if (count > 9 && m_owner && m_owner->DisplayCodePage() == QLatin1String("437"))
        m_programInfo[0] = info.at(9).toString();
}

bool TBrokers::LoadSystemInfo()
{
    const tessaro::AutomationRef counter = m_counterService.objectOrNull();
    if (!counter)
        return false;
    tessaro::VariantList args{m_companyId};
    const Variant table = counter->invoke(QStringLiteral("GetSysInfo"), args);
    // Row 0 holds the names and row 1 the values, one setting per column of the second dimension.
    if (!table.isArray() || table.dimCount() != 2)
        return false;
    for (int column = 0; column <= table.highBound(2); ++column)
        SetSystemSetting(table.at(0, column).toString(), table.at(1, column).toString());
    return true;
}

namespace {
// Index of name in a name=value list, names compared without regard to case.
qsizetype indexOfName(const QStringList &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &line = list.at(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The '=' must stand exactly at the name's length, so "MAX=1" never matches "MAX_RECORD"
        // and a line without '=' never matches; the first match wins.
        if (eq == name.size() && line.startsWith(name, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

QString valueOf(const QStringList &list, const QString &name)
{
    // An empty name would otherwise match a line beginning with "=".
    if (name.isEmpty())
        return {};
    const qsizetype i = indexOfName(list, name);
    // A missing name and an empty value both give an empty text.
    return i < 0 ? QString() : list.at(i).mid(name.size() + 1);
}
} // namespace

QString TBrokers::GetSystemSetting(const QString &name) const
{
    return valueOf(m_systemSettings, name);
}

void TBrokers::SetSystemSetting(const QString &name, const QString &value)
{
    if (name.isEmpty())
        return;
    const qsizetype i = indexOfName(m_systemSettings, name);
    // A replaced line takes the new name's spelling of case.
    const QString line = name + QLatin1Char('=') + value;
    if (i < 0)
        m_systemSettings << line;
    else
        m_systemSettings[i] = line;
}

void TBrokers::SetServerSettingsText(const QString &text)
{
    // Any line ending splits the text, and empty lines are dropped; the earlier list is replaced.
    m_serverSettings = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
}

QString TBrokers::GetServerSetting(const QString &name) const
{
    return valueOf(m_serverSettings, name);
}

int TBrokers::GetMaxRecord() const
{
    bool ok = false;
    // Example: " 55 " gives 40, "12" gives 12, "abc" or "-3" give 0.
    const int value = GetServerSetting(QStringLiteral("MAX_RECORD")).trimmed().toInt(&ok);
    if (!ok || value < 0)
        return 0;
    return qMin(value, 40);
}
