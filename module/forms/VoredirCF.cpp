/*
 * Implements a window base that starts either inside a host, which hands it a start array, or on
 * its own, where it creates the host manager over automation and calls InitWithParams itself.
 * Startup then loads client settings, system settings, rights, languages and the caption in a
 * fixed order. Keys reach the window through an application-wide event filter and go to F1 help,
 * the F2/F3/F4/F11 handlers, Ctrl+Alt+V and Enter-as-Tab; lookup request events reach the same
 * handlers. The lookup mode field tells a handler whether it serves a keypress (0), an outside
 * lookup collecting its parameters (1) or one returning a value (2). A failed start sets a pending
 * close that the next paint carries out.
 */
#include "forms/VoredirCF.h"

#include "core/Automation.h"
#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "environment/StewardIni.h"
#include "forms/HintTiming.h"
#include "host/DLLFunc.h"
#include "localisation/CharTable.h"
#include "localisation/CodeConverter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QToolTip>

using tessaro::Variant;

namespace {
// Walks up through the parents but stops at the window boundary. The result is true when the
// widget or any ancestor is an item view, so cell editors count as inside the grid.
bool isInsideGrid(QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<QAbstractItemView *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}
} // namespace

TfrmVoredir::TfrmVoredir(QWidget *owner, DataModuleClass dataModuleClass)
    : TKLForm(owner)
{
    // A supplied factory makes the data module; without one, a TdmVoredir owned by the form is
    // created.
    m_dataModule = dataModuleClass ? dataModuleClass(this) : new TdmVoredir(this);
    setObjectName(QStringLiteral("frmVoredir"));
    // InitWithParams applies the language packages itself.
    SetLanguageAtShow(false);
    m_brokers = new TBrokers(this, this);
    setOnShow([this](QObject *) { FormShow(); });
    setOnClose([this](QObject *, TCloseAction &action) { FormClose(action); });
    // The form sees keys before its controls.
    qApp->installEventFilter(this);
    if (!IsHosted())
        standAloneStart();
    HintTiming::Apply();
}

TfrmVoredir::~TfrmVoredir() = default;

void TfrmVoredir::standAloneStart()
{
    try {
        // Any failure to create or connect the manager raises and ends in the handlers below.
        const tessaro::AutomationRef manager = tessaro::CreateOleObject(QStringLiteral("HelmWorkCenter.Manager"));
        m_brokers->SetHostManager(Variant(manager));
        manager->call(QStringLiteral("Connect"));
        Variant start = Variant::fromList({QStringLiteral("KL"), QStringLiteral("OWJnez49"),
                                           QStringLiteral("OWJnez49"), 0, QString()});
        // The start array holds user, company, database, host window handle and an extra item,
        // matching what InitWithParams reads.
        m_closePending = !InitWithParams(start);
    } catch (const tessaro::Exception &e) {
        tessaro::MessageDialogRequest request;
        request.kind = tessaro::DialogKind::Error;
        request.caption = QStringLiteral("Error!!");
        request.text = e.message();
        request.parent = parentWidget();
        tessaro::Dialogs::showMessage(request);
        // The constructor cannot close the window, so the close waits for the first paint.
        m_closePending = true;
    } catch (const std::exception &e) {
        tessaro::Dialogs::message(tessaro::DialogKind::Error, tessaro::messageOf(e), QStringLiteral("Error!!"));
        m_closePending = true;
    }
}

void TfrmVoredir::HandleF2(int &, QWidget *control)
{
    // Focuses the control only when it is outside a grid, enabled, visible and able to take focus;
    // the key is left unchanged.
    if (control && !isInsideGrid(control) && control->isEnabled() && control->isVisible()
        && control->focusPolicy() != Qt::NoFocus)
        control->setFocus();
}

void TfrmVoredir::HandleF3(int &key, QWidget *control)
{
    // The qualified call always runs this class's HandleF2, even if a derived class overrides it.
    // The same holds for F4 and F11.
    TfrmVoredir::HandleF2(key, control);
}

void TfrmVoredir::HandleF4(int &key, QWidget *control)
{
    TfrmVoredir::HandleF2(key, control);
}

void TfrmVoredir::HandleF11(int &key, QWidget *control)
{
    TfrmVoredir::HandleF2(key, control);
}

