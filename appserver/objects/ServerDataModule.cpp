/*
 * Builds the remote data module and registers its named members, each a lambda that checks the
 * session (connected, or query right) before it touches storage. The constructor hangs four
 * providers on one shared ServerSession. Every call then passes through invoke, which rereads the
 * user's rights first. The batch import keeps state between calls in m_import and m_columns.
 * ImportBegin opens a connection of its own and a CandidateImport, ImportRows feeds it rows paired
 * with the column names stored at begin, and ImportEnd finishes and drops it. A single-shot timer
 * undoes an import whose next call comes too late.
 */
#include "objects/ServerDataModule.h"
#include "objects/SavedConditions.h"
#include "objects/ServerSession.h"
#include "providers/ColorProvider.h"
#include "providers/ConditionProvider.h"
#include "providers/SqlCursor.h"
#include "providers/TableAccess.h"
#include "providers/TableProvider.h"
#include "services/CandidateImport.h"
#include "services/Refusals.h"
#include "storage/SqlNames.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTimer>

namespace tessaro::server {

// An import held open between calls: its own connection (the pooled ones
// go back after each request) and, when storing, its transaction.
// An import left open holds the writer (on SQLite every other save waits
// for it), so one whose next batch does not come in time is undone.
struct ServerDataModule::OpenImport {
    // Name of the connection from Storage::openOwnConnection; the destructor hands it back once
    // the import is gone.
    QString connection;
    std::unique_ptr<CandidateImport> import;
    QTimer idle;
    ~OpenImport()
    {
        import.reset();
        Storage::releaseConnection(connection);
    }
    // Restarts the idle timer. Once the timer has fired and reset import, this does nothing, so an
    // undone import is never timed again.
    void touch()
    {
        if (import)
            idle.start();
    }
    CandidateImport &current() const
    {
        // A null import here only comes from the idle timer's timeout. The message gives the
        // interval in whole seconds, e.g. 30000 ms reads as 30.
        if (!import)
            throw Exception(
                QStringLiteral("The import waited more than %1 s for its next rows and was undone; nothing was stored")
                    .arg(idle.interval() / 1000));
        return *import;
    }
};

// The session needs the storage and the providers need the session; the initialisers follow the
// members' declaration order in the header, which keeps that order.
ServerDataModule::ServerDataModule(std::shared_ptr<Storage> storage)
    : m_storage(std::move(storage))
    , m_session(std::make_shared<ServerSession>(*m_storage))
    , m_main(std::make_shared<TableProvider>(m_session, QStringLiteral("qryBody")))
    , m_conditions(std::make_shared<ConditionProvider>(m_session))
{
    addProvider(QStringLiteral("pvdMain"), m_main);
    // Only the main provider counts in the background; GetRecCount, PeekRecCount and DropRecCount
    // all go to it.
    m_main->setBackgroundCount(std::make_unique<BackgroundCount>(*m_storage));
    // An empty query name: this provider reads master rows with no nested dataset.
    addProvider(QStringLiteral("pvdMainExport"), std::make_shared<TableProvider>(m_session, QString()));
    addProvider(QStringLiteral("pvdConSave"), m_conditions);
    addProvider(QStringLiteral("pvdColor"), std::make_shared<ColorProvider>(m_session, QStringLiteral("qryBodyColor")));
    addSessionMembers();
    addDatasetMembers();
    addConditionMembers();
    addImportMembers();
}

ServerDataModule::~ServerDataModule()
{
    // The session ends: its count stops now, while the storage is still there.
    m_main->setBackgroundCount(nullptr);
}

// Every member, Connect included, first rereads the rights and then dispatches by name through the
// base class. The reread is a no-op until a Connect has succeeded.
Variant ServerDataModule::invoke(const QString &member, VariantList &args)
{
    return Refusals::withoutDriverText(*m_storage, m_session->language(), member, [&] {
        m_session->reloadRights();
        return RemoteDataModule::invoke(member, args);
    });
}

void ServerDataModule::addSessionMembers()
{
    addMethod(QStringLiteral("Connect"), [this](VariantList &args) {
        requireArgs(QStringLiteral("Connect"), args, 1);
        // Answers only the numeric code (0 when accepted); connectMember drops the error text.
        return Variant(m_session->connectMember(args));
    });
    addMethod(QStringLiteral("SvrData"), [this](VariantList &) {
        m_session->requireConnected();
        return Variant(m_session->settingsText());
    });
    addMethod(QStringLiteral("WhatIs"), [this](VariantList &args) {
        requireArgs(QStringLiteral("WhatIs"), args, 1);
        // Trimmed and upper-cased, so " seqno" matches SEQNO.
        const QString what = args[0].toString().trimmed().toUpper();
        // SQLTYPE and TODAY answer even before Connect; SEQNO needs a session, and any other word
        // gives an empty Variant.
        if (what == QLatin1String("SQLTYPE"))
            return Variant(m_storage->driver().sqlDialect());
        if (what == QLatin1String("TODAY"))
            return Variant(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz")));
        m_session->requireConnected();
        if (what == QLatin1String("SEQNO"))
            return Variant(m_session->lastNumber());
        return Variant();
    });
    addMethod(QStringLiteral("GetFormat"), [this](VariantList &args) {
        requireArgs(QStringLiteral("GetFormat"), args, 2);
        m_session->requireConnected();
        // A layout for another company is not read: the answer is an empty string, not an error.
        if (args[0].toString().trimmed() != m_session->company())
            return Variant(QString());
        QSqlQuery q(m_storage->connection());
        q.prepare(QStringLiteral("SELECT LY003 FROM ADMLY WHERE LY001 = ? AND LY002 = ?"));
        q.addBindValue(m_session->company());
        q.addBindValue(args[1].toString().trimmed().toUpper());
        if (!q.exec())
            throw StorageError(QStringLiteral("Cannot read the layout document"), q.lastError());
        // No matching row also answers an empty string; only the first row is used.
        return Variant(q.next() ? q.value(0).toString() : QString());
    });
}

void ServerDataModule::addDatasetMembers()
{
    addMethod(QStringLiteral("SetTopRow"), [this](VariantList &args) {
        requireArgs(QStringLiteral("SetTopRow"), args, 1);
        m_session->requireConnected();
        // Negative or non-numeric arguments give 0; the session hands the value to the next open
        // only, through takeTopRow.
        m_session->setTopRow(int(qMax<qint64>(0, args[0].toInt64Or(0))));
        return Variant();
    });
    addMethod(QStringLiteral("SetIsSeq"), [this](VariantList &args) {
        requireArgs(QStringLiteral("SetIsSeq"), args, 1);
        m_session->requireConnected();
        m_session->setNumbering(args[0].toBool());
        return Variant();
    });
    addMethod(QStringLiteral("GetRecCount"), [this](VariantList &) {
        m_session->requireConnected();
        return Variant(m_main->recordCount());
    });
    // The count of the last open when it is known, -1 while it is taken.
    addMethod(QStringLiteral("PeekRecCount"), [this](VariantList &) {
        m_session->requireConnected();
        const std::optional<qint64> n = m_main->peekRecordCount();
        // With no count started, peek gives nullopt and the answer falls back to recordCount.
        return Variant(n ? *n : m_main->recordCount());
    });
    // The client closed the browse: its count is of no use any more.
    addMethod(QStringLiteral("DropRecCount"), [this](VariantList &) {
        m_session->requireConnected();
        m_main->dropRecordCount();
        return Variant();
    });
    addMethod(QStringLiteral("GetBaseLimitedRecs"), [this](VariantList &args) {
        requireArgs(QStringLiteral("GetBaseLimitedRecs"), args, 3);
        m_session->requireQueryRight();
        // A non-numeric row count becomes 0.
        return baseLimitedRecords(args[0].toString(), args[1].toString(), int(args[2].toInt64Or(0)));
    });
}

void ServerDataModule::addConditionMembers()
{
    addMethod(QStringLiteral("LoadTable"), [this](VariantList &args) {
        requireArgs(QStringLiteral("LoadTable"), args, 1);
        m_session->requireConnected();
        // checkLoad answers the error text, empty when the argument passes; only then is the
        // second element read as the condition name.
        const QString error = SavedConditions(*m_session).checkLoad(args[0]);
        if (!error.isEmpty())
            throw Exception(error);
        // The saved conditions of the session's user are selected under that name, trimmed and
        // upper-cased.
        m_conditions->select(m_session->user(), args[0].at(1).toString().trimmed().toUpper());
        return Variant();
    });
    addMethod(QStringLiteral("InsertConTable"), [this](VariantList &args) {
        requireArgs(QStringLiteral("InsertConTable"), args, 1);
        m_session->requireConnected();
        return Variant(SavedConditions(*m_session).insert(args[0]));
    });
    addMethod(QStringLiteral("DeleteConTable"), [this](VariantList &args) {
        requireArgs(QStringLiteral("DeleteConTable"), args, 1);
        m_session->requireConnected();
        return Variant(SavedConditions(*m_session).remove(args[0]));
    });
    addMethod(QStringLiteral("ChangeConName"), [this](VariantList &args) {
        requireArgs(QStringLiteral("ChangeConName"), args, 2);
        m_session->requireConnected();
        return Variant(SavedConditions(*m_session).rename(args[0], args[1]));
    });
}

void ServerDataModule::addImportMembers()
{
    // Shared by all four import members. Beyond the query right, the M11_TABLE setting is trimmed
    // and compared without case, so " cndta " passes.
    auto requireImport = [this] {
        m_session->requireQueryRight();
        // Only the candidate program's master table takes candidates.
        if (m_session->setting(QStringLiteral("M11_TABLE")).trimmed().compare(QLatin1String("CNDTA"), Qt::CaseInsensitive)
            != 0)
            throw Exception(QStringLiteral("The program %1 does not import candidates").arg(m_session->program()));
    };
    addMethod(QStringLiteral("ImportCandidates"), [this, requireImport](VariantList &args) {
        requireArgs(QStringLiteral("ImportCandidates"), args, 3);
        requireImport();
        // The one-call import runs on the pooled connection, and its CandidateImport lives only
        // for this call.
        QSqlDatabase db = m_storage->connection();
        CandidateImport import(*m_session, db, m_main->documentTables(db));
        return CndImport::outcomeVariant(
            import.run(CndImport::rowsOf(args[0], args[1]), CndImport::optionsOf(args[2])));
    });
    // The same in batches: ImportBegin (columns, options), ImportRows
    // (rows) as often as needed, each answering its rows, and ImportEnd
    // (cancel) with the counts. A new ImportBegin, or the session's end,
    // rolls back one left open.
    addMethod(QStringLiteral("ImportBegin"), [this, requireImport](VariantList &args) {
        requireArgs(QStringLiteral("ImportBegin"), args, 2);
        requireImport();
        // Done before the new connection is taken, so this module never holds two import
        // connections at once.
        m_import.reset();
        auto open = std::make_unique<OpenImport>();
        QSqlDatabase db = m_storage->openOwnConnection();
        open->connection = db.connectionName();
        open->import = std::make_unique<CandidateImport>(*m_session, db, m_main->documentTables(db));
        // Names are kept trimmed and upper-cased in m_columns, because ImportRows receives rows
        // only and pairs them with these names.
        m_columns.clear();
        const VariantList names = args[0].toList();
        for (const Variant &v : names)
            m_columns.append(Variant(v.toString().trimmed().toUpper()));
        // The same names as plain strings, as begin() takes them.
        QStringList columns;
        for (const Variant &v : std::as_const(m_columns))
            columns.append(v.toString());
        open->import->begin(CndImport::optionsOf(args[1]), columns);
        // Rolled back on the thread that began it, which holds the writer.
        OpenImport *idle = open.get();
        open->idle.setSingleShot(true);
        open->idle.setInterval(m_importIdleMs);
        // On timeout only the CandidateImport is destroyed. The OpenImport and its connection stay
        // in m_import until ImportEnd or the next ImportBegin, and current() then reports the
        // timeout.
        QObject::connect(&open->idle, &QTimer::timeout, [idle] { idle->import.reset(); });
        open->touch();
        // Stored only after begin() succeeded; if begin() throws, open and its connection are
        // freed on the way out.
        m_import = std::move(open);
        return Variant(true);
    });
    addMethod(QStringLiteral("ImportRows"), [this, requireImport](VariantList &args) {
        requireArgs(QStringLiteral("ImportRows"), args, 1);
        requireImport();
        if (!m_import)
            throw Exception(QStringLiteral("No import was begun"));
        CndImport::ImportOutcome batch;
        // Stopped while the batch runs, so a long batch is not undone in the middle of a call.
        m_import->idle.stop();
        // Restarts the timer on every exit, exceptions included; touch does nothing if the import
        // was already undone.
        const auto again = qScopeGuard([this] {
            if (m_import)
                m_import->touch();
        });
        // Each batch becomes rows under the column list from ImportBegin; only the rows part of
        // the outcome is filled.
        batch.rows = m_import->current().add(CndImport::rowsOf(Variant::fromList(m_columns), args[0]));
        return CndImport::outcomeVariant(batch);
    });
    addMethod(QStringLiteral("ImportEnd"), [this, requireImport](VariantList &args) {
        requireArgs(QStringLiteral("ImportEnd"), args, 1);
        requireImport();
        if (!m_import)
            throw Exception(QStringLiteral("No import was begun"));
        m_import->idle.stop();
        // Drops the open import on every exit, so a failing finish still releases the connection
        // and a later ImportRows gets "No import was begun".
        const auto end = qScopeGuard([this] { m_import.reset(); });
        // The single argument is the cancel flag.
        const CndImport::ImportOutcome outcome = m_import->current().finish(args[0].toBool());
        return CndImport::outcomeVariant(outcome);
    });
}

Variant ServerDataModule::baseLimitedRecords(const QString &prefixText, const QString &condition, int rowCount)
{
    // The user's row restriction, loaded with the rights under the name BaseLimited.
    const QString limited = m_session->setting(QStringLiteral("BaseLimited")).trimmed();
    QString prefix = prefixText.trimmed().toUpper();
    // E.g. " m11" becomes "M11_", so the settings read are M11_TABLE and M11_KEY.
    if (!prefix.endsWith(QLatin1Char('_')))
        prefix += QLatin1Char('_');
    const QString tableName = m_session->setting(prefix + QStringLiteral("TABLE")).trimmed();
    auto answer = [](qint64 n, const VariantList &keys) {
        return Variant::fromList({Variant(n), Variant::fromList(keys)});
    };
    // No restriction or no table setting answers (0, empty list) without touching the database.
    if (limited.isEmpty() || tableName.isEmpty())
        return answer(0, {});
    // Table and key names taken from settings pass checkedName before they go into SQL text.
    const QString table = checkedName(tableName, QStringLiteral("table"));
    QStringList keys;
    // The key setting is a comma list; empty entries are skipped.
    const QStringList entries = m_session->setting(prefix + QStringLiteral("KEY")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &k : entries)
        keys.append(checkedName(k, QStringLiteral("key column")));
    TableAccess access(*m_storage, m_storage->connection(), m_session->database(), table, keys);
    // Each part sits in its own parentheses and the parts are joined with AND, e.g. (A) AND (B),
    // so an OR inside one cannot widen the other.
    QString where = QLatin1Char('(') + m_storage->resolve(limited, m_session->database()) + QLatin1Char(')');
    if (!condition.trimmed().isEmpty())
        where += QStringLiteral(" AND (") + m_storage->resolve(condition, m_session->database()) + QLatin1Char(')');
    SqlCursor cursor(*m_storage, m_session->database(), m_session->language(), false, true);
    // access.sqlName() is the source, and the bare table name follows it as the alias the
    // condition can use.
    cursor.open(QStringLiteral("SELECT %1 FROM %2 %3 WHERE %4")
                        .arg(access.keyFields().join(QStringLiteral(", ")), access.sqlName(), table, where),
                {});
    VariantList permitted;
    while (const std::optional<QSqlRecord> row = cursor.next()) {
        QStringList parts;
        for (int i = 0; i < row->count(); ++i)
            parts.append(row->value(i).toString().leftJustified(access.columnSize(access.keyFields().at(i)), QLatin1Char(' ')));
        permitted.append(Variant(parts.join(QLatin1Char('-'))));
    }
    const qint64 n = permitted.size();
    // No permitted row answers -1 with no keys.
    if (n == 0)
        return answer(-1, {});
    // When the count equals rowCount the keys are left out; otherwise the count comes with every
    // permitted key.
    if (n == rowCount)
        return answer(n, {});
    return answer(n, permitted);
}

} // namespace tessaro::server
