/*
 * Checks that a name's first word is a plain SQL identifier and returns that word, throwing
 * tessaro::Exception otherwise.
 */
#include "storage/SqlNames.h"

#include "core/Exception.h"

#include <QRegularExpression>

namespace tessaro::server {

QString checkedName(const QString &name, const QString &what)
{
    // A letter or underscore first, then at most 29 more letters, digits or underscores: 30
    // characters at most.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,29}$"));
    // " TA001 desc" trims and cuts at the first space to "TA001"; an empty or blank name leaves an
    // empty word, which then fails.
    const QString plain = name.trimmed().section(QLatin1Char(' '), 0, 0);
    if (!identifier.match(plain).hasMatch())
        throw Exception(QStringLiteral("Invalid %1 \"%2\"").arg(what, name));
    return plain;
}

} // namespace tessaro::server
