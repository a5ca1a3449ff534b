#pragma once

#include "core/Variant.h"
#include "datamodules/VoredirCD.h"
#include "localisation/KLForm.h"
#include "session/Brokers.h"
#include "session/BrokersOwner.h"
#include "session/Rights.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>

#include <functional>

// Lookup requests that lookup buttons and menu commands post to the form,
// with the control to look up for.
class LookupRequestEvent : public QEvent
{
public:
    static constexpr int F2 = 1034;
    static constexpr int F3 = 1035;
    static constexpr int F4 = 1036;
    static constexpr int F11 = 1037;
    static QEvent::Type typeOf(int message) { return QEvent::Type(QEvent::User + message); }

    LookupRequestEvent(int message, QWidget *control)
        : QEvent(typeOf(message))
        , m_message(message)
        , m_control(control)
    {
    }
    int message() const { return m_message; }
    QWidget *control() const { return m_control; }

private:
    int m_message;
    QPointer<QWidget> m_control;
};

// First framework form of the chain: the session object, the start array,
// the program code and caption, rights, run mode, keyboard conventions and
// the form's result for the host.
class TfrmVoredir : public TKLForm, public TBrokersOwner
{
    Q_OBJECT
    // Readable by name for the host's tools; the form's internal state, so
    // not designable: language packages and layout documents cannot set them.
    Q_PROPERTY(quint16 AllowedOperations READ AllowedOperations WRITE SetAllowedOperations DESIGNABLE false)
    Q_PROPERTY(quint8 RunMode READ RunMode WRITE SetRunMode DESIGNABLE false)
    Q_PROPERTY(tessaro::Variant RunParam READ RunParam WRITE SetRunParam DESIGNABLE false)
    Q_PROPERTY(QString StartText READ StartText WRITE SetStartText DESIGNABLE false)
    Q_PROPERTY(tessaro::Variant StartValue READ StartValue WRITE SetStartValue DESIGNABLE false)
    Q_PROPERTY(qint32 ResultCode READ ResultCode WRITE SetResultCode DESIGNABLE false)
    Q_PROPERTY(tessaro::Variant ResultValue READ ResultValue WRITE SetResultValue DESIGNABLE false)
    Q_PROPERTY(QString ModuleFileName READ ModuleFileName WRITE SetModuleFileName DESIGNABLE false)
public:
    static constexpr quint16 AllOperations = 511;
    // Operation elements of AllowedOperations.
    enum Operation : quint16 { opAdd = 1, opEdit = 2, opQuery = 4, opDelete = 8, opPrint = 16 };

    // Creates the form's data module; each program's form names its own.
    using DataModuleClass = TdmVoredir *(*)(QObject *owner);

    explicit TfrmVoredir(QWidget *owner = nullptr, DataModuleClass dataModuleClass = nullptr);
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
    // The program code of a module file name: "cndi02c.dll" gives "CNDI02".
    static QString ProgramCodeOf(const QString &fileName);
    // Help topic for F1 from the base topic (prefix, kind, last two digits).
    virtual QString GetHelpTopic(const QString &base);
    // Base help topic of a program code, empty when it has no context help.
    static QString HelpBaseOf(const QString &programCode);
    void ShowContextHelp();
    void AfterMessage() override;
    // Where a window defines its fields (captions, kinds, money
    // registrations): once the session and the date settings are known,
    // before anything reads the fields (the master's first open at connect,
    // editors, condition builder, grids, the money pass).
    virtual void DefineFields();
    // The framework's handlers that follow from the definitions (the money
    // pass), right after DefineFields.
    virtual void InstallFieldHandlers();

    // Lookup parameter exchange for lookup controls outside the module.
    Q_INVOKABLE void GetBaseClassParam(QWidget *control, const tessaro::Variant &parameters);
    Q_INVOKABLE void SetReturn(QWidget *control, const tessaro::Variant &value);

    TBrokers *Brokers() const { return m_brokers; }
    TdmVoredir *DataModule() const { return m_dataModule; }
    TProgramRights &Rights() { return m_rights; }
    const TProgramRights &Rights() const { return m_rights; }
    // Rights: make the command flags follow the rights set, then the commands.
    void DeriveCommandRights();

