/*
 * Sets up the database and the in-process ServerDataModule objects each server test talks to. For
 * SQLite a template database is built once per test program and its files are copied into a fresh
 * folder for every test; for PostgreSQL each test gets a new database from the shared cluster. The
 * helpers wrap the server calls: open and more read packets, and apply sends a Delta. Deltas are
 * built from a packet's field list, so a test reads a packet before it builds changes against it.
 * runTogether runs sessions on threads and gathers their exceptions, while scalar and addUser work
 * directly on the storage connection.
 */
#include "ServerFixture.h"
#include "PostgresCluster.h"
#include "objects/Registration.h"
#include "objects/ServerSession.h"
#include "seed/DatabaseSetup.h"
#include "seed/Passwords.h"
#include "services/LoginThrottle.h"
#include "storage/StorageError.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QSqlQuery>

namespace tessaro::server::test {

QTemporaryDir *ServerFixture::s_template = nullptr;

void ServerFixture::SetUpTestSuite()
{
    // The template is shared by every suite using the fixture, so it is built only by the first
    // suite that sets up.
    if (s_template)
        return;
    // A function-local static outlives every test, so later suites still copy from it.
    static QTemporaryDir folder; // removed when the test program ends
    s_template = &folder;
    auto storage = openSqliteStorage(s_template->path());
    DatabaseSetup::Options options;
    options.dataFolder = defaultDataFolder();
    options.demoSettings = QStringLiteral(TESSARO_TEST_DEMO_INI);
    DatabaseSetup(*storage, options).run();
}

void ServerFixture::TearDownTestSuite() {}

std::string backendName(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::Postgres ? "postgres" : "sqlite";
}

void PrintTo(Backend backend, std::ostream *os)
{
    *os << (backend == Backend::Postgres ? "postgres" : "sqlite");
}

void ServerFixture::SetUp()
{
    // Failed logins of one test must not slow down the next.
    LoginThrottle::shared().clear();
    // The PostgreSQL path returns before m_dir is made; that folder exists only for SQLite.
    if (backend() == Backend::Postgres) {
        QString whyNot;
        PostgresCluster *cluster = PostgresCluster::instance(&whyNot);
        if (!cluster)
            GTEST_SKIP() << "PostgreSQL variant skipped: " << whyNot.toStdString();
        m_storage = std::make_shared<Storage>(
                std::make_unique<PostgresDriver>(cluster->newDatabase(QStringLiteral(TESSARO_TEST_DEMO_INI))));
        return;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    // Each test works on its own copy of every .sqlite file, so its writes never reach the
    // template or other tests.
    const QStringList files = QDir(s_template->path()).entryList({QStringLiteral("*.sqlite")}, QDir::Files);
    for (const QString &file : files)
        ASSERT_TRUE(QFile::copy(s_template->filePath(file), m_dir->filePath(file)));
    m_storage = openSqliteStorage(m_dir->path());
}

void ServerFixture::TearDown()
{
    // The server objects are dropped before the storage they were built over.
    m_servers.clear();
    m_storage.reset();
}

std::shared_ptr<ServerDataModule> ServerFixture::connect(const QString &user)
{
    // Each call makes a new module; keeping it in m_servers holds it until TearDown.
    auto server = std::make_shared<ServerDataModule>(m_storage);
    const Variant values = Variant::fromList({"CNDI02", user, "OWJnez49", "OWJnez49", "1", "Y"});
    // Connect answers 0 on success; EXPECT lets the test go on and report any later failures as
    // well.
    EXPECT_EQ(server->call(QStringLiteral("Connect"), values).toInt(), 0);
    m_servers.append(server);
    return server;
}

DataPacket ServerFixture::open(AutomationObject &server, const QString &provider, const QString &condition,
                               const QString &order, int count)
{
    // AS_DataRequest sets the condition and order, and AS_GetRecords then fetches up to count
    // rows; open passes true as the last argument where more passes false.
    server.call(QStringLiteral("AS_DataRequest"), provider, Variant::fromList({condition, order}));
    return Packets::decodePacket(server.call(QStringLiteral("AS_GetRecords"), provider, count, true));
}

DataPacket ServerFixture::more(AutomationObject &server, const QString &provider, int count)
{
    return Packets::decodePacket(server.call(QStringLiteral("AS_GetRecords"), provider, count, false));
}

ApplyResult ServerFixture::apply(AutomationObject &server, const QString &provider, const Delta &delta,
                                 int maxErrors)
{
    return Packets::decodeApplyResult(
            server.call(QStringLiteral("AS_ApplyUpdates"), provider, Packets::encode(delta), maxErrors));
}

Variant ServerFixture::value(const DataPacket &packet, int row, const QString &field)
{
    const int i = Packets::indexOf(packet.fields, field);
    EXPECT_GE(i, 0) << field.toStdString();
    // An unknown field fails the expectation and yields an empty Variant instead of indexing the
    // row with -1.
    return i < 0 ? Variant() : packet.rows.at(row).at(i);
}

DeltaRow ServerFixture::modifyRow(const DataPacket &packet, int row, const QList<QPair<QString, Variant>> &changes)
{
    DeltaRow d;
    d.kind = DeltaKind::Modify;
    // The old values are the row as read, but nested DataSet fields are emptied; new values are
    // empty except the fields named in changes.
    d.oldValues = packet.rows.at(row);
    d.newValues = Row(packet.fields.size());
    for (int i = 0; i < packet.fields.size(); ++i) {
        if (packet.fields.at(i).type == FieldType::DataSet)
            d.oldValues[i] = Variant();
    }
    for (const auto &change : changes)
        d.newValues[Packets::indexOf(packet.fields, change.first)] = change.second;
    return d;
}

Delta ServerFixture::deltaOf(const DataPacket &packet, const QList<DeltaRow> &rows)
{
    Delta delta;
    delta.fields = packet.fields;
    delta.rows = rows;
    return delta;
}

Row ServerFixture::rowOf(const FieldDefs &fields, const QList<QPair<QString, Variant>> &values)
{
    Row row(fields.size());
    for (const auto &v : values)
        row[Packets::indexOf(fields, v.first)] = v.second;
    return row;
}

DeltaRow ServerFixture::newCandidate(const DataPacket &shape, const QString &number, int interviews,
                                     const QString &creator)
{
    DeltaRow row;
    row.kind = DeltaKind::Insert;
    row.newValues = rowOf(shape.fields, {{QStringLiteral("TA001"), number},
                                         {QStringLiteral("TA002"), "20261205"},
                                         {QStringLiteral("TA003"), QStringLiteral("新同学")},
                                         {QStringLiteral("TA032"), "CND"},
                                         {QStringLiteral("CREATOR"), creator},
                                         {QStringLiteral("FLAG"), 1}});
    const FieldDefs &children = shape.fields.at(Packets::indexOf(shape.fields, QStringLiteral("qryBody"))).children;
    NestedDelta nested{QStringLiteral("qryBody"), {}};
    for (int i = 1; i <= interviews; ++i) {
        DeltaRow body;
        body.kind = DeltaKind::Insert;
        body.newValues = rowOf(children, {{QStringLiteral("TH001"), number},
                                          {QStringLiteral("TH002"), QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'))},
                                          {QStringLiteral("TH008"), "1"},
                                          {QStringLiteral("FLAG"), 1}});
        nested.rows.append(body);
    }
    if (interviews > 0)
        row.nested.append(nested);
    return row;
}

QStringList ServerFixture::runTogether(int count, const std::function<void(int)> &session)
{
    // One empty string per session; only the sessions that throw an Exception fill their slot.
    QStringList failures(count);
    QList<QThread *> threads;
    for (int t = 0; t < count; ++t) {
        // The lambda captures failures and session by reference, which holds because every thread
        // is waited for before returning.
        threads.append(QThread::create([&failures, &session, t] {
            try {
                session(t);
            } catch (const Exception &e) {
                failures[t] = e.message();
            }
        }));
        threads.constLast()->start();
    }
    // All threads are started before the first wait, so the sessions run at the same time.
    for (QThread *thread : std::as_const(threads)) {
        thread->wait();
        delete thread;
    }
    return failures;
}

QVariant ServerFixture::scalar(const QString &sql)
{
    QSqlQuery q(m_storage->connection());
    // Table names are resolved for the test company; a failed query, or one returning no row,
    // throws StorageError.
    if (!q.exec(m_storage->resolve(sql, QStringLiteral("OWJnez49"))) || !q.next())
        throw StorageError(sql, q.lastError());
    return q.value(0);
}

void ServerFixture::addUser(const QString &user, const QString &password, const QString &power,
                            const QString &companies)
{
    QSqlDatabase db = m_storage->connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO ORVMA (MA001, MA002, MA003, MA004, MA005, MA006) VALUES (?, ?, 'HR', 'zh_CN', 'Y', ?)"));
    q.addBindValue(user);
    q.addBindValue(user);
    q.addBindValue(companies);
    ASSERT_TRUE(q.exec());
    // The password is stored through Passwords::set; with an empty power no ADMMH row is written.
    Passwords::set(db, user, password);
    if (power.isEmpty())
        return;
    q.prepare(QStringLiteral("INSERT INTO ADMMH (MH001, MH002, MH003, MH004) VALUES (?, '*', ?, '''HR''')"));
    q.addBindValue(user);
    q.addBindValue(power);
    ASSERT_TRUE(q.exec());
}

} // namespace tessaro::server::test
