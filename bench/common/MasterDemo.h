// What the benches over the module's master dataset share: the demo
// databases (made once under build-bench/master-data/ or
// $TESSARO_BENCH_DATA, then reused), a module logged in to one of them, and
// the timing, memory and report helpers.
#pragma once

#include "datamodules/SingleCD.h"
#include "session/Brokers.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <memory>

namespace tessaro {
namespace server {
class Storage;
class ServerDataModule;
}

namespace bench {

// The folder of the demo database with this many candidates, made on first use.
QString dataFolder(int candidates);

double msSince(const QElapsedTimer &t);
double median(QList<double> v);

// Resident memory of the process in KiB.
qint64 residentKiB();

// The line scripts/bench collects: "ratio <name>: <x> (target <y>)".
void ratioLine(const char *name, double measured, double target);

// The master's data module logged in as KL to an embedded demo database,
// with the counter service answering the local currency's digits.
struct MasterModule {
    std::shared_ptr<server::Storage> storage;
    std::shared_ptr<server::ServerDataModule> server;
    TBrokers brokers { nullptr };
    TdmSingle dm { nullptr };

    explicit MasterModule(const QString &folder);
};

} // namespace bench
} // namespace tessaro