    // Runs one command of the window (a key, menu item, tool button, timer):
    // an error is reported through the message dialog and the window runs
    // on; the silent abort ends the command without a word. False when the
    // command did not run to its end.
    bool RunCommand(const std::function<void()> &command);
    // Connects a signal (a menu item's or tool button's trigger, a timer's
    // timeout) to a command that runs through RunCommand.
    template <typename Sender, typename Signal>
    QMetaObject::Connection ConnectCommand(Sender *sender, Signal signal, std::function<void()> command)
    {
        return connect(sender, signal, this, [this, command = std::move(command)] { RunCommand(command); });
    }
    // Closes the window once control is back in the event loop.
    void CloseLater();

    // Texts in the other Chinese character set, by the shipped character
    // table "Language", as the session's message dialogs show them.
    QString ToSimplified(const QString &text) const override;
    QString ToTraditional(const QString &text) const override;
    // The session object's view of its window (TBrokersOwner).
    QWidget *BrokersWindow() override { return this; }
    QString SystemCodePage() const override { return TKLForm::SystemCodePage(); }
    QString DisplayCodePage() const override { return TKLForm::DisplayCodePage(); }
    quint8 FormConversionMode() const override { return TKLForm::FormConversionMode(); }

    quint16 AllowedOperations() const { return m_allowedOperations; }
    void SetAllowedOperations(quint16 v) { m_allowedOperations = v; }
    bool IsAllowed(Operation op) const { return (m_allowedOperations & op) != 0; }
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
    int ProductId() const override { return m_productId; }
    int SqlType() const { return m_sqlType; }
    void SetSqlType(int v) { m_sqlType = v; }
    int DateKind() const { return m_dateKind; }
    const QString &DateSeparator() const { return m_dateSeparator; }
    QString ReportProgram() const override;
    const QString &DatabaseName() const { return m_databaseName; }
    bool ClosePending() const { return m_closePending; }
    quint8 LookupMode() const override { return m_lookupMode; }
    void SetLookupMode(quint8 v) { m_lookupMode = v; }
    const tessaro::Variant &LookupParams() const { return m_lookupParams; }
    void SetLookupParams(const tessaro::Variant &v) override { m_lookupParams = v; }
    const tessaro::Variant &LookupResult() const override { return m_lookupResult; }
    bool FieldGroupAVisible() const override { return m_rights.FieldGroupAVisible(); }
    bool FieldGroupBVisible() const override { return m_rights.FieldGroupBVisible(); }
    const QString &WorkingDirectory() const { return m_workingDirectory; }

protected:
    // Close handler; descendants decide the close action and result first.
    virtual void FormClose(TCloseAction &action);
    void FormShow() override;
    // Connects the data module to the application server; false when the
    // form has no data module or the server refused the session.
    virtual bool ConnectDataModule();
    // Applies the extra command rights (component=Y;...) after the base enabling.
    void ApplyExtraRights();
    // Shows the module file's path, size, version and build date.
    void ShowModuleProperties();
    // Field labels in the display characters; text fields convert between
    // the display and the data characters.
    void PrepareDataModuleTexts();

    // Shows a command's error to the user; the generic catalogue message.
    virtual void ReportCommandError(const QString &text);

    bool event(QEvent *event) override;
    // Show, hide and close handlers run as commands do.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

    QString m_workingDirectory;
    QString m_configFile;
    QString m_createGifBeforeSend;

private:
    void standAloneStart();
    void repaintHostWindow();
    bool handleKey(QWidget *target, QKeyEvent *key);

    QPointer<TBrokers> m_brokers;
    QPointer<TdmVoredir> m_dataModule;
    TProgramRights m_rights;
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
    int m_productId = 3;
    int m_sqlType = 0;
    int m_dateKind = 1;
    QString m_dateSeparator;
    QString m_reportProgram;
    QString m_databaseName;
    bool m_closePending = false;
    quint8 m_lookupMode = 0;
    tessaro::Variant m_lookupParams;
    tessaro::Variant m_lookupResult;
};
