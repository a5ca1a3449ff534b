#include "providers/SqlProvider.h"
#include "objects/ServerSession.h"
#include "providers/SqlCursor.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QSqlQuery>

namespace tessaro::server {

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

QList<ColumnSpec> SqlProvider::tableColumns(const QString &database, const QString &table,
                                            const QStringList &keyFields) const
{
    QSqlDatabase db = m_session->storage().connection();
    const QList<ColumnInfo> infos = m_session->storage().driver().columns(db, database, table);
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

void SqlProvider::reopen()
{
    m_session->requireConnected();
    m_cursor.reset();
    m_master = masterSpec();
    m_detail = detailSpec();
    m_fields.clear();
    for (const ColumnSpec &c : std::as_const(m_master.columns))
        m_fields.append(c.def);
    if (m_detail) {
        FieldDef nested;
        nested.name = m_detail->fieldName;
        nested.type = FieldType::DataSet;
        for (const ColumnSpec &c : std::as_const(m_detail->level.columns))
            nested.children.append(c.def);
        m_fields.append(nested);
    }

    Storage &storage = m_session->storage();
    const QString database = m_session->database();
    QString where = m_master.where;
    QString order = m_master.order;
    if (acceptsRequest()) {
        const QString condition = requestCondition().trimmed();
        if (!condition.isEmpty() && condition.compare(QLatin1String("ALL"), Qt::CaseInsensitive) != 0) {
            const QString resolved = storage.resolve(condition, database);
            where = where.isEmpty() ? QLatin1Char('(') + resolved + QLatin1Char(')')
                                    : QLatin1Char('(') + where + QStringLiteral(") AND (") + resolved + QLatin1Char(')');
        }
        const QString requested = requestOrder().trimmed();
        if (!requested.isEmpty())
            order = storage.resolve(requested, database);
    }
    const QString whereText = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
    QString sql = QStringLiteral("SELECT ") + selectList(m_master.columns) + QStringLiteral(" FROM ") + m_master.from
            + whereText;
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order;
    const int topRow = m_session->takeTopRow();
    if (topRow > 0)
        sql += QStringLiteral(" LIMIT ") + QString::number(topRow);

    m_cursor = std::make_unique<SqlCursor>(storage, database);
    m_cursor->open(sql, m_master.values);
    m_recordCount = 0;
    if (countsRows()) {
        m_recordCount = m_cursor->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + m_master.from + whereText,
                                         m_master.values).toLongLong();
        if (topRow > 0)
            m_recordCount = qMin<qint64>(m_recordCount, topRow);
    }
    opened(m_recordCount);
}

Row SqlProvider::readRow(const QSqlRecord &record, const QList<ColumnSpec> &columns) const
{
    Row row;
    row.reserve(columns.size() + 1);
    for (int i = 0; i < columns.size(); ++i)
        row.append(packetValue(record.value(i), columns.at(i).def.type));
    return row;
}

Variant SqlProvider::nestedRows(const QSqlRecord &master)
{
    const DetailSpec &d = *m_detail;
    QStringList tests;
    for (const QString &column : d.detailColumns)
        tests.append(column + QStringLiteral(" = ?"));
    QString where = tests.join(QStringLiteral(" AND "));
    if (!d.level.where.isEmpty())
        where = QLatin1Char('(') + d.level.where + QStringLiteral(") AND ") + where;
    QString sql = QStringLiteral("SELECT ") + selectList(d.level.columns) + QStringLiteral(" FROM ") + d.level.from
            + QStringLiteral(" WHERE ") + where;
    if (!d.level.order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + d.level.order;
    QSqlQuery q = m_cursor->prepare(sql);
    for (const QVariant &v : d.level.values)
        q.addBindValue(v);
    for (const QString &field : d.masterFields)
        q.addBindValue(master.value(field));
    if (!q.exec())
        throw StorageError(QStringLiteral("Reading the nested rows failed"), q.lastError());
    VariantList rows;
    while (q.next())
        rows.append(Variant::fromList(readRow(q.record(), d.level.columns)));
    return Variant::fromList(rows);
}

DataPacket SqlProvider::getRecords(int count, bool reset)
{
    if (reset || !m_cursor)
        reopen();
    DataPacket packet;
    packet.fields = m_fields;
    for (int n = 0; count < 0 || n < count; ++n) {
        const std::optional<QSqlRecord> record = m_cursor->next();
        if (!record)
            break;
        Row row = readRow(*record, m_master.columns);
        if (m_detail)
            row.append(nestedRows(*record));
        packet.rows.append(row);
    }
    packet.eof = m_cursor->atEnd();
    return packet;
}

} // namespace tessaro::server
