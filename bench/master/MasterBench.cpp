// The master dataset opened by a condition through TdmSingle against
// embedded demo databases of 1,000, 100,000 and 1,000,000 candidates:
// the first packet at each size, a late packet against an early one, the
// matching row count, and the display cost of date and money cells against
// plain text cells. Databases are made once under build-bench/master-data/
// (or $TESSARO_BENCH_DATA) and reused.
#include "datamodules/SingleCD.h"
#include "objects/Registration.h"
#include "objects/ServerDataModule.h"
#include "seed/DatabaseSetup.h"
#include "session/Brokers.h"
#include "storage/Storage.h"

#include "core/Automation.h"
#include "data/ClientDataSet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace tessaro;

namespace {

// The local currency's digits, as the counter service would answer them.
class CurrencyCounter : public AutomationObject
{
public:
    Variant invoke(const QString &, VariantList &) override
    {
        return Variant::fromList({Variant::fromList({QStringLiteral("RMB"), 4, 2, 4, 2})});
    }
    Variant getProperty(const QString &) override { return {}; }
    void setProperty(const QString &, const Variant &) override {}
};

class Manager : public AutomationObject
{
public:
    Variant invoke(const QString &member, VariantList &) override
    {
        if (member.compare(QLatin1String("Com_Counter"), Qt::CaseInsensitive) == 0)
            return Variant(AutomationRef(std::make_shared<CurrencyCounter>()));
        return {};
    }
    Variant getProperty(const QString &name) override
    {
        VariantList none;
        return invoke(name, none);
    }
    void setProperty(const QString &, const Variant &) override {}
};

QString dataFolder(int candidates)
{
    QString base = qEnvironmentVariable("TESSARO_BENCH_DATA");
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath() + QStringLiteral("/../master-data");
    const QString folder = QDir(base).filePath(QString::number(candidates));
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

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

struct Module {
    std::shared_ptr<server::Storage> storage;
    std::shared_ptr<server::ServerDataModule> server;
    TBrokers brokers{nullptr};
    TdmSingle dm{nullptr};

    explicit Module(const QString &folder)
        : storage(server::openSqliteStorage(folder))
        , server(std::make_shared<server::ServerDataModule>(storage))
    {
        server->call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y"}));
        brokers.SetUserId(QStringLiteral("KL"));
        brokers.SetCompanyId(QStringLiteral("OWJnez49"));
        brokers.SetDatabaseName(QStringLiteral("OWJnez49"));
        brokers.SetProgramCode(QStringLiteral("CNDI02"));
        brokers.SetServiceSwitches(TBrokers::ssCounter);
        brokers.SetHostManager(Variant(AutomationRef(std::make_shared<Manager>())));
        brokers.AttachServices();
        brokers.SetSystemSetting(QStringLiteral("SYS003"), QStringLiteral("RMB"));
        brokers.SetServerSettingsText(server->call(QStringLiteral("SvrData")).toString());
        dm.SetBrokers(&brokers);
        dm.SetDateOrder(1);
        dm.SetDateSeparator(QStringLiteral("/"));
        dm.cdsMain()->setProviderName(QStringLiteral("pvdMain"));
        dm.AttachAppServer(server);
    }
};

void ratioLine(const char *name, double measured, double target)
{
    std::printf("ratio %s: %.2f (target %.1f)\n", name, measured, target);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const int sizes[] = {1000, 100000, 1000000};
    QList<double> firstPacket;
    double early = 0, late = 0;
    for (int n : sizes) {
        Module m(dataFolder(n));
        m.dm.OpenMaster();
        QElapsedTimer t;
        // The first packet is there when the after-open step starts; that step then asks for the count.
        double first = 0;
        const DataSetNotify afterOpen = m.dm.cdsMain()->handler(DataSetEvent::AfterOpen);
        m.dm.cdsMain()->setHandler(DataSetEvent::AfterOpen, [&](ClientDataSet &d) {
            first = msSince(t);
            afterOpen(d);
        });
        t.start();
        m.dm.OpenByCondition(m.dm.cdsMain(), QStringLiteral("CNDTA.TA001 <> ''"), QStringLiteral("TA001"));
        const double whole = msSince(t);
        m.dm.cdsMain()->setHandler(DataSetEvent::AfterOpen, afterOpen);
        firstPacket << first;
        std::printf("candidates %7d: first packet %8.2f ms (%d rows), with TotalCount %8.2f ms, TotalCount %lld\n", n,
                    first, m.dm.cdsMain()->recordCount(), whole, qlonglong(m.dm.TotalCount()));
        std::fflush(stdout);

        if (n == 1000000) {
            QList<double> earlyTimes, lateTimes;
            for (int packet = 2; packet <= 1010; ++packet) {
                t.restart();
                m.dm.cdsMain()->getNextPacket();
                const double ms = msSince(t);
                if (packet <= 12)
                    earlyTimes << ms;
                if (packet >= 1000)
                    lateTimes << ms;
            }
            early = median(earlyTimes);
            late = median(lateTimes);
            std::printf("packets of %d rows: early %.3f ms, packet 1000 %.3f ms\n", m.dm.cdsMain()->packetRecords(),
                        early, late);
        }

        if (n == 100000) {
            // 100,000 cells of each kind over 50,000 fetched rows.
            ClientDataSet *main = m.dm.cdsMain();
            m.dm.RegisterCurrencyFields(nullptr, TdmBase::cdtMoney, QStringLiteral("cdsMain:TA012,TA046"));
            m.dm.ApplyLocalCurrency();
            m.dm.BindFieldKind(main->fieldByName(QStringLiteral("TA002")), TdmVoredir::fkDate);
            m.dm.InstallTextConversion();
            while (main->recordCount() < 50000 && main->getNextPacket() > 0) {
            }
            auto cells = [main](const char *a, const char *b) {
                Field &fa = main->fieldByName(QLatin1String(a));
                Field &fb = main->fieldByName(QLatin1String(b));
                qsizetype chars = 0;
                QElapsedTimer timer;
                timer.start();
                for (int row = 0; row < 50000; ++row) {
                    ClientDataSet::RowPeek peek(*main, row);
                    chars += fa.displayText().size() + fb.displayText().size();
                }
                const double ms = msSince(timer);
                return chars > 0 ? ms : ms;
            };
            double plain = 1e300, typed = 1e300;
            for (int round = 0; round < 3; ++round) {
                plain = std::min(plain, cells("TA001", "TA003"));
                typed = std::min(typed, cells("TA002", "TA012"));
            }
            std::printf("100000 cells: plain text %.2f ms, date and money %.2f ms\n", plain, typed);
            std::fflush(stdout);
            ratioLine("master_display_cells", typed / plain, 2.0);
        }
    }
    ratioLine("master_late_packet", late / early, 2.0);
    ratioLine("master_first_packet", firstPacket.at(2) / firstPacket.at(0), 2.0);
    return 0;
}