void TfrmVoredir::AfterShow() {}
void TfrmVoredir::ReservedFormHook() {}
void TfrmVoredir::AfterInit() {}
void TfrmVoredir::LoadClientSettings()
{
    // Reads the working directory, configuration file and GIF-before-send option from the client
    // configuration.
    const TStewardIniC config;
    m_workingDirectory = config.WorkingDirectory();
    m_configFile = config.ConfigFile();
    m_createGifBeforeSend = config.CreateGifBeforeSendRV();
}
void TfrmVoredir::ApplyUserLayout() {}
void TfrmVoredir::SetupUserFields() {}
void TfrmVoredir::AfterMessage() {}
void TfrmVoredir::DefineFields() {}
void TfrmVoredir::InstallFieldHandlers() {}

void TfrmVoredir::LoadRights()
{
    bool ok = false;
    // The date kind falls back to 1 when SYS001 is not an integer: " 2 " gives 2, while "" gives
    // 1.
    const int dateKind = m_brokers->GetSystemSetting(QStringLiteral("SYS001")).trimmed().toInt(&ok);
    m_dateKind = ok ? dateKind : 1;
    m_dateSeparator = m_brokers->GetSystemSetting(QStringLiteral("SYS002"));
    // Connecting opens the master, and its first record is shown at once:
    // every field is defined and has its handlers before that.
    if (m_dataModule) {
        m_dataModule->SetBrokers(m_brokers);
        m_dataModule->SetConverter(KlConverter());
        m_dataModule->SetDateKind(m_dateKind);
        m_dataModule->SetDateSeparator(m_dateSeparator);
        DefineFields();
        InstallFieldHandlers();
    }
    // A failed connection returns before rights are loaded, so the user group, the rights and the
    // SQL type stay as they were.
    if (!ConnectDataModule())
        return;
    m_brokers->SetUserGroup(m_brokers->GetServerSetting(QStringLiteral("USER_GROUP")));
    const bool granted = m_rights.SetRights(m_brokers->GetServerSetting(QStringLiteral("POWER_DATA")),
                                            m_brokers->GetServerSetting(QStringLiteral("GROUP_LIST")),
                                            m_brokers->GetServerSetting(QStringLiteral("EX_POWER")));
    // The commands follow the rights just loaded, none at all included.
    DeriveCommandRights();
    // The message follows DeriveCommandRights, so when nothing is granted the commands already
    // reflect that.
    if (!granted)
        m_brokers->ShowMessageId(QStringLiteral("E"), QStringLiteral("000004"));
    // The SQL type comes from the application server's WhatIs answer and is 0 when that answer is
    // not a number.
    m_sqlType = int(m_dataModule->AppServer().toObject()->call(QStringLiteral("WhatIs"), QStringLiteral("SQLTYPE")).toInt64Or(0));
}

bool TfrmVoredir::ConnectDataModule()
{
    if (!m_dataModule)
        return false;
    m_dataModule->SetBrokers(m_brokers);
    return m_dataModule->ConnectServer();
}

void TfrmVoredir::DeriveCommandRights()
{
    m_rights.DeriveCommandRights();
    UpdateCommands();
}

void TfrmVoredir::UpdateCommands()
{
    ApplyExtraRights();
}

void TfrmVoredir::ApplyExtraRights()
{
    // "btnA=Y;btnB=N;btnC" enables btnA and disables btnB and btnC. Unknown names, and objects
    // without an "enabled" property, are skipped.
    const QStringList entries = m_rights.ExtraRights().split(QLatin1Char(';'));
    for (const QString &entry : entries) {
        if (entry.isEmpty())
            continue;
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? entry : entry.left(eq);
        if (name.isEmpty())
            continue;
        QObject *component = findChild<QObject *>(name);
        if (component && component->metaObject()->indexOfProperty("enabled") >= 0)
            component->setProperty("enabled", eq >= 0 && entry.mid(eq + 1) == QLatin1String("Y"));
    }
}

int TfrmVoredir::RunProgram(const QString &programCode, const QString &parameter)
{
    Variant result;
    // Returns the broker's status; the extra result is discarded.
    return m_brokers->RunProgram(programCode, parameter, true, result, Variant::fromList({0, 0, Variant()}));
}

QString TfrmVoredir::GetProgramName(const QString &programCode)
{
    return m_brokers->GetProgramName(programCode);
}

