/*
 * Reads and writes the user's preference documents through the brokers' counter calls. ReadSection
 * fetches one section's XML for the current company, user and program; ReadKey and
 * ReadNumberSettings parse it with pugixml. WriteKey and WriteNumberSettings send a "True"/"False"
 * value or a whole document through SetUserDefine. With no brokers, reads give their defaults and
 * writes return an empty answer.
 */
#include "settings/UserPreferences.h"

#include "core/ErrorText.h"
#include "core/Variant.h"
#include "environment/Alerts.h"
#include "session/Brokers.h"

#include <pugixml.hpp>

using tessaro::Variant;

namespace UserPreferences {

namespace {

QString trueFalse(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

// Errors come back as the returned text rather than as an alert, so callers such as the options
// dialog can collect them alongside the server's answers.
QString write(TBrokers *brokers, const QString &scope, const QString &keyPath, const QString &value)
{
    if (!brokers)
        return {};
    try {
        const Variant answer = brokers->CallCounter(QStringLiteral("SetUserDefine"),
            Variant::fromList({ brokers->CompanyId(), brokers->UserId(), scope, keyPath, value }));
        return answer.toString();
    } catch (const std::exception &e) {
        return tessaro::messageOf(e);
    }
}

} // namespace

QString ReadSection(TBrokers *brokers, const QString &section)
{
    if (!brokers)
        return {};
    try {
        const Variant answer = brokers->CallCounter(QStringLiteral("GetUserDefine"),
            Variant::fromList({ brokers->CompanyId(), brokers->UserId(), brokers->ProgramCode(), section }));
        // A null or empty answer gives an empty string, which the readers treat as no document;
        // errors are logged as an alert with code 'D' and are read the same way.
        return answer.isNull() || answer.isEmpty() ? QString() : answer.toString();
    } catch (const std::exception &e) {
        WriteAlert(brokers->ProgramCode(), tessaro::messageOf(e), QLatin1Char('D'));
        return {};
    }
}

bool ReadKey(TBrokers *brokers, const QString &section, const QString &key, bool fallback)
{
    const QByteArray text = ReadSection(brokers, section).toUtf8();
    pugi::xml_document xml;
    if (text.trimmed().isEmpty() || !xml.load_buffer(text.constData(), size_t(text.size())))
        return fallback;
    const QByteArray name = key.toUtf8();
    const pugi::xml_node element = xml.document_element().child(name.constData());
    if (!element || element.type() != pugi::node_element)
        return fallback;
    // Exact match: "true" or " True " reads as false, unlike ReadNumberSettings, which trims and
    // ignores case.
    return QString::fromUtf8(element.text().get()) == QLatin1String("True");
}

NumberSettings ReadNumberSettings(TBrokers *brokers)
{
    NumberSettings settings;
    const QByteArray text = ReadSection(brokers, QStringLiteral("NumberFieldsSetting")).toUtf8();
    pugi::xml_document xml;
    if (text.trimmed().isEmpty() || !xml.load_buffer(text.constData(), size_t(text.size())))
        return settings;
    const pugi::xml_node root = xml.document_element();
    auto read = [&root](const char *name, bool &option) {
        const pugi::xml_node element = root.child(name);
        // A missing element leaves the field at its default, which is true.
        if (element)
            option
                = QString::fromUtf8(element.text().get()).trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive)
                == 0;
    };
    read("QuantityFieldAutoZero", settings.quantityAutoZero);
    read("QuantityFieldThousand", settings.quantityThousand);
    read("MoneyFieldAutoZero", settings.moneyAutoZero);
    read("MoneyFieldThousand", settings.moneyThousand);
    return settings;
}

QString WriteKey(TBrokers *brokers, const QString &scope, const QString &keyPath, bool value)
{
    return write(brokers, scope, keyPath, trueFalse(value));
}

QString NumberSettingsDocument(const NumberSettings &s)
{
    // With all four flags on, each element holds "True"; the root element is named after the
    // section that ReadNumberSettings reads.
    return QStringLiteral(
        "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>%1</QuantityFieldAutoZero>  "
        "<QuantityFieldThousand>%2</QuantityFieldThousand>  <MoneyFieldAutoZero>%3</MoneyFieldAutoZero>  "
        "<MoneyFieldThousand>%4</MoneyFieldThousand></NumberFieldsSetting>")
        .arg(trueFalse(s.quantityAutoZero), trueFalse(s.quantityThousand), trueFalse(s.moneyAutoZero),
            trueFalse(s.moneyThousand));
}

QString WriteNumberSettings(TBrokers *brokers, const NumberSettings &settings)
{
    // Sends the whole document under the key path "." in the all-programs scope.
    return write(brokers, AllPrograms, QStringLiteral("."), NumberSettingsDocument(settings));
}

} // namespace UserPreferences
