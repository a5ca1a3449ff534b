/*
 * Tests the work center manager object that modules call, over FakeBackEnd. It covers the version
 * and service properties and case-insensitive member names. It also covers cached message lookup
 * and validator and counter calls with by-reference results. Further tests check the ExecWork code
 * for each way a program fails to start, help topic resolution inside the help folder, and
 * creation by program id. Some tests build a second HostContext with other options to reach cases
 * the fixture does not set up.
 */
#include "FakeBackEnd.h"

#include "BackEnd.h"
#include "HostManager.h"
#include "ProgramLauncher.h"
#include "help/HelpWindow.h"

#include "core/Exception.h"
#include "support/QtPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

using tessaro::AutomationRef;
using tessaro::Variant;
using tessaro::VariantList;

namespace {

// Builds the five ExecWork arguments: a list of user, company, program and 0; an empty text; a
// list of 0, 0 and empty; the mode; and an empty slot. args is copied out after invoke so a test
// can see what the call left in it.
Variant execWork(HostContext &context, const QString &program, int mode, VariantList *argsOut = nullptr)
{
    VariantList args{Variant::fromList({QStringLiteral("KL"), QStringLiteral("OWJnez49"), program, 0}), QString(),
                     Variant::fromList({0, 0, Variant()}), mode, Variant()};
    const Variant result = context.manager()->invoke(QStringLiteral("ExecWork"), args);
    if (argsOut)
        *argsOut = args;
    return result;
}

TEST(HostManager, OffersTheMembersModulesRelyOn)
{
    HostFixture host;
    const AutomationRef manager = host.context->manager();
    EXPECT_EQ(manager->getProperty(QStringLiteral("DependencyVersion")), Variant(8000));
    EXPECT_EQ(manager->getProperty(QStringLiteral("ProductID")).kind(), Variant::Kind::Integer);
    for (const char *service : {"Com_Validator", "Com_PickWin", "Com_Counter"})
        EXPECT_TRUE(manager->getProperty(QLatin1String(service)).isObject()) << service;
    // Member names are case-insensitive, as modules spell them.
    EXPECT_EQ(manager->getProperty(QStringLiteral("dependencyversion")), Variant(8000));
    // A logged-in host is connected already.
    EXPECT_EQ(manager->call(QStringLiteral("Connect")), Variant(true));
}

TEST(HostManager, WithoutBackEndHandsOutNoServices)
{
    // Without a registered back end, the service properties are empty, GetMessage gives an empty
    // text and Connect throws.
    HostContext context(HostContext::Options{});
    const AutomationRef manager = context.manager();
    EXPECT_TRUE(manager->getProperty(QStringLiteral("Com_Validator")).isEmpty());
    EXPECT_TRUE(manager->getProperty(QStringLiteral("Com_Counter")).isEmpty());
    EXPECT_EQ(manager->call(QStringLiteral("GetMessage"), QStringLiteral("E"), QStringLiteral("000038")),
              Variant(QString()));
    EXPECT_THROW(manager->call(QStringLiteral("Connect")), tessaro::Exception);
}

TEST(HostManager, GetMessageAsksInTheSessionsLanguageOnce)
{
    HostFixture host;
    host.context->session().language = QStringLiteral("CHT");
    const AutomationRef manager = host.context->manager();
    // The kind goes in as "e" and then "E". Both calls return the same upper-case text while the
    // log shows one back-end call, so the kind is normalised before the cached lookup.
    const Variant first = manager->call(QStringLiteral("GetMessage"), QStringLiteral("e"), QStringLiteral("000038"));
    const Variant second = manager->call(QStringLiteral("GetMessage"), QStringLiteral("E"), QStringLiteral("000038"));
    EXPECT_EQ(first, Variant(QStringLiteral("E000038 in CHT: %s")));
    EXPECT_EQ(second, first);
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("GetMessage")).size(), 1);
}