QString TfrmVoredir::ToSimplified(const QString &text) const
{
    return ::ToSimplified(text);
}

QString TfrmVoredir::ToTraditional(const QString &text) const
{
    return ::ToTraditional(text);
}

QString TfrmVoredir::ReportProgram() const
{
    // A report program from ProgramInfo takes precedence; otherwise the window's own program code
    // is used.
    return m_reportProgram.isEmpty() ? m_brokers->ProgramCode() : m_reportProgram;
}

// A recorded module name decides by its extension: anything but .exe is hosted. Otherwise, an
// executable path containing "HELM" in any case, or a module path different from the executable,
// means hosted. Only a stand-alone start records the executable's name, so later calls answer
// false from it.
bool TfrmVoredir::IsHosted()
{
    if (!m_moduleFileName.isEmpty())
        return QFileInfo(m_moduleFileName).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) != 0;
    const QString executable = QCoreApplication::applicationFilePath();
    if (executable.toUpper().contains(QLatin1String("HELM")))
        return true;
    // Loaded as a plug-in by some other host program: hosted as well.
    const QString module = ModuleFilePath();
    if (!module.isEmpty() && QFileInfo(module) != QFileInfo(executable))
        return true;
    m_moduleFileName = QFileInfo(executable).fileName();
    return false;
}

QString TfrmVoredir::ProgramCodeOf(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    qsizetype i = name.indexOf(QLatin1Char('.'));
    // Walks back from the first dot to the last digit before it: "ABC123x.dll" gives "ABC123". No
    // dot, or no digit before it, gives an empty code.
    while (i >= 0 && !name.at(i).isDigit())
        --i;
    return name.left(i + 1).toUpper();
}

QString TfrmVoredir::GetProgramCode()
{
    // Empty while no module file name is recorded, which is the hosted case unless it is set
    // elsewhere.
    if (m_moduleFileName.isEmpty())
        return {};
    return ProgramCodeOf(m_moduleFileName);
}

bool TfrmVoredir::InitWithParams(Variant &startArray)
{
    hide();
    if (IsHosted()) {
        // A hosted start needs at least five items; item 4 is kept as the host's extra data.
        if (startArray.isArray() && startArray.highBound() >= 4) {
            m_hostExtra = startArray.at(4);
        } else {
            m_brokers->ShowMessageId(QStringLiteral("E"), QStringLiteral("000038"));
            CloseLater();
        }
    } else {
        m_hostExtra = Variant::array2(1, 1);
    }
    // The product ID is 3 unless the host manager's ProductID property reads without an exception.
    m_productId = 3;
    if (const tessaro::AutomationRef manager = m_brokers->HostManager().objectOrNull()) {
        try {
            m_productId = manager->getProperty(QStringLiteral("ProductID")).toInt();
        } catch (const std::exception &) {
            m_productId = 3;
        }
    }
    LoadClientSettings();
    m_brokers->SetUserId(startArray.at(0).toString());
    m_brokers->SetCompanyId(startArray.at(1).toString());
    m_brokers->SetDatabaseName(startArray.at(2).toString());
    // The program code comes from the module file name, so a hosted start without a recorded name
    // gets an empty code.
    m_brokers->SetProgramCode(GetProgramCode().toUpper());
    m_brokers->AttachServices();
    m_brokers->LoadSystemInfo();
    // LoadRights reads system and server settings through the brokers, so it comes after they are
    // attached and loaded.
    LoadRights();
    ConvertFormOnce();
    LoadFormLanguage(this);
    if (m_dataModule) {
        PrepareDataModuleTexts();
        LoadLanguage(m_dataModule);
    }
    // The server's names are simplified text; the caption is the screen's.
    setWindowTitle(KlConverter()->ToScreenText(m_brokers->ProgramName() + QLatin1Char('[')
        + m_brokers->GetSystemSetting(QStringLiteral("ORV002")) + QLatin1Char(']')));
    KlConverter()->ConvertCaption(this);
    AfterInit();
    // Item 3 is the host window handle that repaintHostWindow updates; 0 turns that off.
    m_hostWindow = quintptr(startArray.at(3).toInt64());
    const QString reportProgram = m_brokers->ProgramInfo(1).trimmed();
    if (!reportProgram.isEmpty())
        m_reportProgram = reportProgram;
    m_databaseName = m_brokers->DatabaseName();
    return true;
}

