/*
 * Reads one user row through a kept prepared statement and derives what Connect checks from it:
 * the active flag, the list of companies and the catalogue language from the locale.
 */
#include "objects/Users.h"
#include "storage/KeptStatements.h"
#include "storage/Storage.h"

namespace tessaro::server {

std::optional<UserRow> UserRow::read(const QSqlDatabase &db, const QString &user)
{
    // Read at every request of a login (is it still allowed?): kept prepared.
    KeptStatement statement
        = execKept(db, QStringLiteral("SELECT MA001, MA002, MA003, MA004, MA005, MA006 FROM ORVMA WHERE MA001 = ?"),
            { user }, QStringLiteral("Cannot read the users"));
    QSqlQuery &q = statement.query();
    if (!q.next())
        return std::nullopt;
    UserRow row;
    row.id = q.value(0).toString();
    row.name = q.value(1).toString();
    row.group = q.value(2).toString();
    row.locale = q.value(3).toString().trimmed();
    // Only an exact "Y" counts as active.
    row.active = q.value(4).toString() == QLatin1String("Y");
    const QStringList companies = q.value(5).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Entries are trimmed and blank ones dropped, so "A, ,B" gives A and B.
    for (const QString &company : companies) {
        if (!company.trimmed().isEmpty())
            row.companies.append(company.trimmed());
    }
    return row;
}

bool UserRow::mayWorkIn(const QString &company) const
{
    // An inactive user may work nowhere, whatever the list holds.
    return active && !company.trimmed().isEmpty() && companies.contains(company.trimmed());
}

QString UserRow::language() const
{
    // zh_TW and zh_HK are tested before the general zh prefix, which would also match them; any
    // other locale gives ENG.
    if (locale.startsWith(QLatin1String("zh_TW"), Qt::CaseInsensitive)
        || locale.startsWith(QLatin1String("zh_HK"), Qt::CaseInsensitive))
        return QStringLiteral("CHT");
    if (locale.startsWith(QLatin1String("zh"), Qt::CaseInsensitive))
        return QStringLiteral("CHS");
    return QStringLiteral("ENG");
}

} // namespace tessaro::server
