#pragma once

#include "core/Automation.h"
#include "data/DataSetTypes.h"
#include "data/Field.h"
#include "data/Packet.h"
#include "data_export.h"

#include <QObject>
#include <memory>

namespace tessaro {

class DataSource;

// A client dataset: rows fetched from a provider (or loaded from a packet,
// or created empty), a cursor over them in the order of the current index,
// an edit buffer for the row being edited or inserted, and a change log of
// inserted, modified and deleted rows until they are applied or merged.
//
// Remote data: bound to an application-server object and a provider name,
// it talks to the provider only through the AS_* members (Provider.h).
//
// Errors raise tessaro::Exception with a readable text ("Dataset not in edit
// or insert mode", "Field 'X' not found", ...). EAbort from a before-event
// handler cancels the operation silently: from before-post the row stays in
// edit or insert state; from before-open, before-delete, before-edit,
// before-insert and before-scroll nothing happens.
//
// Navigation and field access cost the same whatever the row count; rows
// live in one store shared by clones, the cursor is a vector of row ids.
class TESSARO_DATA_EXPORT ClientDataSet : public QObject
{
    Q_OBJECT
public:
    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    // ---- fields
    // Fields created before open keep their settings and handlers; at open
    // they are matched to packet columns by name (case-insensitive) and the
    // other packet columns get fields of their own. Data fields can be added
    // only while the dataset is closed; calculated fields at any time.
    Field &addField(const QString &name, FieldType type, int size = 0,
                    FieldKind kind = FieldKind::Data);
    void removeField(const QString &name); // closed datasets only
    int fieldCount() const;
    Field *field(int index) const;
    QList<Field *> fields() const;
    Field *findField(const QString &name) const; // case-insensitive; nullptr when missing
    Field &fieldByName(const QString &name) const; // raises "Field 'X' not found"
    FieldDefs fieldDefs() const; // the data columns, in storage order

    // Bytes of which code page field sizes count (default CodePage::system()).
    int dataCodePage() const;
    void setDataCodePage(int codePage);

    // "FIELD;Type;param;..." entries as the framework keeps them per dataset.
    QStringList controlType() const;
    void setControlType(const QStringList &entries);
    ControlTypeEntry controlTypeOf(const QString &fieldName) const; // empty type when none

    // ---- open and close
    void open();
    void close();
    bool isActive() const;
    void setActive(bool active) { active ? open() : close(); }
    DataSetState state() const;
    // Opens an empty dataset on the data fields defined so far.
    void createDataSet();
    // Loads a packet (Packet.h shape) as if fetched; the change log starts empty.
    void setData(const Variant &packet);
    // The rows as they are now, change log applied, as a packet.
    Variant data() const;

    // ---- remote data
    AutomationRef appServer() const;
    void setAppServer(AutomationRef server);
    QString providerName() const;
    void setProviderName(const QString &name);
    // Sends AS_DataRequest at once and answers the provider's result.
    Variant dataRequest(const Variant &data);
    // Rows per packet: -1 all, 0 field definitions only.
    int packetRecords() const;
    void setPacketRecords(int count);
    // When set, moving past the last fetched row fetches the next packet.
    bool fetchOnDemand() const;
    void setFetchOnDemand(bool on);
    // Fetches the next packet; answers the number of rows it brought.
    int getNextPacket();
    // Fetches the next packet in place of the rows held, for a reader that
    // walks every row once and must not hold them all. Only without pending
    // changes; the current row is the packet's first. Answers its rows.
    int replaceWithNextPacket();
    bool allFetched() const; // the provider said eof, or there is no provider

    // ---- change log
    int changeCount() const; // inserted, modified and deleted rows, nested ones included
    bool logChanges() const;
    void setLogChanges(bool on);
    UpdateStatus updateStatus() const; // of the current row
    // Sends the delta; answers the number of refused rows. Each refused row
    // raises the reconcile-error handler of the dataset that shows it (a
    // detail bound to the nested field, else this one). Stored rows leave
    // the log; refused rows stay unless the handler says otherwise.
    int applyUpdates(int maxErrors);
    void cancelUpdates(); // every pending change undone
    void mergeChangeLog(); // pending changes become the fetched state
    void revertRecord();  // the current row's pending change undone
    Delta delta() const;
    const ReconcileErrorHandler &onReconcileError() const;
    void setOnReconcileError(ReconcileErrorHandler handler);

