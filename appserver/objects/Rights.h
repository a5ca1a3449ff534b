#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace tessaro::server {

// A user's rights for one program, read from the rights text the client
// also receives (POWER_DATA) and the user's group list. The server checks
// every apply against them, whatever the client showed.
class Rights
{
public:
    Rights() = default;
    Rights(const QString &powerData, const QString &groupList, const QString &userId);

    // Any rights at all for the program: it may be run and queried (the
    // client sets its query right for every non-empty rights text).
    bool canRun() const { return !m_tokens.isEmpty(); }
    bool canQuery() const { return canRun(); }
    bool canAdd() const;
    // A stored record created by `creator` in group `creatorGroup`.
    bool canChange(const QString &creator, const QString &creatorGroup) const;
    bool canDelete(const QString &creator, const QString &creatorGroup) const;
    // Printing follows the own-record print right for every record, as the
    // client's print command does; it does not depend on the creator.
    bool canPrint() const;

private:
    // Character `position` (1-based) of token `token` is "Y".
    bool flag(int token, int position) const;
    // Which token and own-record position applies to a record.
    bool recordRight(const QString &creator, const QString &creatorGroup, int ownPosition,
                     int otherPosition) const;

    QStringList m_tokens;
    QString m_groups;
    QString m_user;
};

// A user's rights row for a program (system table ADMMH): the program's own
// row, else the user's row for every program ('*'). Raises StorageError.
struct RightsRow {
    QString power, groups, extra, limited;
    static RightsRow read(QSqlDatabase db, const QString &user, const QString &program);
    Rights rights(const QString &user) const { return Rights(power, groups, user); }
};

} // namespace tessaro::server
