/*
 * Builds the automation object that modules call back into: the constructor registers named
 * properties and methods, each a lambda that forwards to a private member. Everything the members
 * need comes through the HostContext held by reference: the session for ids and language, the back
 * end for texts and login, and the launcher, printer and help pages. Message texts are cached per
 * language, type and id, so the back end is asked once for each text that it answers. ExecWork
 * chooses between running a program and printing by its fourth argument, and it writes a run's
 * result back into the caller's fifth argument.
 */
#include "HostManager.h"

#include "BackEnd.h"
#include "HostContext.h"
#include "ProgramLauncher.h"
#include "help/HelpPages.h"
#include "help/HelpWindow.h"
#include "printing/DocumentPrinter.h"
#include "services/CounterService.h"
#include "services/LookupService.h"
#include "services/ValidatorService.h"
#include "ui/LoginWindow.h"

#include "core/Dialogs.h"
#include "core/Exception.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

using tessaro::Variant;
using tessaro::VariantList;

// The three services are created here with the context's back-end link, whether or not a back end
// exists yet; service() decides on every read whether they are handed out.
HostManager::HostManager(HostContext &context)
    : m_context(context)
    , m_validator(std::make_shared<ValidatorService>(context.backEndLink()))
    , m_lookup(std::make_shared<LookupService>(context.backEndLink()))
    , m_counter(std::make_shared<CounterService>(context.backEndLink()))
{
    // Constant properties: each read returns the same class constant.
    addProperty(QStringLiteral("DependencyVersion"), [] { return Variant(DependencyVersion); });
    addProperty(QStringLiteral("ProductID"), [] { return Variant(ProductId); });
    // Without a back end there are no services to offer; programs then run
    // without them, as they do with a missing service.
    addProperty(QStringLiteral("Com_Validator"), [this] { return service(m_validator); });
    addProperty(QStringLiteral("Com_PickWin"), [this] { return service(m_lookup); });
    addProperty(QStringLiteral("Com_Counter"), [this] { return service(m_counter); });
    // Each method receives the caller's argument list by reference, so a method can change it for
    // the caller, as ExecWork does with its result slot.
    addMethod(QStringLiteral("Connect"), [this](VariantList &) { return connect(); });
    addMethod(QStringLiteral("GetMessage"), [this](VariantList &args) { return getMessage(args); });
    addMethod(QStringLiteral("CallHelp"), [this](VariantList &args) { return callHelp(args); });
    addMethod(QStringLiteral("ExecWork"), [this](VariantList &args) { return execWork(args); });
}

HostManager::~HostManager() = default;

Variant HostManager::service(const tessaro::AutomationRef &object) const
{
    // Checked on every read rather than once, so a back end that is set after construction makes
    // the services visible from then on.
    return m_context.hasBackEnd() ? Variant(object) : Variant();
}

// The stand-alone start: a module created without the host asks to be
// connected; it gets a logged-in session or an error.
Variant HostManager::connect()
{
    // A repeated Connect after a successful login returns at once without opening the login window
    // again.
    if (m_context.session().loggedIn)
        return true;
    // backEnd() connects on first use and raises when there is none; that exception, like the "Not
    // logged in." one below, goes back to the calling module.
    const tessaro::AutomationRef backEnd = m_context.backEnd();
    if (!LoginWindow::login(backEnd, m_context.session()))
        throw tessaro::Exception(QCoreApplication::translate("HostManager", "Not logged in."));
    return true;
}

// type letter, message id -> catalogue text in the session's language
Variant HostManager::getMessage(VariantList &args)
{
    requireArgs(QStringLiteral("GetMessage"), args, 2);
    // The type is trimmed and upper-cased but the id is only trimmed, so "e" and " E" share a
    // cache entry while the id's case still counts.
    const QString type = args.at(0).toString().trimmed().toUpper();
    const QString id = args.at(1).toString().trimmed();
    const QString language = m_context.session().language;
    // Example: language "ENG", type "e", id "1001 " give the key "ENG/E1001".
    const QString key = language + QLatin1Char('/') + type + id;
    // A hit returns without a back-end call, and that includes an empty text that was cached
    // earlier.
    const auto known = m_messages.constFind(key);
    if (known != m_messages.constEnd())
        return *known;
    try {
        VariantList call{type, id, language};
        const QString text = BackEnd::call(m_context.backEnd(), QStringLiteral("GetMessage"), call).toString();
        // Only answered texts are cached; a failed call is not remembered and is tried again on
        // the next request.
        m_messages.insert(key, text);
        return text;
    } catch (const tessaro::Exception &e) {
        // A missing text shows as an empty message; the module goes on.
        qWarning("GetMessage %s %s: %s", qPrintable(type), qPrintable(id), qPrintable(e.message()));
        return QString();
    }
}

