/*
 * Provides an automation back end with canned answers for the members the work center calls, plus
 * a fixture around it. Every member is added through on(), which logs each call before answering,
 * so tests can check both results and traffic. HostFixture registers the object under BackEnd's
 * program id and builds a logged-in HostContext. It also points the config home at a temporary
 * folder and restores the environment and the factory when it ends.
 */
#include "FakeBackEnd.h"

#include "BackEnd.h"
#include "HostPaths.h"
#include "ui/HostTexts.h"

using tessaro::Variant;
using tessaro::VariantList;

namespace {
Variant rows(const QList<VariantList> &list)
{
    return BackEnd::fromRows(list);
}
} // namespace

FakeBackEnd::FakeBackEnd()
{
    on(QStringLiteral("Login"), [](VariantList &args) {
        // Only the third argument, the password, decides the answer. On success the database name
        // is "DB_" followed by the first argument.
        if (args.value(2).toString() == QLatin1String("secret"))
            return Variant::fromList({true, QString(), QStringLiteral("Kim Lee"), QStringLiteral("DB_") + args.at(0).toString()});
        return Variant::fromList({false, QStringLiteral("Wrong password for %1").arg(args.value(1).toString())});
    });
    on(QStringLiteral("SetSession"), [](VariantList &) { return Variant(); });
    on(QStringLiteral("Companies"), [](VariantList &) {
        return rows({{QStringLiteral("OWJnez49"), QStringLiteral("Demo company"), QStringLiteral("OWJnez49")}});
    });
    on(QStringLiteral("Programs"), [](VariantList &) {
        return rows({{QStringLiteral("CNDI02"), QStringLiteral("录入人才库基本信息"), QStringLiteral("CNDI02C")},
                     {QStringLiteral("ZZZI01"), QStringLiteral("Missing module"), QStringLiteral("ZZZI01C")}});
    });
    on(QStringLiteral("GetMessage"), [](VariantList &args) {
        return Variant(QStringLiteral("%1%2 in %3: %s").arg(args.at(0).toString(), args.at(1).toString(), args.at(2).toString()));
    });
    on(QStringLiteral("SetValidatorOptions"), [](VariantList &) { return Variant(); });
    on(QStringLiteral("CheckValue"), [](VariantList &args) {
        // Writes the fifth argument in place as a by-reference result, so the caller must pass at
        // least five arguments.
        args[4] = Variant::fromList({QStringLiteral("checked"), args.at(0).toString()});
        return Variant(true);
    });
    on(QStringLiteral("QueryMaxSeq"), [](VariantList &args) {
        // Likewise fills the seventh argument in place.
        args[6] = QStringLiteral("0007");
        return Variant(true);
    });
    // One row made of the first argument and the second element of the third, e.g. ["SimpleSql",
    // "OWJnez49"] in the counter test.
    on(QStringLiteral("GETCOUNTER"), [](VariantList &args) { return rows({{args.at(0).toString(), args.at(2).at(1)}}); });
    on(QStringLiteral("GetSysInfo"), [](VariantList &) {
        // A two-dimensional array of 2 rows by 1 column; callers check that dimCount() is 2.
        Variant table = Variant::array2(2, 1);
        table.at(0, 0) = QStringLiteral("SYS001");
        table.at(1, 0) = QStringLiteral("1");
        return table;
    });
    on(QStringLiteral("F2GetData"), [](VariantList &) {
        return rows({{QStringLiteral("A01"), QStringLiteral("Accounting")},
                     {QStringLiteral("B02"), QStringLiteral("Buying")},
                     {QStringLiteral("C03"), QStringLiteral("Cleaning")}});
    });
    on(QStringLiteral("Phrases"), [](VariantList &) {
        return rows({{QStringLiteral("Good communicator")}, {QStringLiteral("Call back next week")}});
    });
    on(QStringLiteral("SavePhrases"), [](VariantList &) { return Variant(); });
    on(QStringLiteral("Addresses"), [](VariantList &) {
        return rows({{QStringLiteral("北京市海淀区")}, {QStringLiteral("上海市浦东新区")}});
    });
    on(QStringLiteral("Characters"), [](VariantList &) {
        return rows({{QStringLiteral("㈱"), QStringLiteral("company")}, {QStringLiteral("№"), QStringLiteral("number")}});
    });
}

void FakeBackEnd::on(const QString &member, Method method)
{
    addMethod(member, [this, member, method](VariantList &args) {
        QStringList parts;
        for (const Variant &a : args)
            parts << a.debugString();
        // The log line is written before the method runs, so calls that throw are logged too.
        log << member + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
        return method(args);
    });
}

HostFixture::HostFixture()
    : savedConfigHome(qgetenv("XDG_CONFIG_HOME"))
{
    // What the host remembers goes to the test's own folder.
    qputenv("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("config")).toUtf8());
    HostTexts::setLanguage(QStringLiteral("CHS"));
    std::shared_ptr<FakeBackEnd> services = backEnd;
    // The factory holds its own shared_ptr copy, so every object created by program id is this
    // same instance, and it stays alive while registered.
    tessaro::RegisterOleFactory(BackEnd::progId(), [services] { return tessaro::AutomationRef(services); });
    HostContext::Options options;
    options.moduleDir = QStringLiteral(TESSARO_MODULE_DIR);
    options.helpDir = HostPaths::helpDir();
    options.userDefaultsFile = temp.filePath(QStringLiteral("UserDef.ini"));
    context = std::make_unique<HostContext>(options);
    HostSession &session = context->session();
    session.companyId = QStringLiteral("OWJnez49");
    session.userId = QStringLiteral("KL");
    session.databaseName = QStringLiteral("OWJnez49");
    session.language = QStringLiteral("CHS");
    session.loggedIn = true;
}

HostFixture::~HostFixture()
{
    // The context is destroyed first, while the factory is still registered and the environment
    // still points at the temporary folder.
    context.reset();
    tessaro::UnregisterOleFactory(BackEnd::progId());
    // qgetenv gives a null array when the variable was unset, which tells unset apart from set but
    // empty.
    if (savedConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
}
