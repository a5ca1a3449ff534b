/*
 * Lists the saved conditions of one user and program, chosen by select or else those of the
 * session, and refuses every update.
 */
#include "providers/ConditionProvider.h"
#include "objects/ServerSession.h"

#include "core/Exception.h"

namespace tessaro::server {

ConditionProvider::ConditionProvider(std::shared_ptr<ServerSession> session)
    : SqlProvider(std::move(session))
{
}

void ConditionProvider::select(const QString &user, const QString &program)
{
    // Empty values make masterSpec fall back to the session's user and program.
    m_user = user;
    m_program = program;
}

ApplyResult ConditionProvider::applyUpdates(const Delta &, int)
{
    throw Exception(QStringLiteral("Saved conditions are changed through InsertConTable, DeleteConTable and ChangeConName"));
}

LevelSpec ConditionProvider::masterSpec()
{
    LevelSpec spec;
    spec.from = QStringLiteral("DOCUS");
    spec.columns = tableColumns({}, QStringLiteral("DOCUS"),
                                {QStringLiteral("NCONDITION"), QStringLiteral("CREATOR"), QStringLiteral("PROGRAMME")});
    spec.where = QStringLiteral("CREATOR = ? AND PROGRAMME = ?");
    // Bound in order to the two placeholders of the where clause.
    spec.values = {m_user.isEmpty() ? session().user() : m_user,
                   m_program.isEmpty() ? session().program() : m_program};
    spec.order = QStringLiteral("NCONDITION");
    return spec;
}

} // namespace tessaro::server