// [system code, topic]
Variant HostManager::callHelp(VariantList &args)
{
    requireArgs(QStringLiteral("CallHelp"), args, 1);
    // Two call forms: CallHelp(system, topic) with separate arguments, or CallHelp([system,
    // topic]) with one list. value() gives an empty entry for a missing position, so a missing
    // topic reads as empty.
    const VariantList topic = args.size() >= 2 ? args : args.at(0).toList();
    const QString system = topic.value(0).toString().trimmed();
    const QString page = topic.value(1).toString().trimmed();
    // An empty URL means the help pages have no page for the topic; the window then shows a
    // missing-page notice for system and topic joined.
    const QUrl url = m_context.helpPages().pageOf(system, page);
    if (url.isEmpty())
        m_context.helpWindow()->showMissing(system + page);
    else
        m_context.helpWindow()->showPage(url, QApplication::activeWindow());
    return {};
}

// descriptor [user, company, program, window], parameter, options, mode, result (by reference)
Variant HostManager::execWork(VariantList &args)
{
    // At least four arguments are required; a missing fifth, the result slot, is appended so that
    // runProgram can always write args[4].
    requireArgs(QStringLiteral("ExecWork"), args, 4);
    if (args.size() < 5)
        args << Variant();
    // A mode that cannot be read becomes -1, which matches neither mode and so returns Unexpected.
    const int mode = int(args.at(3).toInt64Or(-1));
    if (mode == RunMode) {
        // Only a run is guarded here: any std::exception from the launcher becomes Unexpected
        // instead of leaving the automation call. Printing catches its own errors in
        // printDocument.
        try {
            return runProgram(args);
        } catch (const std::exception &e) {
            qWarning("ExecWork: %s", e.what());
            return int(ProgramLauncher::Unexpected);
        }
    }
    if (mode == PrintMode)
        return printDocument(args) ? 1 : 0;
    return int(ProgramLauncher::Unexpected);
}

int HostManager::runProgram(VariantList &args)
{
    const Variant &descriptor = args.at(0);
    // The descriptor needs at least user, company and program; only the program code at index 2 is
    // used, and a shorter or non-array descriptor counts as a missing module.
    if (!descriptor.isArray() || descriptor.length() < 3)
        return ProgramLauncher::MissingModule;
    const HostSession &session = m_context.session();
    ProgramRunner::StartParams params;
    params.programCode = descriptor.at(2).toString();
    // The session's user and company, not what the caller claims.
    params.userId = session.userId;
    params.companyId = session.companyId;
    params.databaseName = session.databaseName;
    params.mainWindow = m_context.mainWindowHandle();
    // Only a text parameter becomes a start condition, wrapped as [0, condition]; any other
    // parameter, or blank text, starts without one.
    const QString condition = args.at(1).isText() ? args.at(1).toString().trimmed() : QString();
    if (!condition.isEmpty())
        params.startCondition = Variant::fromList({0, condition});
    // options: [run mode, 1 for a modal start, run parameter]
    const VariantList options = args.at(2).isArray() ? args.at(2).toList() : VariantList{};
    // Missing option entries fall back to run mode 0, a non-modal start and an empty run
    // parameter. Example: options [1, 1] give run mode 1, a modal start and no run parameter.
    params.runMode = int(options.value(0).toInt64Or(0));
    params.modal = options.value(1).toInt64Or(0) == 1;
    params.runParameter = options.value(2);
    Variant result;
    const int code = m_context.launcher().open(params, &result);
    if (code != ProgramLauncher::Started)
        qWarning("ExecWork %s: %d %s", qPrintable(params.programCode), code,
                 qPrintable(m_context.launcher().lastError()));
    // Written back whatever the launcher's code, through the fifth argument that execWork made
    // sure exists.
    args[4] = result;
    return code;
}

bool HostManager::printDocument(VariantList &args)
{
    // requestOf takes the parameter, then the descriptor, then the options.
    const DocumentPrinter::Request request =
            DocumentPrinter::requestOf(m_context.session(), args.at(1), args.at(0), args.at(2));
    const Variant &descriptor = args.at(0);
    // The descriptor's fourth entry is read as a native window id to find the dialog's parent; a
    // descriptor with three or fewer entries gets no parent.
    QWidget *parent = descriptor.isArray() && descriptor.length() > 3
                              ? QWidget::find(WId(descriptor.at(3).toInt64Or(0)))
                              : nullptr;
    try {
        return m_context.printer().print(request, parent);
    } catch (const tessaro::Exception &e) {
        tessaro::Dialogs::message(tessaro::DialogKind::Error, e.message(),
                                  QCoreApplication::translate("HostManager", "Print"));
        return false;
    }
}
