/*
 * Implements insert, remove, rename and the load check for saved query conditions stored in DOCUS,
 * keyed by name, creator and program. Each method checks its argument array and requires its user
 * value to equal the session's user. It then writes with the session's user instead of the given
 * one, and with the program trimmed and uppercased. Insert and rename run their existence checks
 * and their write inside one WriteTransaction, while remove is a single DELETE.
 */
#include "objects/SavedConditions.h"
#include "objects/ServerSession.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QSqlQuery>

namespace tessaro::server {

namespace {


VariantList listOf(const Variant &v)
{
    // A non-array argument becomes an empty list, so the size checks reject it instead of failing
    // on access.
    return v.isArray() ? v.toList() : VariantList{};
}

bool exists(QSqlDatabase db, const QString &name, const QString &user, const QString &program)
{
    return execQuery(db, QStringLiteral("SELECT 1 FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?"),
                {name, user, program})
            .next();
}

} // namespace

SavedConditions::SavedConditions(ServerSession &session)
    : m_session(session)
{
}

QString SavedConditions::checkKey(const VariantList &key, int userIndex) const
{
    // The user value is compared after trimming, so a padded user still matches.
    if (key.size() <= userIndex)
        return QStringLiteral("Too few values for a saved condition");
    if (key.at(userIndex).toString().trimmed() != m_session.user())
        return QStringLiteral("Saved conditions of another user cannot be changed");
    return {};
}

QString SavedConditions::checkLoad(const Variant &args) const
{
    const VariantList list = listOf(args);
    if (list.size() < 2)
        return QStringLiteral("LoadTable needs [user, program]");
    if (list.at(0).toString().trimmed() != m_session.user())
        return QStringLiteral("Saved conditions of another user cannot be read");
    return {};
}

QString SavedConditions::insert(const Variant &args)
{
    const VariantList v = listOf(args);
    if (v.size() < 7)
        return QStringLiteral("InsertConTable needs seven values");
    // The user at index 1 must match the session's, but the session's user is what gets stored.
    if (QString e = checkKey(v, 1); !e.isEmpty())
        return e;
    const QString name = v.at(0).toString();
    // Blankness is judged after trimming, but the name is stored and compared as given, and its
    // padding counts toward the length.
    if (name.trimmed().isEmpty())
        return QStringLiteral("The name of a saved condition must not be blank");
    if (name.size() > MaxNameLength)
        return QStringLiteral("The name of a saved condition has at most %1 characters").arg(MaxNameLength);
    const QString user = m_session.user();
    const QString program = v.at(3).toString().trimmed().toUpper();
    // A page that is not a number becomes 0.
    const int page = int(v.at(5).toInt64Or(0));
    QSqlDatabase db = m_session.storage().connection();
    // The existence check, the optional delete and the insert share this transaction. An early
    // return leaves without calling commit.
    WriteTransaction transaction(m_session.storage(), db);
    if (exists(db, name, user, program)) {
        // Index 6 decides the outcome: false refuses an existing name, while true deletes it
        // before the new row is inserted.
        if (!v.at(6).toBool())
            return QStringLiteral("A saved condition named \"%1\" exists already").arg(name);
        execQuery(db, QStringLiteral("DELETE FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?"),
             {name, user, program});
    }
    execQuery(db, QStringLiteral("INSERT INTO DOCUS (NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                            "VALUES (?, ?, ?, ?, ?, ?)"),
         {name, user, program, v.at(2).toString(), v.at(4).toString(), page});
    transaction.commit();
    return {};
}

QString SavedConditions::remove(const Variant &args)
{
    const VariantList v = listOf(args);
    // The user is checked before the size, so a list holding only a name fails in checkKey as too
    // few values.
    if (QString e = checkKey(v, 1); !e.isEmpty())
        return e;
    if (v.size() < 3)
        return QStringLiteral("DeleteConTable needs [name, user, program]");
    QSqlQuery q = execQuery(m_session.storage().connection(),
                       QStringLiteral("DELETE FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?"),
                       {v.at(0).toString(), m_session.user(), v.at(2).toString().trimmed().toUpper()});
    // When no row matches, the answer is a missing condition, so a second removal of the same name
    // fails.
    if (q.numRowsAffected() == 0)
        return QStringLiteral("There is no saved condition named \"%1\"").arg(v.at(0).toString());
    return {};
}

QString SavedConditions::rename(const Variant &from, const Variant &to)
{
    const VariantList a = listOf(from);
    const VariantList b = listOf(to);
    if (QString e = checkKey(a, 1); !e.isEmpty())
        return e;
    if (QString e = checkKey(b, 1); !e.isEmpty())
        return e;
    if (a.size() < 3 || b.size() < 3)
        return QStringLiteral("ChangeConName needs [name, user, program] twice");
    const QString oldName = a.at(0).toString();
    const QString newName = b.at(0).toString();
    // Both keys must name the same program after trimming and uppercasing; only the name changes.
    const QString program = a.at(2).toString().trimmed().toUpper();
    if (newName.trimmed().isEmpty())
        return QStringLiteral("The name of a saved condition must not be blank");
    if (newName.size() > MaxNameLength)
        return QStringLiteral("The name of a saved condition has at most %1 characters").arg(MaxNameLength);
    if (b.at(2).toString().trimmed().toUpper() != program)
        return QStringLiteral("A saved condition cannot move to another program");
    QSqlDatabase db = m_session.storage().connection();
    WriteTransaction transaction(m_session.storage(), db);
    if (!exists(db, oldName, m_session.user(), program))
        return QStringLiteral("There is no saved condition named \"%1\"").arg(oldName);
    // Renaming to the same name skips the duplicate check, and the update then leaves the row as
    // it was.
    if (newName != oldName && exists(db, newName, m_session.user(), program))
        return QStringLiteral("A saved condition named \"%1\" exists already").arg(newName);
    execQuery(db, QStringLiteral("UPDATE DOCUS SET NCONDITION = ? WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?"),
         {newName, oldName, m_session.user(), program});
    transaction.commit();
    return {};
}

} // namespace tessaro::server