// Display labels are converted once. Text fields that have neither a get-text nor a set-text
// handler get converting ones, while fields with either handler keep theirs. The converter pointer
// is captured raw.
void TfrmVoredir::PrepareDataModuleTexts()
{
    const TCodeConverter *converter = KlConverter();
    for (tessaro::ClientDataSet *dataSet : m_dataModule->DataSets()) {
        for (int i = 0; i < dataSet->fieldCount(); ++i) {
            tessaro::Field *field = dataSet->field(i);
            field->setDisplayLabel(converter->ToScreenText(field->displayLabel()));
            if (!tessaro::FieldTypes::isText(field->dataType()) || field->onGetText() || field->onSetText())
                continue;
            // Stored text shows in the display characters and is stored back in the data's.
            field->setOnGetText([converter](tessaro::Field &f, QString &text, bool) {
                text = converter->DataToScreenText(f.asString());
            });
            field->setOnSetText([converter](tessaro::Field &f, const QString &text) {
                f.setAsString(converter->ScreenToDataText(text));
            });
        }
    }
}

void TfrmVoredir::FormShow()
{
    TKLForm::FormShow();
    // A minimized window is restored before it is raised and activated.
    if (isMinimized())
        showNormal();
    AfterShow();
    raise();
    activateWindow();
}

void TfrmVoredir::FormClose(TCloseAction &)
{
    if (m_dataModule)
        m_dataModule->Disconnect();
}

QString TfrmVoredir::HelpBaseOf(const QString &programCode)
{
    // "ABCI12" gives "1112", "ABCQ07" gives "1407", "ABCA05" gives "6405" and "ABCM99" gives
    // "8499". Any other fourth letter, or fewer than four characters, gives an empty base, and F1
    // then does nothing.
    if (programCode.size() < 4)
        return {};
    const QChar kind = programCode.at(3).toUpper();
    QString prefix;
    if (kind == QLatin1Char('I') || kind == QLatin1Char('Q'))
        prefix = QStringLiteral("1");
    else if (kind == QLatin1Char('A'))
        prefix = QStringLiteral("6");
    else if (kind == QLatin1Char('M'))
        prefix = QStringLiteral("8");
    else
        return {};
    return prefix + (kind == QLatin1Char('I') ? QStringLiteral("1") : QStringLiteral("4")) + programCode.right(2);
}

// With base "1112", a cdsMain editor bound to "TA046" gives "11121046", and a grid column "TA046"
// gives "11122046". Other controls, or fields whose third character is not a digit, give
// "11120000".
QString TfrmVoredir::GetHelpTopic(const QString &base)
{
    QString topic = base + QStringLiteral("0000");
    QWidget *control = QApplication::focusWidget();
    if (!isActiveWindow() || !control || control->window() != this)
        return topic;
    // Data-aware controls publish their bound field (dataField, dataSetName);
    // grids publish the field of their selected column (selectedField).
    QString field;
    QString kind;
    if (isInsideGrid(control)) {
        // Climbs from the cell editor until an ancestor reports a selected field.
        for (QWidget *w = control; w && field.isEmpty(); w = w->parentWidget())
            field = w->property("selectedField").toString();
        kind = QStringLiteral("2");
    } else if (control->property("dataSetName").toString() == QLatin1String("cdsMain")) {
        field = control->property("dataField").toString();
        kind = QStringLiteral("1");
    }
    if (field.size() >= 3 && field.at(2).isDigit())
        topic = base + kind + field.mid(2, 3);
    return topic;
}

void TfrmVoredir::ShowContextHelp()
{
    const QString code = m_brokers->ProgramCode();
    const QString base = HelpBaseOf(code);
    if (base.isEmpty())
        return;
    const QString topic = GetHelpTopic(base);
    const tessaro::AutomationRef manager = m_brokers->HostManager().objectOrNull();
    // Passes the first three characters of the program code and the topic; without a host manager,
    // F1 does nothing.
    if (manager)
        manager->call(QStringLiteral("CallHelp"), Variant::fromList({code.left(3), topic}));
}

