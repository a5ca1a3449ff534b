#pragma once

#include "storage/PostgresDriver.h"

#include <QString>

namespace tessaro::server::test {

// A throwaway PostgreSQL cluster for the tests of this process: made with
// initdb in a temporary folder, listening on a free loopback port, stopped
// and removed when the process ends. Runs the server binaries as the
// "postgres" user when the tests run as root.
class PostgresCluster
{
public:
    // The running cluster, started on first use; nullptr with the reason
    // when the binaries are missing or it could not start.
    static PostgresCluster *instance(QString *whyNot);

    // Settings for a new database copied from the demo template (built
    // once per process from `demoIni`).
    PostgresSettings newDatabase(const QString &demoIni);

    // Stops the server (ending every session) and starts it again.
    bool restart(QString *output);

private:
    PostgresCluster() = default;
    bool start(QString *whyNot);
    void createTemplate(const QString &demoIni);
    PostgresSettings settings(const QString &database) const;
    void execAdmin(const QString &sql);

    QString m_folder;
    int m_port = 0;
    bool m_hasTemplate = false;
    int m_databases = 0;
};

} // namespace tessaro::server::test