TEST(HostManager, ValidatorForwardsWithByReferenceResults)
{
    HostFixture host;
    const AutomationRef validator = host.context->manager()->getProperty(QStringLiteral("Com_Validator")).toObject();
    // Two rounds with the same options; the log check below expects a single SetValidatorOptions
    // for them, not one per check.
    for (int round = 0; round < 2; ++round) {
        validator->setProperty(QStringLiteral("ProductID"), 3);
        validator->setProperty(QStringLiteral("BaseLimited"), QStringLiteral("N"));
        VariantList args{QStringLiteral("ADMMB"), QStringLiteral("06"), QStringLiteral("OWJnez49"),
                         Variant::fromList({QStringLiteral("CNDI02")}), Variant()};
        EXPECT_EQ(validator->invoke(QStringLiteral("CheckValue"), args), Variant(true));
        // The back end wrote its answer into the fifth argument, and invoke carried it back into
        // args.
        EXPECT_EQ(args.at(4), Variant::fromList({QStringLiteral("checked"), QStringLiteral("ADMMB")}));
    }
    validator->setProperty(QStringLiteral("BaseLimited"), QStringLiteral("Y"));
    VariantList seq{QStringLiteral("CNDTA"), QStringLiteral("TA001"), Variant::fromList({QString()}),
                    QStringLiteral("20260101"), QStringLiteral("CNDI02"), QStringLiteral("OWJnez49"), QString()};
    EXPECT_EQ(validator->invoke(QStringLiteral("QueryMaxSeq"), seq), Variant(true));
    EXPECT_EQ(seq.at(6), Variant(QStringLiteral("0007")));
    // The options reach the back end when they change, not before every check.
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("SetValidatorOptions")),
              QStringList({QStringLiteral("SetValidatorOptions(3, \"N\")"),
                           QStringLiteral("SetValidatorOptions(3, \"Y\")")}));
}

TEST(HostManager, CounterForwardsNamedCallsAndSettings)
{
    HostFixture host;
    const AutomationRef counter = host.context->manager()->getProperty(QStringLiteral("Com_Counter")).toObject();
    VariantList args{QStringLiteral("SimpleSql"),
                     Variant::fromList({QStringLiteral("SELECT MB002 FROM $$ADMMB"), QStringLiteral("MB002")}),
                     Variant::fromList({QStringLiteral("OWJnez49"), QStringLiteral("OWJnez49")})};
    const Variant rows = counter->invoke(QStringLiteral("GETCOUNTER"), args);
    EXPECT_EQ(rows, Variant::fromList({Variant::fromList({QStringLiteral("SimpleSql"), QStringLiteral("OWJnez49")})}));
    const Variant settings = counter->call(QStringLiteral("GetSysInfo"), QStringLiteral("OWJnez49"));
    // The counter keeps the back end's 2×1 array shape.
    ASSERT_EQ(settings.dimCount(), 2);
    EXPECT_EQ(settings.at(0, 0), Variant(QStringLiteral("SYS001")));
}

TEST(HostManager, ServiceErrorsNameTheMember)
{
    HostFixture host;
    host.backEnd->on(QStringLiteral("GetSysInfo"), [](VariantList &) -> Variant {
        throw tessaro::Exception(QStringLiteral("no such company"));
    });
    const AutomationRef counter = host.context->manager()->getProperty(QStringLiteral("Com_Counter")).toObject();
    try {
        counter->call(QStringLiteral("GetSysInfo"), QStringLiteral("X"));
        FAIL() << "no error";
    } catch (const tessaro::Exception &e) {
        // The failing member's name is prefixed to the back end's message.
        EXPECT_EQ(e.message(), QStringLiteral("GetSysInfo: no such company"));
    }
}

TEST(HostManager, ExecWorkReportsWhyAProgramCannotRun)
{
    HostFixture host;
    VariantList args;
    // Listed for the user, but its module file is not there.
    EXPECT_EQ(execWork(*host.context, QStringLiteral("ZZZI01"), 2, &args), Variant(-1));
    // A refused start still leaves the argument list at five entries.
    EXPECT_EQ(args.size(), 5);
    // A code is a file name: nothing outside the module folder.
    EXPECT_EQ(execWork(*host.context, QStringLiteral("../../bin/sh"), 2), Variant(-1));
    EXPECT_EQ(execWork(*host.context, QString(), 2), Variant(-1));
    // The module is there but the user may not run it.
    host.backEnd->on(QStringLiteral("Programs"), [](VariantList &) { return BackEnd::fromRows({}); });
    EXPECT_EQ(execWork(*host.context, QStringLiteral("CNDI02"), 2), Variant(-5));
    host.backEnd->on(QStringLiteral("Programs"), [](VariantList &) -> Variant {
        throw tessaro::Exception(QStringLiteral("rights table missing"));
    });
    EXPECT_EQ(execWork(*host.context, QStringLiteral("CNDI02"), 2), Variant(-4));
    EXPECT_EQ(host.context->launcher().lastError(), QStringLiteral("Programs: rights table missing"));
    // A mode the host does not know.
    EXPECT_EQ(execWork(*host.context, QStringLiteral("CNDI02"), 7), Variant(-7));
    // No refused start leaves a program in the running list.
    EXPECT_TRUE(host.context->launcher().running().isEmpty());
}

