#pragma once

#include "data/Packet.h"
#include "objects/ServerDataModule.h"
#include "storage/Storage.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tessaro::server::test {

enum class Backend { Sqlite, Postgres };
std::string backendName(const ::testing::TestParamInfo<Backend> &info);
void PrintTo(Backend backend, std::ostream *os);

// A fresh copy of small system and company databases for every test, built
// once per run from the repository's schema and seed: SQLite files, or with
// DriverFixture a database of a throwaway PostgreSQL cluster.
class ServerFixture : public ::testing::Test
{
protected:
    virtual Backend backend() const { return Backend::Sqlite; }

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A server object with a session of `user` on the demo company.
    std::shared_ptr<ServerDataModule> connect(const QString &user = QStringLiteral("KL"));

    // AS_DataRequest + AS_GetRecords through the late-bound members.
    static DataPacket open(AutomationObject &server, const QString &provider, const QString &condition = {},
                           const QString &order = {}, int count = -1);
    static DataPacket more(AutomationObject &server, const QString &provider, int count);
    static ApplyResult apply(AutomationObject &server, const QString &provider, const Delta &delta,
                             int maxErrors = 0);

    // One value of a packet row by field name.
    static Variant value(const DataPacket &packet, int row, const QString &field);
    // A delta row that changes `changes` of packet row `row`.
    static DeltaRow modifyRow(const DataPacket &packet, int row, const QList<QPair<QString, Variant>> &changes);
    static Delta deltaOf(const DataPacket &packet, const QList<DeltaRow> &rows);
    // A row of `fields` with the values named, the others empty.
    static Row rowOf(const FieldDefs &fields, const QList<QPair<QString, Variant>> &values);
    // A new candidate with `interviews` interview rows, keyed by the
    // placeholder the client uses before the server numbers it.
    static DeltaRow newCandidate(const DataPacket &shape, const QString &number, int interviews,
                                 const QString &creator = QStringLiteral("KL"));

    // Runs `session(i)` for i = 0 .. count-1, each on a thread of its own, all
    // at once; answers what each raised (empty when nothing).
    static QStringList runTogether(int count, const std::function<void(int)> &session);

    // A user with a password, the given rights text (empty: no rights row)
    // and the companies (comma list) the user works in.
    void addUser(const QString &user, const QString &password, const QString &power,
                 const QString &companies = QStringLiteral("OWJnez49"));

    // First column of the first row of a plain query on the company database.
    QVariant scalar(const QString &sql);

    QString folder() const { return m_dir->path(); }

    std::shared_ptr<Storage> m_storage;
    QList<std::shared_ptr<ServerDataModule>> m_servers;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    static QTemporaryDir *s_template;
};

// The same tests against every storage driver: TEST_P on a fixture derived
// from this, instantiated with INSTANTIATE_DRIVER_TESTS(fixture).
class DriverFixture : public ServerFixture, public ::testing::WithParamInterface<Backend>
{
protected:
    Backend backend() const override { return GetParam(); }
};

#define INSTANTIATE_DRIVER_TESTS(fixture)                                                                              \
    INSTANTIATE_TEST_SUITE_P(Drivers, fixture, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName)

} // namespace tessaro::server::test
