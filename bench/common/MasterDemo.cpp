#include "MasterDemo.h"

#include "objects/Registration.h"
#include "objects/ServerDataModule.h"
#include "seed/DatabaseSetup.h"
#include "storage/Storage.h"

#include "core/Automation.h"
#include "data/ClientDataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tessaro::bench {

namespace {

// The local currency's digits, as the counter service would answer them.
class CurrencyCounter : public AutomationObject
{
public:
    // Ignores the member and its arguments and returns the same nested list on every call.
    Variant invoke(const QString &, VariantList &) override
    {
        return Variant::fromList({ Variant::fromList({ QStringLiteral("RMB"), 4, 2, 4, 2 }) });
    }
    Variant getProperty(const QString &) override { return {}; }
    void setProperty(const QString &, const Variant &) override { }
};

class Manager : public AutomationObject
{
public:
    Variant invoke(const QString &member, VariantList &) override
    {
        // Only Com_Counter, matched case-insensitively, yields a counter, and a new one on each
        // call; any other member gives an empty Variant.
        if (member.compare(QLatin1String("Com_Counter"), Qt::CaseInsensitive) == 0)
            return Variant(AutomationRef(std::make_shared<CurrencyCounter>()));
        return {};
    }
    Variant getProperty(const QString &name) override
    {
        // Property reads go through invoke, so reading Com_Counter as a property also yields a
        // counter.
        VariantList none;
        return invoke(name, none);
    }
    void setProperty(const QString &, const Variant &) override { }
};

} // namespace

QString dataFolder(int candidates)
{
    // The environment variable overrides the default base, which is master-data beside the
    // executable's directory.
    QString base = qEnvironmentVariable("TESSARO_BENCH_DATA");
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath() + QStringLiteral("/../master-data");
    const QString folder = QDir(base).filePath(QString::number(candidates));
    // An existing database file is taken as a finished folder and reused without rebuilding, so
    // each candidate count is seeded once per base.
    if (QFile::exists(QDir(folder).filePath(QStringLiteral("OWJnez49.sqlite"))))
        return folder;
    QDir().mkpath(folder);
    std::printf("making %d candidates in %s ...\n", candidates, qPrintable(folder));
    std::fflush(stdout);
    auto storage = server::openSqliteStorage(folder);
    server::DatabaseSetup::Options options;
    options.dataFolder = QStringLiteral(TESSARO_SOURCE_DATA_DIR);
    options.candidateCount = candidates;
    server::DatabaseSetup(*storage, options).run();
    return folder;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Sorts its own copy and takes the element at size/2, so an even count gives the upper middle:
// {1,2,3,4} gives 3. An empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

qint64 residentKiB()
{
    // Returns 0 when statm cannot be read.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    // The second field of statm is resident pages; each is multiplied by the page size in KiB, so
    // 4096-byte pages count 4 KiB each.
    return parts.size() > 1 ? parts.at(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void ratioLine(const char *name, double measured, double target)
{
    std::printf("ratio %s: %.2f (target %g)\n", name, measured, target);
}

MasterModule::MasterModule(const QString &folder)
    : storage(server::openSqliteStorage(folder))
    , server(std::make_shared<server::ServerDataModule>(storage))
{
    // Connects first, because the server settings text handed to the brokers below is read from
    // this same server.
    server->call(QStringLiteral("Connect"), Variant::fromList({ "CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y" }));
    brokers.SetUserId(QStringLiteral("KL"));
    brokers.SetCompanyId(QStringLiteral("OWJnez49"));
    brokers.SetDatabaseName(QStringLiteral("OWJnez49"));
    brokers.SetProgramCode(QStringLiteral("CNDI02"));
    brokers.SetServiceSwitches(TBrokers::ssCounter);
    // The host manager is set before AttachServices runs.
    brokers.SetHostManager(Variant(AutomationRef(std::make_shared<Manager>())));
    brokers.AttachServices();
    brokers.SetSystemSetting(QStringLiteral("SYS003"), QStringLiteral("RMB"));
    brokers.SetServerSettingsText(server->call(QStringLiteral("SvrData")).toString());
    dm.SetBrokers(&brokers);
    dm.SetDateOrder(1);
    dm.SetDateSeparator(QStringLiteral("/"));
    // The provider name is set before the dataset is attached to the server.
    dm.cdsMain()->setProviderName(QStringLiteral("pvdMain"));
    dm.AttachAppServer(server);
}

} // namespace tessaro::bench
