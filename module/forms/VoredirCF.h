#pragma once

#include "core/Variant.h"
#include "localisation/KLForm.h"
#include "session/Brokers.h"

#include <QPointer>

class TBrokers;

// First framework form of the chain: the session object, the start array,
// the program code, the run mode and the form's result for the host.
class TfrmVoredir : public TKLForm
{
    Q_OBJECT
    // Published, so that the host and layout documents can reach them by name.
    Q_PROPERTY(quint16 AllowedOperations READ AllowedOperations WRITE SetAllowedOperations)
    Q_PROPERTY(quint8 RunMode READ RunMode WRITE SetRunMode)
    Q_PROPERTY(tessaro::Variant RunParam READ RunParam WRITE SetRunParam)
    Q_PROPERTY(QString StartText READ StartText WRITE SetStartText)
    Q_PROPERTY(tessaro::Variant StartValue READ StartValue WRITE SetStartValue)
    Q_PROPERTY(qint32 ResultCode READ ResultCode WRITE SetResultCode)
    Q_PROPERTY(tessaro::Variant ResultValue READ ResultValue WRITE SetResultValue)
    Q_PROPERTY(QString ModuleFileName READ ModuleFileName WRITE SetModuleFileName)
public:
    static constexpr quint16 AllOperations = 511;

    explicit TfrmVoredir(QWidget *owner = nullptr);
    ~TfrmVoredir() override;

    // Overridable operations, in slot order.
    virtual void HandleF2(int &key, QWidget *control);
    virtual void HandleF3(int &key, QWidget *control);
    virtual void HandleF4(int &key, QWidget *control);
    virtual void HandleF11(int &key, QWidget *control);
    virtual void AfterShow();
    virtual void ReservedFormHook();
    virtual void AfterInit();
    virtual void LoadRights();
    virtual void LoadClientSettings();
    virtual int RunProgram(const QString &programCode, const QString &parameter);
    virtual QString GetProgramName(const QString &programCode);
    virtual void ApplyUserLayout();
    virtual void SetupUserFields();
    virtual bool InitWithParams(tessaro::Variant &startArray);
    virtual void UpdateCommands();

    bool IsHosted();
    virtual QString GetProgramCode();
    // The program code derived from a module file name: "cndi02c.dll" gives "CNDI02".
    static QString ProgramCodeOf(const QString &fileName);

    TBrokers *Brokers() const { return m_brokers; }

    quint16 AllowedOperations() const { return m_allowedOperations; }
    void SetAllowedOperations(quint16 v) { m_allowedOperations = v; }
    quint8 RunMode() const { return m_runMode; }
    void SetRunMode(quint8 v) { m_runMode = v; }
    const tessaro::Variant &RunParam() const { return m_runParam; }
    void SetRunParam(const tessaro::Variant &v) { m_runParam = v; }
    const QString &StartText() const { return m_startText; }
    void SetStartText(const QString &v) { m_startText = v; }
    const tessaro::Variant &StartValue() const { return m_startValue; }
    void SetStartValue(const tessaro::Variant &v) { m_startValue = v; }
    qint32 ResultCode() const { return m_resultCode; }
    void SetResultCode(qint32 v) { m_resultCode = v; }
    const tessaro::Variant &ResultValue() const { return m_resultValue; }
    void SetResultValue(const tessaro::Variant &v) { m_resultValue = v; }
    const QString &ModuleFileName() const { return m_moduleFileName; }
    void SetModuleFileName(const QString &v) { m_moduleFileName = v; }
    const QString &TitleText() const { return m_titleText; }
    const tessaro::Variant &HostExtra() const { return m_hostExtra; }
    quintptr HostWindow() const { return m_hostWindow; }

protected:
    // Close handler; descendants decide the close action and result first.
    virtual void FormClose(TCloseAction &action);
    virtual void FormShow();

private:
    QPointer<TBrokers> m_brokers;
    quint16 m_allowedOperations = AllOperations;
    quint8 m_runMode = 0;
    tessaro::Variant m_runParam;
    QString m_startText;
    tessaro::Variant m_startValue;
    qint32 m_resultCode = 0;
    tessaro::Variant m_resultValue;
    QString m_moduleFileName;
    QString m_titleText;
    tessaro::Variant m_hostExtra;
    quintptr m_hostWindow = 0;
};
