/*
 * Builds a test rig whose framework form runs its session against a real server services object.
 * It logs in, sets the session, and forwards the fake host's validator, counter and lookup calls
 * by member name to that object. It then creates the form, configures its brokers, and builds a
 * single or master-detail data module, optionally attached to a server data module. The destructor
 * frees the form and resets the system code page. The fixtures build the rig after their base
 * setup and drop it before base teardown.
 */
#include "ModuleRig.h"

#include "core/CodePage.h"
#include "data/ClientDataSet.h"
#include "datamodules/DoubleCD.h"
#include "session/Brokers.h"

using namespace tessaro;

namespace {

// One value serves as the login company, the session company, the brokers' company id and the
// database name.
const QString Company = QStringLiteral("OWJnez49");

// Registers one handler per member name; each handler passes the call's arguments unchanged to
// services->invoke and returns its result. The lambda holds its own copy of the shared_ptr, so the
// services object stays alive while the handlers exist.
void forward(FakeService &fake, const std::shared_ptr<server::ServicesObject> &services, const QStringList &members)
{
    for (const QString &member : members) {
        fake.on(member, [services, member](VariantList &args) { return services->invoke(member, args); });
    }
}

} // namespace

ModuleRig::ModuleRig(const std::shared_ptr<server::Storage> &storage,
    const std::shared_ptr<server::ServerDataModule> &server, const QString &user, bool masterDetail)
{
    // A user missing from this table logs in with an empty password, because QHash::value returns
    // a default QString.
    static const QHash<QString, QString> passwords { { QStringLiteral("KL"), QStringLiteral("kl-test") },
        { QStringLiteral("HR01"), QStringLiteral("hr-test") } };
    // Set before any server call or form is made; the destructor sets it back to 0.
    CodePage::setSystem(CodePage::GBK);
    services = std::make_shared<server::ServicesObject>(storage);
    services->call(QStringLiteral("Login"), Company, user, passwords.value(user));
    services->call(QStringLiteral("SetSession"), Company, user, Company);
    // Registered before the form and brokers are built, so any of these calls made while the
    // brokers load system info reach the services object.
    forward(*host.validator, services,
        { QStringLiteral("CheckValue"), QStringLiteral("QueryData"), QStringLiteral("QueryMaxSeq"),
            QStringLiteral("ReleaseSeq") });
    forward(*host.counter, services, { QStringLiteral("GETCOUNTER"), QStringLiteral("GetSysInfo") });
    forward(*host.lookup, services, { QStringLiteral("F2GetData") });

    form = makeTestForm(host);
    brokers = form->Brokers();
    brokers->SetUserId(user);
    brokers->SetCompanyId(Company);
    brokers->SetDatabaseName(Company);
    brokers->SetProgramCode(QStringLiteral("CNDI02"));
    brokers->AttachServices();
    brokers->LoadSystemInfo();

    // Both module kinds are held through the TdmSingle pointer; masterDetail picks TdmDouble.
    dm = masterDetail ? new TdmDouble(form) : new TdmSingle(form);
    dm->SetBrokers(brokers);
    dm->SetDateOrder(1);
    dm->SetDateSeparator(QStringLiteral("/"));
    dm->cdsMain()->setProviderName(QStringLiteral("pvdMain"));
    // Without a server, the module gets no app server and the user group is left unset.
    if (server) {
        dm->AttachAppServer(server);
        // The settings text comes from the server's "SvrData" call, and USER_GROUP is then read
        // back out of those settings.
        brokers->SetServerSettingsText(server->call(QStringLiteral("SvrData")).toString());
        brokers->SetUserGroup(brokers->GetServerSetting(QStringLiteral("USER_GROUP")));
    }
    // Drops dialogs and manager log entries produced during setup, so a test sees only its own.
    dialogs.clear();
    host.manager->clearLog();
}

ModuleRig::~ModuleRig()
{
    form->Free();
    CodePage::setSystem(0);
}

QStringList ModuleRig::shownIds() const
{
    QStringList ids;
    // log and calls are read at the same index i. For each "GetMessage(" entry, the call's second
    // argument is the id; a call with fewer arguments gives an empty string.
    for (qsizetype i = 0; i < host.manager->log.size(); ++i) {
        if (host.manager->log.at(i).startsWith(QLatin1String("GetMessage(")))
            ids.append(host.manager->calls.at(i).value(1).toString());
    }
    return ids;
}

void DataModuleTest::SetUp()
{
    ServerFixture::SetUp();
    // A skipped test gets no rig; TearDown's reset of a null rig does nothing.
    if (IsSkipped())
        return;
    rig = std::make_unique<ModuleRig>(m_storage, connect());
}

void DataModuleTest::TearDown()
{
    // The rig goes first, so the form is freed while the fixture's storage and server still exist.
    rig.reset();
    ServerFixture::TearDown();
}

void DataModuleDriverTest::SetUp()
{
    DriverFixture::SetUp();
    if (IsSkipped())
        return;
    rig = std::make_unique<ModuleRig>(m_storage, connect());
}

void DataModuleDriverTest::TearDown()
{
    rig.reset();
    DriverFixture::TearDown();
}
