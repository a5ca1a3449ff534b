/*
 * Holds who a service connection acts for, set up in two steps. login checks a password and
 * remembers the company and user that passed. bind then turns that login, or a user a transport
 * vouched for, into the session's company, user, database, group and language. The require methods
 * guard later calls by comparing what a request names with those bound values, and rightsFor reads
 * the bound user's rights.
 */
#include "services/ServiceSession.h"
#include "objects/Users.h"
#include "seed/Passwords.h"
#include "services/Catalogue.h"
#include "services/LoginThrottle.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QSqlQuery>

namespace tessaro::server {


ServiceSession::ServiceSession(Storage &storage)
    : m_storage(storage)
{
}

QString ServiceSession::databaseOf(const QString &company) const
{
    // Reads the company's database from ORVMB, or returns an empty text when the company has no
    // row.
    QSqlQuery q = execQuery(m_storage.connection(), QStringLiteral("SELECT MB003 FROM ORVMB WHERE MB001 = ?"), {company});
    return q.next() ? q.value(0).toString() : QString();
}

ServiceSession::LoginResult ServiceSession::login(const QString &companyId, const QString &userId,
                                                  const QString &password, const QString &address)
{
    const QString company = companyId.trimmed();
    const QString user = userId.trimmed();
    // The previous login is forgotten first, so a failed attempt leaves no login that bind could
    // accept.
    m_loggedInCompany.clear();
    m_loggedInUser.clear();
    LoginResult result;
    // One answer for every refusal, so that it does not tell which company
    // or user ids exist.
    result.error = refusalText();
    LoginThrottle &throttle = LoginThrottle::shared();
    // The throttle is waited on before any password is checked, and every exit below reports
    // either failed or succeeded to it.
    const LoginThrottle::Turn turn(throttle, user, address);
    throttle.wait(user, address);
    QSqlDatabase db = m_storage.connection();
    const QString database = databaseOf(company);
    const bool passwordOk = !user.isEmpty() && Passwords::check(db, user, password);
    // The account is read only after the password matched; a company with no database, a missing
    // account or a company the user may not work in then refuses with the same text.
    const std::optional<UserRow> account = passwordOk ? UserRow::read(db, user) : std::nullopt;
    if (!passwordOk || database.isEmpty() || !account || !account->mayWorkIn(company)) {
        throttle.failed(user, address);
        return result;
    }
    throttle.succeeded(user, address);
    result.error.clear();
    result.database = database;
    result.userName = account->name.isEmpty() ? user : account->name;
    result.ok = true;
    m_loggedInCompany = company;
    m_loggedInUser = user;
    return result;
}

QString ServiceSession::refusalText()
{
    return QStringLiteral("The company, the user id or the password is wrong.");
}

void ServiceSession::bind(const QString &companyId, const QString &userId, const QString &databaseName)
{
    const QString company = companyId.trimmed();
    const QString user = userId.trimmed();
    // A vouched user passes here whatever company is named; the company is then checked only
    // through mayWorkIn.
    const bool vouched = !m_authenticatedUser.isEmpty() && user == m_authenticatedUser;
    const bool loggedIn = !m_loggedInUser.isEmpty() && user == m_loggedInUser && company == m_loggedInCompany;
    if (!vouched && !loggedIn)
        throw Exception(QStringLiteral("SetSession: %1 has not logged in to company %2.").arg(user, company));
    const QString database = databaseOf(company);
    // The database the request names must equal the company's, ignoring case and surrounding
    // blanks.
    if (database.isEmpty() || database.compare(databaseName.trimmed(), Qt::CaseInsensitive) != 0)
        throw Exception(QStringLiteral("SetSession: %1 is not the database of company %2.").arg(databaseName, company));
    const std::optional<UserRow> account = UserRow::read(m_storage.connection(), user);
    if (!account || !account->mayWorkIn(company))
        throw Exception(QStringLiteral("SetSession: the user %1 does not work in company %2.").arg(user, company));
    // The bound values are set only after every check passed, so a failing bind leaves the
    // previous binding as it was.
    m_userGroup = account->group;
    m_language = account->language();
    m_company = company;
    m_user = user;
    m_database = database;
    m_bound = true;
}

void ServiceSession::logOut()
{
    // The language and the vouched user are kept; only the login and the binding are cleared.
    m_loggedInCompany.clear();
    m_loggedInUser.clear();
    m_company.clear();
    m_user.clear();
    m_database.clear();
    m_userGroup.clear();
    m_bound = false;
}

void ServiceSession::require() const
{
    if (!m_bound)
        throw Exception(QStringLiteral("Not logged in: call Login and SetSession first."));
}

void ServiceSession::requireOwn(const QString &company, const QString &database) const
{
    require();
    // An empty company or database skips its check; the company is compared exactly, the database
    // without regard to case.
    if (!company.trimmed().isEmpty() && company.trimmed() != m_company)
        throw Exception(QStringLiteral("Company %1 is not the session's company.").arg(company.trimmed()));
    if (!database.trimmed().isEmpty() && database.trimmed().compare(m_database, Qt::CaseInsensitive) != 0)
        throw Exception(QStringLiteral("Database %1 is not the session's database.").arg(database.trimmed()));
}

void ServiceSession::requireOwnUser(const QString &company, const QString &user) const
{
    requireOwn(company);
    // The user is always compared and never skipped when empty, so an empty user name is refused.
    if (user.trimmed() != m_user)
        throw Exception(QStringLiteral("The settings of user %1 belong to another session.").arg(user.trimmed()));
}

Rights ServiceSession::rightsFor(const QString &program) const
{
    require();
    // The program id is trimmed and upper-cased before the rights row is read.
    return RightsRow::read(m_storage.connection(), m_user, program.trimmed().toUpper()).rights(m_user);
}

void ServiceSession::requireQueryRight(const QString &program) const
{
    if (rightsFor(program).canQuery())
        return;
    // The refusal text is catalogue entry E/000004 in the session language, with a fixed text when
    // that entry is empty.
    const QString text = Catalogue::message(m_storage, QStringLiteral("E"), QStringLiteral("000004"), m_language);
    throw Exception(text.isEmpty() ? QStringLiteral("There are no rights for this user.") : text);
}

} // namespace tessaro::server
