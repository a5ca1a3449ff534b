/*
 * Builds a provider's data packets from SQL and serves them. reopen() turns the subclass's master
 * spec and optional detail spec into a SELECT, adds the client's condition and order when
 * acceptsRequest() allows, and opens one SqlCursor on it. Each getRecords() call reads up to
 * `count` master rows from that kept cursor, converts them with packetValue(), and fills each
 * row's nested DataSet with batched detail queries. The row count runs separately on the same FROM
 * and WHERE, either on a BackgroundCount started after the first packet or synchronously in
 * recordCount(). Once the cursor reports its end it is dropped, and later calls return empty
 * end-of-data packets until a reset.
 */
#include "providers/SqlProvider.h"
#include "objects/ServerSession.h"
#include "providers/SqlCursor.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QHash>
#include <QSqlQuery>
#include <utility>

namespace tessaro::server {

// Null stays null whatever the type. Integer types are tested before numeric ones, and every other
// type travels as the value's text.
Variant packetValue(const QVariant &value, FieldType type)
{
    if (value.isNull())
        return Variant::null();
    if (FieldTypes::isInteger(type))
        return Variant(value.toLongLong());
    if (FieldTypes::isNumeric(type))
        return Variant(value.toDouble());
    return Variant(value.toString());
}

SqlProvider::SqlProvider(std::shared_ptr<ServerSession> session)
    : m_session(std::move(session))
{
}

SqlProvider::~SqlProvider() = default;

QString SqlProvider::selectList(const QList<ColumnSpec> &columns)
{
    QStringList items;
    for (const ColumnSpec &c : columns)
        items.append(c.expression.isEmpty() ? c.def.name : c.expression + QStringLiteral(" AS ") + c.def.name);
    return items.join(QStringLiteral(", "));
}

// Maps the declared type text onto a field type by prefix. DOUBLE…, REAL and NUMERIC… become
// Float, INT… (e.g. INTEGER) becomes Integer, exactly TEXT becomes Memo, and anything else becomes
// String with the declared size; only String fields take a size. Key fields are matched
// case-insensitively.
QList<ColumnSpec> SqlProvider::tableColumns(
    const QString &database, const QString &table, const QStringList &keyFields) const
{
    const QList<ColumnInfo> infos = m_session->storage().columns(database, table);
    QList<ColumnSpec> result;
    for (const ColumnInfo &info : infos) {
        ColumnSpec c;
        c.def.name = info.name;
        if (info.type.startsWith(QLatin1String("DOUBLE")) || info.type == QLatin1String("REAL")
            || info.type.startsWith(QLatin1String("NUMERIC"))) {
            c.def.type = FieldType::Float;
        } else if (info.type.startsWith(QLatin1String("INT"))) {
            c.def.type = FieldType::Integer;
        } else if (info.type == QLatin1String("TEXT")) {
            c.def.type = FieldType::Memo;
        } else {
            c.def.type = FieldType::String;
            c.def.size = info.size;
        }
        if (keyFields.contains(info.name, Qt::CaseInsensitive))
            c.def.flags |= FieldDef::Key;
        result.append(c);
    }
    return result;
}

namespace {

// Masters per detail statement: a packet of any size needs few statements,
// and their values stay well inside the databases' parameter limits.
constexpr int DetailBatch = 200;

QList<FieldType> typesOf(const QList<ColumnSpec> &columns)
{
    QList<FieldType> types;
    types.reserve(columns.size());
    for (const ColumnSpec &c : columns)
        types.append(c.def.type);
    return types;
}

// Case-insensitive search by field name; returns -1 when no column matches, which reopen() turns
// into an error.
int columnIndex(const QList<ColumnSpec> &columns, const QString &name)
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).def.name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Groups detail rows under their master by a text key: each value's string form followed by the
// 0x1f separator, e.g. (5, "A") gives 5, separator, A, separator. Master and detail values must
// print alike to meet, and a null and an empty text give the same part.
QString linkKey(const QVariantList &values)
{
    QString key;
    for (const QVariant &v : values) {
        key += v.toString();
        key += QChar(0x1f);
    }
    return key;
}

} // namespace

