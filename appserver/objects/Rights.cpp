/*
 * Answers a user's rights for a program from the comma-separated rights text, reading each token
 * as a string of flags by 1-based position. The text and its group list are read from ADMMH.
 * Adding and printing read token 3. Changing and deleting go through recordRight, which picks
 * token 3 for the user's own records and token 4 or 5 for other users' records.
 */
#include "objects/Rights.h"
#include "storage/KeptStatements.h"
#include "storage/Storage.h"

namespace tessaro::server {

Rights::Rights(const QString &powerData, const QString &groupList, const QString &userId)
    : m_tokens(powerData.isEmpty() ? QStringList() : powerData.split(QLatin1Char(',')))
    , m_groups(groupList)
    , m_user(userId)
{
}

bool Rights::flag(int token, int position) const
{
    if (token >= m_tokens.size())
        return false;
    const QString &t = m_tokens.at(token);
    // A missing token, or a position below 1 or past the token's end, counts as not granted.
    return position >= 1 && position <= t.size() && t.at(position - 1) == QLatin1Char('Y');
}

bool Rights::canAdd() const
{
    return flag(3, 9);
}

bool Rights::recordRight(const QString &creator, const QString &creatorGroup, int ownPosition,
                         int otherPosition) const
{
    // Token 2 being exactly Y, in any case, turns on the creator-dependent rules. Otherwise every
    // record uses the own-record flags.
    const bool recordDependent = m_tokens.size() > 2
            && m_tokens.at(2).compare(QStringLiteral("Y"), Qt::CaseInsensitive) == 0;
    const QString who = creator.trimmed();
    if (!recordDependent || who.isEmpty() || who == m_user)
        return flag(3, ownPosition);
    const QString group = creatorGroup.trimmed();
    // A group matches only when it appears in quotes, single or double, so a name that is merely
    // part of another group's name does not match.
    const bool sameGroup = !group.isEmpty()
            && (m_groups.contains(QLatin1Char('\'') + group + QLatin1Char('\''))
                || m_groups.contains(QLatin1Char('"') + group + QLatin1Char('"')));
    // For example, another user's record in a shared group reads token 4, and one outside the
    // user's groups reads token 5.
    return flag(sameGroup ? 4 : 5, otherPosition);
}

bool Rights::canChange(const QString &creator, const QString &creatorGroup) const
{
    return recordRight(creator, creatorGroup, 2, 2);
}

bool Rights::canDelete(const QString &creator, const QString &creatorGroup) const
{
    return recordRight(creator, creatorGroup, 3, 3);
}

bool Rights::canPrint() const
{
    return flag(3, 6);
}

RightsRow RightsRow::read(QSqlDatabase db, const QString &user, const QString &program)
{
    // The program's own row wins over the user's general one.
    // Read at every request of a session: kept prepared.
    KeptStatement statement = execKept(db,
        QStringLiteral("SELECT MH003, MH004, MH005, MH006 FROM ADMMH WHERE MH001 = ? AND MH002 IN (?, '*') "
                       "ORDER BY CASE WHEN MH002 = '*' THEN 1 ELSE 0 END"),
        { user, program }, QStringLiteral("Cannot read the rights"));
    QSqlQuery &q = statement.query();
    RightsRow row;
    if (q.next()) {
        row.power = q.value(0).toString();
        row.groups = q.value(1).toString();
        row.extra = q.value(2).toString();
        row.limited = q.value(3).toString();
    }
    return row;
}

} // namespace tessaro::server
