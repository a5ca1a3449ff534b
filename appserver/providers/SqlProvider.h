#pragma once

#include "data/Provider.h"
#include "providers/BackgroundCount.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>
#include <memory>
#include <optional>

namespace tessaro::server {

class ServerSession;
class SqlCursor;

// One column of a packet and the SQL expression that yields it.
struct ColumnSpec {
    FieldDef def;
    QString expression; // empty: the column of the same name
};

// One level of a packet: the rows of `from` (table text with alias, "$$"
// already resolved), restricted by `where` (with ? values) and ordered.
struct LevelSpec {
    QString from;
    QList<ColumnSpec> columns;
    QString where;
    QVariantList values;
    QString order;
    // The company table whose searched columns' indexes a condition may use.
    QString searchTable;
};

// Nested rows of each master row, in the DataSet field `fieldName`; the
// detail rows of a master row are those whose link columns equal the
// master's fields of the same position.
struct DetailSpec {
    QString fieldName;
    LevelSpec level;
    QStringList masterFields;
    QStringList detailColumns;
};

// A provider whose packets come from SQL: a master level with optional
// nested rows. The request's condition and order keys select and sort the
// master rows; they run on a guarded read-only cursor that is kept between
// packets, so packet k costs one packet of work. Subclasses say what to
// select and how to apply.
class SqlProvider : public Provider
{
public:
    explicit SqlProvider(std::shared_ptr<ServerSession> session);
    ~SqlProvider() override;

    DataPacket getRecords(int count, bool reset) override;

    // Master rows of the last open that match its condition (0 before);
    // counted when first asked, not before the first packet.
    qint64 recordCount();
    // From now on each open's rows are counted on a thread of their own,
    // started once the first packet's rows are read (or when the count is
    // asked for first); recordCount() waits for that count.
    void setBackgroundCount(std::unique_ptr<BackgroundCount> count) { m_background = std::move(count); }
    BackgroundCount *backgroundCount() const { return m_background.get(); }
    // The background count when done, -1 while it runs (started now if it
    // waited for the first packet), nullopt without one.
    std::optional<qint64> peekRecordCount();
    // Stops the background count, started or not: its browse was closed.
    void dropRecordCount();

protected:
    ServerSession &session() const { return *m_session; }

    virtual LevelSpec masterSpec() = 0;
    virtual std::optional<DetailSpec> detailSpec() { return std::nullopt; }
    // Whether the client's condition and order keys apply (else ignored).
    virtual bool acceptsRequest() const { return true; }
    // Whether the session's row limit for the next open (SetTopRow) is this
    // provider's: only the rows a window lists take it.
    virtual bool takesRowLimit() const { return acceptsRequest(); }

    // Field definitions of a table's columns, for the simple case.
    QList<ColumnSpec> tableColumns(const QString &database, const QString &table,
                                   const QStringList &keyFields) const;

private:
    void reopen();
    void startCount();
    static QString selectList(const QList<ColumnSpec> &columns);
    // Fills in the nested rows of `rows` (master rows as read) with one
    // query per batch of masters.
    void addNestedRows(QList<Row> &rows, const QList<QVariantList> &links);
    // The detail statement's text for `masters` masters.
    const QString &detailSql(int masters);

    std::shared_ptr<ServerSession> m_session;
    std::unique_ptr<SqlCursor> m_cursor;
    LevelSpec m_master;
    std::optional<DetailSpec> m_detail;
    QList<int> m_masterLinkColumns; // master columns of the detail links
    QList<FieldType> m_masterTypes, m_detailTypes;
    QHash<int, QString> m_detailSql;
    FieldDefs m_fields;
    QString m_countSql;
    int m_topRow = 0;
    int m_pageSize = 0; // rows the client asks for per packet (0: all)
    std::optional<qint64> m_recordCount;
    bool m_finished = false; // the last packet went out and the cursor with it
    std::unique_ptr<BackgroundCount> m_background;
    std::optional<BackgroundCount::Query> m_pendingCount; // the open's, not started yet
};

// A value of a result column as the packet carries it.
Variant packetValue(const QVariant &value, FieldType type);

} // namespace tessaro::server
