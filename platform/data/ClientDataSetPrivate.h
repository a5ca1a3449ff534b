#pragma once

#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "data/Provider.h"
#include "data/RecordStore.h"
#include "data/RowOrder.h"

#include <QPointer>
#include <array>
#include <vector>

namespace tessaro {

// The state behind one cursor. Shared rows live in `store`; everything else
// belongs to this dataset alone.
struct ClientDataSet::Private {
    explicit Private(ClientDataSet &q)
        : q(q)
    {
    }

    ClientDataSet &q;
    std::vector<std::unique_ptr<Field>> fields; // in display order
    int calcCount = 0;
    int codePage = 0; // 0: CodePage::system()
    QStringList controlTypes;

    // Rows and cursor.
    StorePtr store;
    std::vector<int> view; // record ids in index order
    quint64 viewRevision = 0;
    int cur = -1;
    bool bof = true;
    bool eof = true;
    DataSetState state = DataSetState::Inactive;
    DataSetState savedState = DataSetState::Inactive; // around calc-fields
    mutable int peek = -1;
    mutable Row peekCalc;
    Row calc;

    // Edit buffer.
    Row edit;
    std::vector<StorePtr> editNested;
    int editId = -1; // record being edited; -1 while inserting
    int insertPos = -1; // view position of a new row
    bool isModified = false;

    // Remote data.
    AutomationRef server;
    QString provider;
    int packetRecords = -1;
    bool fetchOnDemand = true;
    bool allFetched = true;
    bool logChanges = true;
    ReconcileErrorHandler onReconcile;

    // Events, controls.
    std::array<DataSetNotify, DataSetEventCount> handlers;
    int disableCount = 0;
    QList<QPointer<DataSource>> sources;

    // Indexes.
    QString indexFieldNames;
    QString indexName;
    QList<IndexDef> indexDefs;

    // Master, details, clones.
    Field *dataSetField = nullptr;
    QList<QPointer<ClientDataSet>> details;
    QList<QPointer<ClientDataSet>> clones;
    QPointer<ClientDataSet> cloneSource;

    // ---- helpers (ClientDataSet*.cpp)
    int dataCodePage() const;
    void fire(DataSetEvent e);
    bool fireBefore(DataSetEvent e); // false when the handler aborted silently
    void checkActive() const;
    void checkBrowse();
    void ensureView();
    void rebuildView(int keepId);
    int currentId() const { return cur >= 0 && size_t(cur) < view.size() ? view[size_t(cur)] : -1; }
    Variant currentValue(int column) const; // empty when there is no row
    void sortView();
    void placeInView(int id); // after a post: position by the index
    RowOrder rowOrder() const; // of the current index
    void recalc();
    void recordMoved(); // details follow, calc fields
    void bindToMaster();
    void bindStore(StorePtr s);
    void setState(DataSetState s);
    void matchFields(const FieldDefs &defs);
    void loadPacket(const DataPacket &packet, bool reset);
    DataPacket fetch(int count, bool reset);
    void beginInsert(); // after the before-events of append and insert
    void storeEdit(); // the edit buffer into the store, state browse
    void masterFollows(); // a detail changed: the master row counts as modified
    int moveTo(int position);
    void finishOpen(); // notify, after-open, after-scroll
    void afterMove(int moved); // details follow, controls told, after-scroll
    ClientDataSet *showing(const RecordStore *s); // this or a detail showing s
    void resort(const QString &oldFields, const QString &oldName); // scroll with events; answers the distance

    // Notifications to data sources (suppressed while controls are disabled).
    template <typename F> void tellSources(F f, bool evenDisabled = false)
    {
        if (disableCount > 0 && !evenDisabled)
            return;
        const auto list = sources;
        for (const QPointer<DataSource> &s : list) {
            if (s)
                f(*s);
        }
    }
    void notifyActive();
    void notifyChanged();
    void notifyScrolled(int distance);
    void notifyRecord(Field *field);
    void notifyState();
    void notifyUpdateData();
};

} // namespace tessaro