void SqlProvider::reopen()
{
    m_session->requireConnected();
    // Drops everything tied to the previous open before the specs are asked for again: the count
    // that is waiting or running, the cursor, and the detail texts cached per batch size.
    m_pendingCount.reset();
    if (m_background)
        m_background->cancel();
    m_cursor.reset();
    m_detailSql.clear();
    m_finished = false;
    m_countSql.clear();
    m_master = masterSpec();
    m_detail = detailSpec();
    m_fields.clear();
    // The packet's fields are the master columns in order, then one DataSet field whose children
    // are the detail columns; addNestedRows appends its value last in each row to match.
    for (const ColumnSpec &c : std::as_const(m_master.columns))
        m_fields.append(c.def);
    m_masterTypes = typesOf(m_master.columns);
    m_masterLinkColumns.clear();
    if (m_detail) {
        FieldDef nested;
        nested.name = m_detail->fieldName;
        nested.type = FieldType::DataSet;
        for (const ColumnSpec &c : std::as_const(m_detail->level.columns))
            nested.children.append(c.def);
        m_fields.append(nested);
        m_detailTypes = typesOf(m_detail->level.columns);
        // The positions of the linking master fields are resolved once here, so each row read can
        // pick its link values by index.
        for (const QString &field : std::as_const(m_detail->masterFields)) {
            const int i = columnIndex(m_master.columns, field);
            if (i < 0)
                throw StorageError(QStringLiteral("The master rows carry no column %1").arg(field));
            m_masterLinkColumns.append(i);
        }
    }

    Storage &storage = m_session->storage();
    const QString database = m_session->database();
    QString where = m_master.where;
    QString order = m_master.order;
    if (acceptsRequest()) {
        const QString condition = requestCondition().trimmed();
        // An empty condition or ALL (in any case) leaves the master rows unfiltered. Each part is
        // parenthesized before the AND, so an OR in the client's condition cannot widen the own
        // restriction: own where A = ? with condition B = 1 OR C = 2 gives (A = ?) AND (B = 1 OR C
        // = 2, resolved).
        if (!condition.isEmpty() && condition.compare(QLatin1String("ALL"), Qt::CaseInsensitive) != 0) {
            const QString resolved
                = storage.searchable(storage.resolve(condition, database), database, m_master.searchTable);
            where = where.isEmpty()
                ? QLatin1Char('(') + resolved + QLatin1Char(')')
                : QLatin1Char('(') + where + QStringLiteral(") AND (") + resolved + QLatin1Char(')');
        }
        const QString requested = requestOrder().trimmed();
        // The own order breaks ties, so that rows read a page at a time
        // come in the same order every time.
        if (!requested.isEmpty())
            order = storage.resolve(requested, database) + (order.isEmpty() ? QString() : QStringLiteral(", ") + order);
    }
    const QString whereText = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
    QString sql = QStringLiteral("SELECT ") + selectList(m_master.columns) + QStringLiteral(" FROM ") + m_master.from
        + whereText;
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order;
    // The session's top row is taken only by providers that take row limits. Any positive value
    // caps the statement with LIMIT and later caps the count too.
    m_topRow = takesRowLimit() ? m_session->takeTopRow() : 0;
    if (m_topRow > 0)
        sql += QStringLiteral(" LIMIT ") + QString::number(m_topRow);

    // The statements count as server text exactly when the client's condition is ignored.
    m_cursor = std::make_unique<SqlCursor>(storage, database, m_session->language(), !acceptsRequest());
    m_cursor->setPageSize(m_pageSize);
    m_cursor->open(sql, m_master.values);
    // The count reuses FROM and WHERE but neither ORDER BY nor LIMIT; the top row is applied to
    // its result instead.
    m_countSql = QStringLiteral("SELECT COUNT(*) FROM ") + m_master.from + whereText;
    m_recordCount.reset();
    // Counted once the first packet's rows are read, so that the count does
    // not take the processor from them.
    if (m_background && acceptsRequest())
        m_pendingCount
            = BackgroundCount::Query { database, m_session->language(), m_countSql, m_master.values, m_topRow };
}

