#pragma once

#include "objects/Rights.h"

#include "core/Variant.h"

#include <QMap>
#include <QString>

namespace tessaro::server {

class Storage;

// What the server knows of one connected client: who, where, which program,
// the settings and rights it acts on, and the per-session switches the
// client sets (row limit, numbering) with what the last calls left behind.
class ServerSession
{
public:
    explicit ServerSession(Storage &storage);

    Storage &storage() const { return m_storage; }

    // Checks [program, user, company, database, connect flag, program flag]
    // and loads the session. Answers 0 when accepted; otherwise a code (1 bad
    // arguments, 2 unknown or inactive user, 3 unknown company or database,
    // 4 unknown program, 5 not the authenticated user or company) and `error` says why.
    int connect(const QStringList &values, QString &error);
    // The Connect member of the server objects: the six values as one array
    // argument (or as the arguments themselves).
    int connectMember(const VariantList &args);
    bool isConnected() const { return m_connected; }
    // Reads the user's rights for the program again, so that a right taken
    // away holds from the next request on, not only from the next Connect.
    void reloadRights();
    // Raises tessaro::Exception unless connected.
    void requireConnected() const;
    // Raises the catalogue's no-rights message unless the user may query.
    void requireQueryRight() const;
    // A catalogue message in the user's language, "%s" replaced by `argument`.
    QString message(const QString &type, const QString &id, const QString &argument = QString()) const;
    // "CHS", "CHT" or "ENG", from the user's locale.
    const QString &language() const { return m_language; }

    // Once set (by an authenticated transport), Connect accepts only this user.
    void setAuthenticatedUser(const QString &user) { m_authenticatedUser = user; }
    // Likewise for the company the transport's login named.
    void setAuthenticatedCompany(const QString &company) { m_authenticatedCompany = company; }

    const QString &program() const { return m_program; }
    const QString &user() const { return m_user; }
    const QString &company() const { return m_company; }
    const QString &database() const { return m_database; }
    const QString &userGroup() const { return m_userGroup; }
    const Rights &rights() const { return m_rights; }

    // Program settings and the user's rights as name=value lines (SvrData).
    QString settingsText() const;
    QString setting(const QString &name) const { return m_settings.value(name); }

    int takeTopRow(); // the row limit for the next open, then cleared
    void setTopRow(int rows) { m_topRow = rows; }
    bool numbering() const { return m_numbering; }
    void setNumbering(bool on) { m_numbering = on; }
    QString lastNumber() const { return m_lastNumber; }
    void setLastNumber(const QString &number) { m_lastNumber = number; }
    qint64 lastRecordCount() const { return m_lastRecordCount; }
    void setLastRecordCount(qint64 count) { m_lastRecordCount = count; }

private:
    void load();
    void applyRights(const RightsRow &rights);

    Storage &m_storage;
    bool m_connected = false;
    QString m_authenticatedUser;
    QString m_authenticatedCompany;
    QString m_program, m_user, m_company, m_database, m_userGroup;
    QString m_language = QStringLiteral("CHS");
    QMap<QString, QString> m_settings;
    QStringList m_settingOrder;
    Rights m_rights;
    int m_topRow = 0;
    bool m_numbering = false;
    QString m_lastNumber;
    qint64 m_lastRecordCount = 0;
};

} // namespace tessaro::server