    // ---- navigation
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance); // answers the distance moved
    bool bof() const;
    bool eof() const;
    bool isEmpty() const;
    int recordCount() const;
    int recNo() const; // 1-based; while inserting, where the new row stands; 0 when empty
    void setRecNo(int recNo);

    // ---- editing
    void append();
    void insert();
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    bool modified() const; // the edit buffer differs from the row
    void checkBrowseMode(); // posts a modified row, cancels an unmodified one

    // ---- events
    const DataSetNotify &handler(DataSetEvent event) const;
    void setHandler(DataSetEvent event, DataSetNotify handler);

    // ---- data-aware controls
    void disableControls();
    void enableControls(); // the last one refreshes every control
    bool controlsDisabled() const;
    QList<DataSource *> dataSources() const;

    // ---- bookmarks, search
    Bookmark bookmark() const; // NoBookmark when empty
    // The bookmark of row `row` (0-based in cursor order, stored rows only);
    // NoBookmark outside the rows. The cursor stays.
    Bookmark bookmarkAt(int row) const;
    bool bookmarkValid(Bookmark bookmark) const;
    void gotoBookmark(Bookmark bookmark); // raises "Record not found" for a stale one
    // keyFields ";"-separated; values a scalar for one field, an array for several.
    bool locate(const QString &keyFields, const Variant &values, int options = 0);
    // The result fields' values of the first matching row (an array for
    // several fields), null when none; the cursor stays.
    Variant lookup(const QString &keyFields, const Variant &values, const QString &resultFields);

    // ---- indexes
    QString indexFieldNames() const;
    void setIndexFieldNames(const QString &fields); // ascending; clears indexName
    QString indexName() const;
    void setIndexName(const QString &name); // raises for an unknown name; clears indexFieldNames
    QList<IndexDef> indexDefs() const;
    void addIndexDef(const IndexDef &def); // replaces one of the same name
    void removeIndexDef(const QString &name);
    const IndexDef *findIndexDef(const QString &name) const;
    // The order in force: the named index, or the field list as an ascending index.
    IndexDef currentIndex() const;

    // ---- clones and nested datasets
    // A second cursor on source's rows: same fields, same store; changes
    // through either are seen by both. reset drops the source's index and
    // handlers on the clone; otherwise the index is copied.
    void cloneCursor(ClientDataSet &source, bool reset = false);
    // Binds this dataset to a DataSet field of a master: its rows are the
    // nested rows of the master's current row, and follow the master.
    void setDataSetField(Field *field);
    Field *dataSetField() const;
    ClientDataSet *master() const;
    QList<ClientDataSet *> details() const;

    // Used by fields.
    Variant fieldValue(const Field &field) const;
    void setFieldValue(Field &field, const Variant &value);
    Variant fieldOldValue(const Field &field) const;
    // The current row's cells as fetched, packed (PackedRow; a field's cell
    // is its storageIndex), for writers that walk every cell; null when the
    // fields must be asked: a row edited, changed since its fetch or inserted.
    const quint8 *packedRow() const;

    // The view a model uses to read row `row` (0-based in cursor order)
    // without moving the cursor and without scroll events: while the peek
    // lasts, fields read that row.
    class TESSARO_DATA_EXPORT RowPeek
    {
    public:
        RowPeek(const ClientDataSet &dataSet, int row);
        ~RowPeek();
        RowPeek(const RowPeek &) = delete;
        RowPeek &operator=(const RowPeek &) = delete;

    private:
        const ClientDataSet &m_dataSet;
        int m_previous;
    };

    struct Private;

private:
    friend class DataSource;
    friend class Field;
    std::unique_ptr<Private> d;
};

// Takes handlers off a dataset (and the data-change and state-change
// handlers of its data sources) and puts them back when it goes out of
// scope, whatever happens meanwhile.
class TESSARO_DATA_EXPORT ScopedEventSuspension
{
public:
    // The record events the framework detaches before changing rows itself.
    static QList<DataSetEvent> recordEvents();

    ScopedEventSuspension(ClientDataSet &dataSet, const QList<DataSetEvent> &events = recordEvents(),
                          bool dataSources = true);
    ~ScopedEventSuspension();
    ScopedEventSuspension(const ScopedEventSuspension &) = delete;
    ScopedEventSuspension &operator=(const ScopedEventSuspension &) = delete;

private:
    struct Saved;
    ClientDataSet &m_dataSet;
    std::unique_ptr<Saved> m_saved;
};

} // namespace tessaro
