#pragma once

#include "core/Variant.h"

#include <QObject>
#include <QString>

// The session object of one main form: who works, in which company and
// database, in which program, and the host's service objects.
class TBrokers : public QObject
{
    Q_OBJECT
public:
    explicit TBrokers(QObject *owner);
    ~TBrokers() override;

    const QString &UserId() const { return m_userId; }
    void SetUserId(const QString &v) { m_userId = v; }
    const QString &CompanyId() const { return m_companyId; }
    void SetCompanyId(const QString &v) { m_companyId = v; }
    const QString &DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &v) { m_databaseName = v; }
    const QString &ProgramCode() const { return m_programCode; }
    void SetProgramCode(const QString &v) { m_programCode = v; }
    const QString &ProgramName() const { return m_programName; }
    void SetProgramName(const QString &v) { m_programName = v; }
    const QString &UserGroup() const { return m_userGroup; }
    void SetUserGroup(const QString &v) { m_userGroup = v; }

    // The host's automation manager ("HelmWorkCenter.Manager").
    const tessaro::Variant &HostManager() const { return m_hostManager; }
    void SetHostManager(const tessaro::Variant &v) { m_hostManager = v; }

private:
    QString m_userId;
    QString m_companyId;
    QString m_databaseName;
    QString m_programCode;
    QString m_programName;
    QString m_userGroup;
    tessaro::Variant m_hostManager;
};
