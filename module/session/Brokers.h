#pragma once

#include "core/Dialogs.h"
#include "core/Variant.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class TBrokersOwner;

// The session object of one main form: who works, in which company, database
// and program; the system and server settings; the host's service objects;
// and every call the module makes of the world outside it except the remote
// datasets themselves.
class TBrokers : public QObject
{
    Q_OBJECT
    // Not a component: packages and layout documents never reach it.
    Q_CLASSINFO("Published", "none")
public:
    // Service switches: which of the host's services are attached.
    enum ServiceSwitch : quint8 { ssValidator = 2, ssLookup = 4, ssCounter = 8 };

    // The owner outlives the session object; `parent` owns it as a QObject.
    explicit TBrokers(TBrokersOwner *owner, QObject *parent = nullptr);
    ~TBrokers() override;

    const QString &UserId() const { return m_userId; }
    void SetUserId(const QString &v) { m_userId = v; }
    const QString &CompanyId() const { return m_companyId; }
    void SetCompanyId(const QString &v) { m_companyId = v; }
    const QString &DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &v) { m_databaseName = v; }
    const QString &ProgramCode() const { return m_programCode; }
    void SetProgramCode(const QString &v) { m_programCode = v.toUpper(); }
    const QString &UserGroup() const { return m_userGroup; }
    void SetUserGroup(const QString &v) { m_userGroup = v; }
    QString ProgramName() const { return m_programInfo.value(0); }
    void SetProgramName(const QString &v) { m_programInfo[0] = v; }
    // Program information texts 0 to 6 (0 is the program name).
    QString ProgramInfo(int index) const { return m_programInfo.value(index); }
    // Program information element 7 ("Y"), sent to the server at connection.
    bool ProgramFlag() const { return m_programFlag; }
    // Empty-body rule of a master-detail save: 1 warn, 2 refuse, other allow.
    qint16 EmptyBodyRule() const { return m_emptyBodyRule; }

    quint8 ServiceSwitches() const { return m_serviceSwitches; }
    void SetServiceSwitches(quint8 v) { m_serviceSwitches = v; }
    const tessaro::Variant &HostManager() const { return m_hostManager; }
    void SetHostManager(const tessaro::Variant &v) { m_hostManager = v; }
    const tessaro::Variant &LookupService() const { return m_lookupService; }
    const tessaro::Variant &ValidatorService() const { return m_validatorService; }
    const tessaro::Variant &CounterService() const { return m_counterService; }

    // Settings.
    bool AttachServices();
    void LoadProgramInfo();
    bool LoadSystemInfo();
    QString GetSystemSetting(const QString &name) const;
    void SetSystemSetting(const QString &name, const QString &value);
    const QStringList &SystemSettings() const { return m_systemSettings; }
    // The settings text of the application server's SvrData, one name=value a line.
    void SetServerSettingsText(const QString &text);
    const QStringList &ServerSettings() const { return m_serverSettings; }
    QString GetServerSetting(const QString &name) const;
    int GetMaxRecord() const;

    // Remote calls through the host's services.
    tessaro::Variant CallCounter(const QString &name, const tessaro::Variant &args);
    bool CheckValue(const QString &table, const QString &checkId, const tessaro::Variant &values,
                    tessaro::Variant &result);
    bool QueryData(const QString &table, const QString &checkId, const tessaro::Variant &values,
                   tessaro::Variant &result);
    // The next number as text, or "unKnow" (ok false) when the call failed.
    QString QueryMaxSeq(const QString &table, const QString &keyFields, const tessaro::Variant &keyValues,
                        const QString &dateText, const QString &programCode, bool *ok = nullptr);
    // Gives back the number QueryMaxSeq handed out last when `number` is it
    // (a new record that was not saved); the server keeps it when a later
    // number was taken. True when given back.
    bool ReleaseMaxSeq(const QString &number);
    QString GetProgramName(const QString &code);
    // The rows of a "SimpleSQL" read of the company database as texts;
    // nothing when the server sent no rows.
    std::optional<QList<QStringList>> SimpleSqlTexts(const QString &sql, const QString &columns);
    tessaro::Variant LookupData(const QString &lookupName, const QString &lookupText, tessaro::Variant &result,
                                const QString &text1 = {}, const QString &text2 = {}, const QString &text3 = {},
                                quintptr window = 0, bool flagA = false, bool flagB = false,
                                const QString &currentText = {}, const tessaro::Variant &extra = {});
    QString InputDay(bool flag, const QString &date);
    // Negative when the user cancelled; text receives the chosen phrase.
    int PickPhrase(QString &text);
    QString PickAddress(const QString &text);
    tessaro::Variant PickCharacters(const QString &first = {}, const QString &second = {}, int value = 0,
                                    bool flag = false, const QString &windowText = {});
    QString Calculate(const QString &expression);
    int RunProgram(const QString &programCode, const QString &parameter, bool showErrors, tessaro::Variant &result,
                   const tessaro::Variant &options = {});
    bool PrintDocument(const tessaro::Variant &keys);
    // The text of an ExecWork failure code, with %s for the program's name.
    static QString RunProgramErrorTemplate(int code);

    // Catalogue messages.
    QString GetMessageText(const QString &type, const QString &id);
    int ShowMessageId(const QString &type, const QString &id, const tessaro::VariantList &args = {},
                      bool abortOnRefusal = false, tessaro::DialogButton defaultButton = tessaro::DialogButton::Ok);
    // Caption of a dialog button in the display code page.
    QString ButtonCaption(tessaro::DialogButton button) const;

private:
    void prepareValidator();
    bool runCheck(const char *member, const QString &table, const QString &checkId, const tessaro::Variant &values,
                  tessaro::Variant &result);
    QString toDisplayCharacters(const QString &text) const;
    quintptr mainWindowHandle() const;

    TBrokersOwner *m_owner;
    QString m_userId;
    QString m_companyId;
    QString m_databaseName;
    QString m_programCode;
    QString m_userGroup;
    QStringList m_programInfo = QStringList(7);
    bool m_programFlag = false;
    qint16 m_emptyBodyRule = 0;
    quint8 m_serviceSwitches = 15;
    QStringList m_systemSettings;
    QStringList m_serverSettings;
    tessaro::Variant m_hostManager;
    tessaro::Variant m_lookupService;
    tessaro::Variant m_validatorService;
    // The arguments of the last number handed out, the number last.
    tessaro::VariantList m_handedNumber;
    tessaro::Variant m_counterService;
};