TEST(HostManager, ExecWorkTellsABrokenModuleFromAMissingOne)
{
    HostFixture host;
    // XYZI01 is not among the back end's programs, yet the result is -2, not -5. So the unloadable
    // file is reported before rights are checked, and apart from a missing file (-1).
    QFile broken(host.temp.filePath(QStringLiteral("XYZI01C.so")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
    broken.close();
    HostContext::Options options;
    options.moduleDir = host.temp.path();
    HostContext context(options);
    // Copies the fixture's logged-in session, so only the module folder differs.
    context.session() = host.context->session();
    EXPECT_EQ(execWork(context, QStringLiteral("XYZI01"), 2), Variant(-2));
}

TEST(HostManager, ExecWorkWithoutServicesSaysSo)
{
    HostFixture host;
    // Replaces the fixture's factory with one that throws; the fixture's destructor unregisters
    // the id afterwards.
    tessaro::RegisterOleFactory(BackEnd::progId(), []() -> AutomationRef {
        throw tessaro::EOleError(QStringLiteral("server down"));
    });
    HostContext::Options options;
    options.moduleDir = QStringLiteral(TESSARO_MODULE_DIR);
    HostContext context(options);
    // ExecWork reports -3 when the services cannot be created.
    EXPECT_EQ(execWork(context, QStringLiteral("CNDI02"), 2), Variant(-3));
}

TEST(HostManager, CallHelpOpensTheTopicsPage)
{
    HostFixture host;
    const AutomationRef manager = host.context->manager();
    struct Case {
        const char *system;
        const char *topic;
        const char *page;
        const char *anchor;
    };
    const Case cases[] = {
            {"CND", "11020000", "help/CHS/CND/11020000.html", ""},
            {"CND", "11021005", "help/CHS/CND/11020000.html", "t11021005"},  // a field of the program
            {"CND", "19990000", "help/CHS/CND/index.html", ""},              // no page for the program
            {"ZZZ", "11020000", "help/CHS/index.html", ""},                  // no pages for the system
            {"../..", "passwd", "help/CHS/index.html", ""},                  // not a way out of the folder
    };
    // System and topic go in as one list. The second case shows a topic under a program's page
    // becoming the anchor "t" plus the topic.
    for (const Case &c : cases) {
        manager->call(QStringLiteral("CallHelp"),
                      Variant::fromList({QString::fromLatin1(c.system), QString::fromLatin1(c.topic)}));
        const QUrl page = host.context->helpWindow()->page();
        // Only the end of the local path is compared, so the test does not depend on where the
        // help folder is.
        EXPECT_TRUE(page.toLocalFile().endsWith(QLatin1String(c.page))) << c.topic << " " << page.toString().toStdString();
        EXPECT_EQ(page.fragment(), QLatin1String(c.anchor)) << c.topic;
    }
}

} // namespace

namespace {

TEST(HostManager, StandAloneStartCreatesTheManagerByProgramId)
{
    // The factory is unregistered at the end so later tests start without it.
    RegisterHelmWorkCenterManager();
    const AutomationRef manager = tessaro::CreateOleObject(QStringLiteral("HelmWorkCenter.Manager"));
    EXPECT_EQ(manager->getProperty(QStringLiteral("DependencyVersion")), Variant(8000));
    // One manager per process, whoever asks.
    EXPECT_EQ(tessaro::CreateOleObject(QStringLiteral("helmworkcenter.manager")), manager);
    tessaro::UnregisterOleFactory(QStringLiteral("HelmWorkCenter.Manager"));
}

} // namespace
