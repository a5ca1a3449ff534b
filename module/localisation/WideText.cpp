/*
 * Converts each text inside a Variant by applying a function through mapTexts, which walks one-
 * and two-dimensional arrays recursively. convertLogged passes empty or null values through
 * untouched. It writes any exception to the "libstrs" alert and returns the original value.
 * ToWideText uses an identity function, and FromWideText uses a round trip through the code page.
 * A static object switches the Big5 extension on at load and off at unload.
 */
#include "localisation/WideText.h"

#include "core/CodePage.h"
#include "core/ErrorText.h"
#include "environment/Alerts.h"
#include "environment/StewardRegistry.h"

#include <exception>
#include <functional>

using tessaro::Variant;

namespace {

// Non-text scalars, and arrays with more than two dimensions, come back unchanged.
Variant mapTexts(const Variant &value, const std::function<QString(const QString &)> &convert)
{
    if (value.isText())
        return convert(value.toString());
    if (!value.isArray())
        return value;
    Variant result = value;
    if (value.dimCount() == 1) {
        for (int i = value.lowBound(); i <= value.highBound(); ++i)
            result[i] = mapTexts(value.at(i), convert);
    } else if (value.dimCount() == 2) {
        // Bounds are read per dimension, so an array of 1..3 by 0..1 visits six cells.
        for (int i = value.lowBound(1); i <= value.highBound(1); ++i) {
            for (int j = value.lowBound(2); j <= value.highBound(2); ++j)
                result.at(i, j) = mapTexts(value.at(i, j), convert);
        }
    }
    return result;
}

Variant convertLogged(const Variant &value, const char *line,
                      const std::function<QString(const QString &)> &convert)
{
    if (value.isEmptyOrNull())
        return value;
    try {
        return mapTexts(value, convert);
    } catch (const std::exception &error) {
        WriteAlert(QStringLiteral("libstrs"), QLatin1String(line) + tessaro::messageOf(error));
    } catch (...) {
        WriteAlert(QStringLiteral("libstrs"), QLatin1String(line) + QStringLiteral("unknown error"));
    }
    return value;
}

// The module switches the extension on while it is loaded, as it did by
// redirecting the system's conversions.
struct Big5ExtensionAtLoad {
    Big5ExtensionAtLoad() { InstallBig5Extension(); }
    ~Big5ExtensionAtLoad() { UninstallBig5Extension(); }
} g_big5ExtensionAtLoad;

} // namespace

Variant ToWideText(const Variant &value, int)
{
    return convertLogged(value, "LINE[115] ", [](const QString &text) { return text; });
}

Variant FromWideText(const Variant &value, int codePage)
{
    return convertLogged(value, "LINE[2735] ", [codePage](const QString &text) {
        // Encoding and then decoding loses whatever the code page cannot hold, so the result keeps
        // only what narrow text would keep.
        return tessaro::CodePage::decode(tessaro::CodePage::encode(text, codePage), codePage);
    });
}

bool InstallBig5Extension()
{
    // The registry is read only when the system code page is Big5; otherwise false is returned and
    // the setting is not touched.
    if (tessaro::CodePage::system() != tessaro::CodePage::Big5)
        return false;
    const StewardRegistry::Key key;
    // Any value other than "0" switches the extension on.
    const bool on = key.value(QStringLiteral("UseKBIG5")) != QLatin1String("0");
    tessaro::CodePage::setBig5Extension(on);
    return on;
}

void UninstallBig5Extension()
{
    tessaro::CodePage::setBig5Extension(false);
}
