#pragma once

#include "objects/Rights.h"

#include <QString>

namespace tessaro::server {

class Storage;

// Who the services act for. Login checks a password against the stored
// hash; SetSession then binds the company and user that logged in (or that
// an authenticating transport vouched for). Every call that touches a
// company's data acts on these, never on the company or user a request names.
class ServiceSession
{
public:
    explicit ServiceSession(Storage &storage);

    struct LoginResult {
        bool ok = false;
        QString error, userName, database;
    };
    // Never raises for a wrong user, company or password: the answer is the
    // one refusal text. Repeated failures slow further attempts down
    // (LoginThrottle); `address` is the client's, empty in-process.
    LoginResult login(const QString &company, const QString &user, const QString &password,
                      const QString &address = QString());
    static QString refusalText();
    // Raises tessaro::Exception unless `user` logged in (or was vouched for)
    // for `company` and `database` is that company's.
    void bind(const QString &company, const QString &user, const QString &database);
    void setAuthenticatedUser(const QString &user) { m_authenticatedUser = user; }
    // Forgets the login and the binding, so that the next Login may be
    // anyone's; a transport's vouching stays.
    void logOut();

    bool isBound() const { return m_bound; }
    // Raises tessaro::Exception unless bound.
    void require() const;
    // Raises unless the company and database a request names (each may be
    // empty) are the session's.
    void requireOwn(const QString &company, const QString &database = {}) const;
    void requireOwnUser(const QString &company, const QString &user) const;

    Storage &storage() const { return m_storage; }
    const QString &company() const { return m_company; }
    const QString &user() const { return m_user; }
    const QString &database() const { return m_database; }
    const QString &userGroup() const { return m_userGroup; }
    // "CHS", "CHT" or "ENG", from the bound user's locale.
    const QString &language() const { return m_language; }

    // The session user's rights for a program.
    Rights rightsFor(const QString &program) const;
    // Raises the catalogue's no-rights message unless the user may query
    // `program` (empty: the user's row for every program).
    void requireQueryRight(const QString &program) const;

private:
    // The database of an existing company, empty when there is none.
    QString databaseOf(const QString &company) const;

    Storage &m_storage;
    QString m_loggedInCompany, m_loggedInUser, m_authenticatedUser;
    QString m_company, m_user, m_database, m_userGroup;
    QString m_language = QStringLiteral("CHS");
    bool m_bound = false;
};

} // namespace tessaro::server