void SqlProvider::startCount()
{
    // std::exchange empties the pending query as it starts it, so each open's count starts at most
    // once however many callers ask.
    if (m_pendingCount && m_background)
        m_background->start(*std::exchange(m_pendingCount, std::nullopt));
}

std::optional<qint64> SqlProvider::peekRecordCount()
{
    // Without a background count there is nothing to peek. Otherwise, asking starts a count that
    // was still waiting for the first packet.
    if (!m_background)
        return std::nullopt;
    startCount();
    return m_background->peek();
}

void SqlProvider::dropRecordCount()
{
    m_pendingCount.reset();
    if (m_background)
        m_background->cancel();
}

qint64 SqlProvider::recordCount()
{
    // Before any open there is no count SQL, hence 0.
    if (m_countSql.isEmpty())
        return 0;
    if (m_background) {
        // The count may take up to its time limit and writes nothing.
        m_session->storage().giveBackWriter();
        startCount();
        // A background result wins; when wait() yields none, the count is taken here on the
        // calling thread.
        if (const std::optional<qint64> n = m_background->wait())
            return *n;
    }
    // The synchronous count is cached until the next open resets it.
    if (!m_recordCount) {
        // A cursor that delivered its last row is gone; the count has one of its own.
        std::unique_ptr<SqlCursor> own;
        SqlCursor *cursor = m_cursor.get();
        if (!cursor) {
            own = std::make_unique<SqlCursor>(
                m_session->storage(), m_session->database(), m_session->language(), !acceptsRequest());
            cursor = own.get();
        }
        qint64 n = cursor->scalar(m_countSql, m_master.values).toLongLong();
        // The count ignores LIMIT, so the top row is applied here: 500 matching rows with a top
        // row of 100 give 100.
        if (m_topRow > 0)
            n = qMin<qint64>(n, m_topRow);
        m_recordCount = n;
    }
    return *m_recordCount;
}

