/*
 * Holds one client's login state. connect checks the Connect values against the user, company and
 * program tables, and fills the identity fields, settings and rights only when it answers 0.
 * Settings keep their first insertion order in m_settingOrder, which settingsText follows.
 * applyRights overwrites the four rights-derived settings in place, both at load and on each
 * reloadRights.
 */
#include "objects/ServerSession.h"
#include "objects/Users.h"
#include "services/Catalogue.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include "core/Exception.h"

#include <QSqlQuery>

namespace tessaro::server {

ServerSession::ServerSession(Storage &storage)
    : m_storage(storage)
{
}

int ServerSession::connect(const QStringList &values, QString &error)
{
    // Cleared first, so a failed Connect leaves the session disconnected even after an earlier
    // success; the identity fields keep their old values until a Connect succeeds.
    m_connected = false;
    if (values.size() < 4) {
        error = QStringLiteral("Connect needs program, user, company and database");
        return 1;
    }
    const QString program = values.at(0).trimmed().toUpper();
    const QString user = values.at(1).trimmed();
    const QString company = values.at(2).trimmed();
    const QString database = values.at(3).trimmed();
    // Empty bindings mean no authenticated transport, so any user or company may connect.
    if (!m_authenticatedUser.isEmpty() && user != m_authenticatedUser) {
        error = QStringLiteral("The session belongs to another user");
        return 5;
    }
    if (!m_authenticatedCompany.isEmpty() && company != m_authenticatedCompany) {
        error = QStringLiteral("The session belongs to another company");
        return 5;
    }
    QSqlDatabase db = m_storage.connection();
    const std::optional<UserRow> account = UserRow::read(db, user);
    if (!account || !account->active) {
        error = QStringLiteral("Unknown user %1").arg(user);
        return 2;
    }
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT MB003 FROM ORVMB WHERE MB001 = ?"), {company});
    // The stored database name is compared without case, but m_database keeps the stored spelling.
    if (!q.next() || q.value(0).toString().compare(database, Qt::CaseInsensitive) != 0
        || !isValidDatabaseName(database) || !account->mayWorkIn(company)) {
        error = QStringLiteral("Unknown company %1 or database %2").arg(company, database);
        return 3;
    }
    // Group and language are set before the program check, so a Connect failing with 4 still
    // changes them.
    m_userGroup = account->group;
    m_language = account->language();
    const QString storedDatabase = q.value(0).toString();
    q = execQuery(db, QStringLiteral("SELECT MB001 FROM ADMMB WHERE MB001 = ?"), {program});
    if (!q.next()) {
        error = QStringLiteral("Unknown program %1").arg(program);
        return 4;
    }
    m_program = program;
    m_user = user;
    m_company = company;
    m_database = storedDatabase;
    // load reads with m_program and m_user, so both are set before it.
    load();
    m_connected = true;
    return 0;
}

int ServerSession::connectMember(const VariantList &args)
{
    QStringList values;
    // A first argument that is an array is taken as the whole value list; otherwise the arguments
    // themselves are the values.
    const VariantList list = !args.isEmpty() && args.at(0).isArray() ? args.at(0).toList() : args;
    for (const Variant &v : list)
        values.append(v.toString());
    QString error;
    // The error text is dropped; only the code reaches the caller.
    return connect(values, error);
}

void ServerSession::load()
{
    m_settings.clear();
    m_settingOrder.clear();
    auto put = [this](const QString &name, const QString &value) {
        // Only a new name extends the order; a repeated name replaces its value in place.
        if (!m_settings.contains(name))
            m_settingOrder.append(name);
        m_settings.insert(name, value);
    };
    QSqlDatabase db = m_storage.connection();
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT SV002, SV003 FROM ADMSV WHERE SV001 = ? ORDER BY SV002"), {m_program});
    while (q.next())
        put(q.value(0).toString(), q.value(1).toString());
    put(QStringLiteral("USER_GROUP"), m_userGroup);
    // The four rights names are put empty here to fix their place at the end of the list;
    // applyRights fills them.
    for (const char *name : { "POWER_DATA", "GROUP_LIST", "EX_POWER", "BaseLimited" })
        put(QLatin1String(name), QString());
    applyRights(RightsRow::read(db, m_user, m_program));
}

void ServerSession::applyRights(const RightsRow &rights)
{
    m_settings.insert(QStringLiteral("POWER_DATA"), rights.power);
    m_settings.insert(QStringLiteral("GROUP_LIST"), rights.groups);
    m_settings.insert(QStringLiteral("EX_POWER"), rights.extra);
    m_settings.insert(QStringLiteral("BaseLimited"), rights.limited);
    m_rights = rights.rights(m_user);
}

void ServerSession::reloadRights()
{
    if (m_connected)
        applyRights(RightsRow::read(m_storage.connection(), m_user, m_program));
}

void ServerSession::requireConnected() const
{
    if (!m_connected)
        throw Exception(QStringLiteral("Not connected: call Connect first"));
}

void ServerSession::requireQueryRight() const
{
    requireConnected();
    if (!m_rights.canQuery())
        throw Exception(message(QStringLiteral("E"), QStringLiteral("000004")));
}

QString ServerSession::message(const QString &type, const QString &id, const QString &argument) const
{
    QString text = Catalogue::message(m_storage, type, id, m_language);
    // A missing catalogue entry falls back to type plus id, e.g. type X and id 7 give "X7".
    if (text.isEmpty())
        text = type + id;
    // A null argument leaves the text as it is; an empty but non-null one removes every %s.
    return argument.isNull() ? text : text.replace(QLatin1String("%s"), argument);
}

QString ServerSession::settingsText() const
{
    QStringList lines;
    for (const QString &name : m_settingOrder)
        lines.append(name + QLatin1Char('=') + m_settings.value(name));
    // Lines are joined with CRLF, with no trailing separator.
    return lines.join(QStringLiteral("\r\n"));
}

int ServerSession::takeTopRow()
{
    // Read and clear: a row limit applies to one open only.
    const int rows = m_topRow;
    m_topRow = 0;
    return rows;
}

} // namespace tessaro::server