void TfrmVoredir::GetBaseClassParam(QWidget *control, const Variant &parameters)
{
    Q_UNUSED(parameters);
    // Mode 1 makes an F2 lookup collect its request without writing the row. The control then
    // receives the open parameters, and the mode goes back to 0.
    m_lookupMode = 1;
    int key = Qt::Key_F2;
    HandleF2(key, control);
    if (control) {
        control->setProperty("FF2OpenParam",
                             QVariant::fromValue(Variant::fromList({m_lookupParams, m_dateKind, m_dateSeparator,
                                                                    FieldGroupAVisible(), FieldGroupBVisible(), true,
                                                                    windowTitle(), DisplayCodePage()})));
    }
    m_lookupMode = 0;
}

void TfrmVoredir::SetReturn(QWidget *control, const Variant &value)
{
    // The returned value is stored before the F2 handler runs in mode 2, so the handler can read
    // it.
    m_lookupMode = 2;
    m_lookupResult = value;
    int key = Qt::Key_F2;
    HandleF2(key, control);
    m_lookupMode = 0;
}

bool TfrmVoredir::handleKey(QWidget *target, QKeyEvent *key)
{
    int code = key->key();
    // Only Ctrl, Alt and Shift count. Ctrl+Alt+V must be exactly those two, and Enter acts as Tab
    // only with no modifier and outside a grid.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    switch (code) {
    case Qt::Key_F1: ShowContextHelp(); return true;
    case Qt::Key_F2: m_lookupMode = 0; HandleF2(code, target); return true;
    case Qt::Key_F3: HandleF3(code, target); return true;
    case Qt::Key_F4: HandleF4(code, target); return true;
    case Qt::Key_F11: HandleF11(code, target); return true;
    case Qt::Key_V:
        if (mods == (Qt::ControlModifier | Qt::AltModifier)) {
            ShowModuleProperties();
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods != Qt::NoModifier || isInsideGrid(target))
            return false;
        focusNextChild();
        return true;
    default: return false;
    }
}

bool TfrmVoredir::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses to widgets are handled here; every other event goes to the base class.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // Seen once, at the widget the key was sent to, not again as it bubbles up.
        QWidget *focus = QApplication::focusWidget();
        if (widget->window() == this && (widget == focus || (!focus && widget == this))) {
            // A key whose command failed was ours all the same.
            bool handled = true;
            RunCommand([&] { handled = handleKey(widget, static_cast<QKeyEvent *>(event)); });
            return handled;
        }
    }
    return TKLForm::eventFilter(watched, event);
}

bool TfrmVoredir::event(QEvent *event)
{
    // Each lookup request event type runs the same handler as its key; F2 also resets the lookup
    // mode. The event counts as handled even if the handler fails.
    for (int message : {LookupRequestEvent::F2, LookupRequestEvent::F3, LookupRequestEvent::F4,
                        LookupRequestEvent::F11}) {
        if (event->type() != LookupRequestEvent::typeOf(message))
            continue;
        QWidget *control = static_cast<LookupRequestEvent *>(event)->control();
        RunCommand([&] {
            int key = 0;
            switch (message) {
            case LookupRequestEvent::F2: m_lookupMode = 0; key = Qt::Key_F2; HandleF2(key, control); break;
            case LookupRequestEvent::F3: key = Qt::Key_F3; HandleF3(key, control); break;
            case LookupRequestEvent::F4: key = Qt::Key_F4; HandleF4(key, control); break;
            default: key = Qt::Key_F11; HandleF11(key, control); break;
            }
        });
        return true;
    }
    return TKLForm::event(event);
}

void TfrmVoredir::paintEvent(QPaintEvent *event)
{
    TKLForm::paintEvent(event);
    // The flag is cleared first, so the pending close runs once.
    if (m_closePending) {
        m_closePending = false;
        CloseLater();
    }
}

void TfrmVoredir::repaintHostWindow()
{
    if (!m_hostWindow)
        return;
    // The handle is looked up among this application's widgets; a handle that is not one of them
    // is ignored.
    if (QWidget *host = QWidget::find(WId(m_hostWindow)))
        host->update();
}

void TfrmVoredir::resizeEvent(QResizeEvent *event)
{
    TKLForm::resizeEvent(event);
    // Resizing or moving this window repaints the host window, when one is known.
    repaintHostWindow();
}

void TfrmVoredir::moveEvent(QMoveEvent *event)
{
    TKLForm::moveEvent(event);
    repaintHostWindow();
}