// Texts are cached by batch size, so every full batch reuses one text and only a shorter last
// batch adds another.
const QString &SqlProvider::detailSql(int masters)
{
    auto it = m_detailSql.find(masters);
    if (it != m_detailSql.end())
        return *it;
    const DetailSpec &d = *m_detail;
    QString test;
    // One link column uses IN, e.g. 3 masters give COL IN (?,?,?). Several columns OR together one
    // AND group per master, e.g. 2 masters on A and B give ((A = ? AND B = ?) OR (A = ? AND B =
    // ?)).
    if (d.detailColumns.size() == 1) {
        QStringList marks(masters, QStringLiteral("?"));
        test = d.detailColumns.constFirst() + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    } else {
        QStringList parts;
        for (const QString &column : d.detailColumns)
            parts.append(column + QStringLiteral(" = ?"));
        const QString one = QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        test = QLatin1Char('(') + QStringList(masters, one).join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    QString where = test;
    // The level's own condition comes first, so its values are bound before the link values, which
    // is the order addNestedRows binds them.
    if (!d.level.where.isEmpty())
        where = QLatin1Char('(') + d.level.where + QStringLiteral(") AND ") + where;
    // The link columns follow the packet's columns, to sort rows to their masters.
    QString sql = QStringLiteral("SELECT ") + selectList(d.level.columns);
    for (const QString &column : d.detailColumns)
        sql += QStringLiteral(", ") + column;
    sql += QStringLiteral(" FROM ") + d.level.from + QStringLiteral(" WHERE ") + where;
    if (!d.level.order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + d.level.order;
    return *m_detailSql.insert(masters, sql);
}

void SqlProvider::addNestedRows(QList<Row> &rows, const QList<QVariantList> &links)
{
    const DetailSpec &d = *m_detail;
    const int columns = int(m_detailTypes.size());
    // Masters go in batches of DetailBatch: 450 rows make batches of 200, 200 and 50.
    for (int first = 0; first < rows.size(); first += DetailBatch) {
        const int masters = qMin(DetailBatch, int(rows.size()) - first);
        // Run for every packet: kept prepared with the connection.
        KeptStatement statement = m_cursor->keptStatement(detailSql(masters));
        QSqlQuery &q = statement.query();
        int position = 0;
        for (const QVariant &v : d.level.values)
            q.bindValue(position++, v);
        for (int m = first; m < first + masters; ++m) {
            for (const QVariant &v : links.at(m))
                q.bindValue(position++, v);
        }
        if (!q.exec())
            throw StorageError(QStringLiteral("Reading the nested rows failed"), q.lastError());
        QHash<QString, VariantList> byMaster;
        StorageDriver &driver = m_session->storage().driver();
        const int read = columns + int(d.detailColumns.size());
        QVariantList values;
        QSqlError error;
        // Each detail row is read with its trailing link columns. The first `columns` values
        // become the nested row, and the rest pick its master.
        while (driver.nextRow(q, read, values, error)) {
            Row row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i)
                row.append(packetValue(values.at(i), m_detailTypes.at(i)));
            byMaster[linkKey(values.mid(columns))].append(Variant::fromList(row));
        }
        if (error.isValid())
            throw StorageError(QStringLiteral("Reading the nested rows failed"), error);
        // Every master gets a DataSet value after its own columns, matching the nested field's
        // place. The value is an empty list when no detail row matched.
        for (int m = first; m < first + masters; ++m)
            rows[m].append(Variant::fromList(byMaster.value(linkKey(links.at(m)))));
    }
}

DataPacket SqlProvider::getRecords(int count, bool reset)
{
    // A negative count asks for all rows and is stored as page size 0.
    m_pageSize = qMax(0, count);
    if (m_cursor)
        m_cursor->setPageSize(m_pageSize);
    DataPacket packet;
    // After the last packet, further reads without a reset return no rows, only the fields and the
    // end flag.
    if (!reset && m_finished) {
        packet.fields = m_fields;
        packet.eof = true;
        return packet;
    }
    // A reset or a first call opens anew. Otherwise the kept cursor continues where the last
    // packet stopped, with its limits started again.
    if (reset || !m_cursor)
        reopen();
    else
        m_cursor->restartLimit();
    packet.fields = m_fields;
    const int columns = int(m_masterTypes.size());
    QList<QVariantList> links;
    for (int n = 0; count < 0 || n < count; ++n) {
        if (!m_cursor->fetch())
            break;
        Row row;
        row.reserve(columns + 1);
        qint64 bytes = 0;
        // The size of each row's values counts towards the answer's limit, and account() raises
        // once the packet passes it.
        for (int i = 0; i < columns; ++i) {
            const QVariant value = m_cursor->value(i);
            bytes += SqlCursor::sizeOf(value);
            row.append(packetValue(value, m_masterTypes.at(i)));
        }
        m_cursor->account(bytes);
        if (m_detail) {
            QVariantList link;
            for (int i : std::as_const(m_masterLinkColumns))
                link.append(m_cursor->value(i));
            links.append(link);
        }
        packet.rows.append(row);
    }
    // atEnd() looks ahead only after every value of the last fetched row was read above.
    packet.eof = m_cursor->atEnd();
    // Nested rows are read after the masters, through the master cursor's connection while it is
    // still open.
    if (m_detail)
        addNestedRows(packet.rows, links);
    // Starts the count that reopen() held back, now that this packet's rows are read.
    if (m_background)
        startCount();
    if (packet.eof) {
        // The last packet is out: the statement and what it holds go now.
        m_cursor.reset();
        m_finished = true;
    }
    return packet;
}

} // namespace tessaro::server
