/*
 * Builds the window under test against an in-process server and tears it down again. Construction
 * logs in and routes the fake host services to real server calls, installs language files when a
 * UI code page is asked for, registers the server objects, and then creates and initialises the
 * form. The destructor frees the form and reverses the registration and the code page. Message
 * checks read the host manager's log: each `GetMessage` entry is paired, by index, with its
 * recorded arguments. `FormTest` makes one rig per `start` and drops it before the server
 * fixture's own teardown.
 */
#include "FormRig.h"

#include "core/CodePage.h"
#include "data/ClientDataSet.h"
#include "objects/Registration.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

using namespace tessaro;

namespace {

const QString Company = QStringLiteral("OWJnez49");

// Each named member on the fake is answered by invoking that same member on the server object. The
// lambda holds a shared pointer, so the server object lives as long as the handler.
void forward(FakeService &fake, const std::shared_ptr<server::ServicesObject> &services, const QStringList &members)
{
    for (const QString &member : members)
        fake.on(member, [services, member](VariantList &args) { return services->invoke(member, args); });
}

} // namespace

// A failing statement is reported with its SQL. The `ASSERT` ends only this helper, not the
// calling test.
void execSql(server::Storage &storage, const QString &sql)
{
    QSqlQuery q(storage.connection());
    ASSERT_TRUE(q.exec(storage.resolve(sql, Company))) << sql.toStdString();
}

// Returns the lowest head number, or an empty string if the query fails or finds no row.
QString firstCandidate(server::Storage &storage)
{
    QSqlQuery q(storage.connection());
    if (!q.exec(storage.resolve(QStringLiteral("SELECT MIN(TA001) FROM $$CNDTA"), Company)) || !q.next())
        return {};
    return q.value(0).toString();
}

FormRig::FormRig(const std::shared_ptr<server::Storage> &storage, const Start &start)
{
    static const QHash<QString, QString> passwords { { QStringLiteral("KL"), QStringLiteral("kl-test") },
        { QStringLiteral("HR01"), QStringLiteral("hr-test") } };
    CodePage::setSystem(CodePage::GBK);
    services = std::make_shared<server::ServicesObject>(storage);
    // A user missing from the table gets an empty password from `QHash::value`.
    services->call(QStringLiteral("Login"), Company, start.user, passwords.value(start.user));
    services->call(QStringLiteral("SetSession"), Company, start.user, Company);
    forward(*host.validator, services,
        { QStringLiteral("CheckValue"), QStringLiteral("QueryData"), QStringLiteral("QueryMaxSeq"),
            QStringLiteral("ReleaseSeq") });
    forward(*host.counter, services, { QStringLiteral("GETCOUNTER"), QStringLiteral("GetSysInfo") });
    forward(*host.lookup, services, { QStringLiteral("F2GetData") });
    // Captures `this`, so message lookups go through the rig's current server object for as long
    // as the rig lives.
    host.manager->on(QStringLiteral("GetMessage"),
        [this](VariantList &args) { return services->invoke(QStringLiteral("GetMessage"), args); });
    // Only a requested UI code page triggers copying the language files and writing the client
    // config.
    if (!start.uiCodePage.isEmpty()) {
        const QDir from(QStringLiteral(TESSARO_CLIENT_DIR "/MultiLanguage"));
        const QDir to(host.installation->filePath(QStringLiteral("client/MultiLanguage")));
        for (const QString &language : from.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            to.mkpath(language);
            for (const QString &file : QDir(from.filePath(language)).entryList(QDir::Files))
                QFile::copy(
                    from.filePath(language + QLatin1Char('/') + file), to.filePath(language + QLatin1Char('/') + file));
        }
        host.writeClientConfig("[CodePage]\nDBCodePage=936\nUICodePage=" + start.uiCodePage.toLatin1() + "\n");
    }
    host.registerManager();
    // The real server objects in place of the fakes, as the embedded host has them.
    server::registerServerObjects(storage);

    // Without a window factory, the rig makes a `TfrmSingle`.
    form = start.window ? start.window() : new TfrmSingle;
    form->SetModuleFileName(QStringLiteral("/opt/tessaro/CNDI02C.so"));
    Variant startArray = Variant::fromList({ start.user, Company, Company, 0, QString() });
    form->InitWithParams(startArray);
    form->SetAllowedOperations(start.allowed);
    form->SetRunMode(quint8(start.runMode));
    form->SetStartText(start.startText);
    form->SetRunParam(start.runParam);
    form->resize(1000, 680);
    // Clears the dialogs and the message log so that anything shown during start-up does not count
    // in a test.
    dialogs.clear();
    clearShown();
}

FormRig::~FormRig()
{
    if (form)
        form->Free();
    server::unregisterServerObjects();
    CodePage::setSystem(0);
}

void FormRig::show()
{
    form->show();
    QApplication::processEvents();
}

QStringList FormRig::shownIds() const
{
    QStringList ids;
    // `log` and `calls` are parallel. A message id is made from the first two arguments of each
    // `GetMessage` call joined together.
    for (qsizetype i = 0; i < host.manager->log.size(); ++i) {
        if (host.manager->log.at(i).startsWith(QLatin1String("GetMessage(")))
            ids.append(host.manager->calls.at(i).value(0).toString() + host.manager->calls.at(i).value(1).toString());
    }
    return ids;
}

void FormRig::clearShown()
{
    host.manager->clearLog();
}

// Actions are looked up before tool buttons. A name found in neither records a non-fatal failure
// and reads as disabled.
bool FormRig::enabled(const QString &component) const
{
    if (QAction *action = form->Action(component))
        return action->isEnabled();
    if (QToolButton *button = form->Button(component))
        return button->isEnabled();
    ADD_FAILURE() << "no component " << component.toStdString();
    return false;
}

void FormTest::TearDown()
{
    // The form goes first, while the server fixture's storage is still in place.
    rig.reset();
    ServerFixture::TearDown();
}

void FormTest::start(const FormRig::Start &s)
{
    rig = std::make_unique<FormRig>(m_storage, s);
}

void FormTest::start(const QString &user)
{
    FormRig::Start s;
    s.user = user;
    start(s);
}
