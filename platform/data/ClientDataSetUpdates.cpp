/*
 * Sends the change log to a remote provider and reads its answer; it also fetches further packets
 * and reverts or merges logged changes locally. buildRows walks a record store and its nested
 * stores recursively, giving the provider delta rows and, in parallel, a tree of DeltaNodes that
 * records which store and record id each row came from. applyUpdates encodes that delta and calls
 * the app server, then uses resolve to map each error's path back to its node. When the provider
 * committed, rows without errors are merged, and each error is offered to the reconcile handler of
 * the dataset that shows that store. After the log changes, the view is rebuilt, and data sources
 * are told.
 */
#include "data/ClientDataSetPrivate.h"

#include "core/Exception.h"

namespace tessaro {

namespace {

// Where each delta row came from, so that the provider's answers (by path)
// find their rows again.
struct DeltaNode {
    RecordStore *store;
    int id;
    DeltaKind kind;
    QList<QList<DeltaNode>> nested; // one list per entry of the row's `nested`
};

// For each row it returns, a node is appended to nodes in the same order, so an index into the
// result is also an index into nodes. Purged records are skipped. An unmodified record yields a
// row only when one of its nested stores has changes.
QList<DeltaRow> buildRows(RecordStore &store, QList<DeltaNode> &nodes)
{
    QList<DeltaRow> rows;
    for (int id : store.touchedIds()) {
        const StoredRecord &rec = store.record(id);
        if (rec.purged)
            continue;
        DeltaRow row;
        DeltaNode node { &store, id, DeltaKind::Unchanged, {} };
        const QList<int> &cols = store.nestedColumns();
        // k indexes nestedColumns, which gives the field name that labels the nested delta. A
        // nested store without changes adds neither a NestedDelta nor a node list, so row.nested
        // and node.nested keep matching indexes.
        store.forEachNested(id, [&](int k, RecordStore &nested) {
            QList<DeltaNode> childNodes;
            QList<DeltaRow> childRows = buildRows(nested, childNodes);
            if (childRows.isEmpty())
                return;
            row.nested.append(NestedDelta { store.defs()[cols[k]].name, std::move(childRows) });
            node.nested.append(std::move(childNodes));
        });
        switch (rec.status) {
        case UpdateStatus::Unmodified:
            if (row.nested.isEmpty())
                continue;
            row.kind = DeltaKind::Unchanged;
            row.oldValues = store.values(id);
            break;
        case UpdateStatus::Inserted:
            row.kind = DeltaKind::Insert;
            row.newValues = store.values(id);
            break;
        case UpdateStatus::Modified: {
            row.kind = DeltaKind::Modify;
            row.oldValues = store.oldValues(id);
            const Row values = store.values(id);
            row.newValues = Row(values.size());
            // Only changed columns are set in newValues; the others keep the default of a row
            // sized like the values. For example, old (1, 'a', 5) and new (1, 'b', 5) give
            // newValues (default, 'b', default).
            for (int c = 0; c < values.size(); ++c) {
                if (values[c] != row.oldValues.value(c))
                    row.newValues[c] = values[c];
            }
            break;
        }
        case UpdateStatus::Deleted:
            row.kind = DeltaKind::Delete;
            row.oldValues = store.oldValues(id);
            break;
        }
        node.kind = row.kind;
        rows.append(std::move(row));
        nodes.append(std::move(node));
    }
    return rows;
}

// The path alternates a row index and a nested index: [r0, k0, r1] picks row r0 at the top, then
// its k0-th nested list, then row r1 in that list. An index out of range gives nullptr, and so
// does an empty path. A path that ends on a nested index answers the row before it.
const DeltaNode *resolve(const QList<DeltaNode> &nodes, const QList<int> &path)
{
    const QList<DeltaNode> *level = &nodes;
    const DeltaNode *node = nullptr;
    for (int i = 0; i < path.size(); i += 2) {
        if (path[i] < 0 || path[i] >= level->size())
            return nullptr;
        node = &level->at(path[i]);
        if (i + 1 < path.size()) {
            if (path[i + 1] < 0 || path[i + 1] >= node->nested.size())
                return nullptr;
            level = &node->nested[path[i + 1]];
        }
    }
    return node;
}

// Children are merged before their parent, and a refused row's whole subtree is skipped.
void mergeStored(const QList<DeltaNode> &nodes, const QSet<const DeltaNode *> &failed)
{
    for (const DeltaNode &n : nodes) {
        if (failed.contains(&n))
            continue; // nested rows of a refused row were not stored either
        for (const QList<DeltaNode> &child : n.nested)
            mergeStored(child, failed);
        n.store->merge(n.id);
    }
}

} // namespace

// The search is depth-first over active details only, so a store shown by an inactive detail is
// not found.
ClientDataSet *ClientDataSet::Private::showing(const RecordStore *s)
{
    if (store.get() == s)
        return &q;
    for (const QPointer<ClientDataSet> &detail : std::as_const(details)) {
        if (detail && detail->isActive()) {
            if (ClientDataSet *found = detail->d->showing(s))
                return found;
        }
    }
    return nullptr;
}

AutomationRef ClientDataSet::appServer() const
{
    return d->server;
}

void ClientDataSet::setAppServer(AutomationRef server)
{
    d->server = std::move(server);
}

QString ClientDataSet::providerName() const
{
    return d->provider;
}

void ClientDataSet::setProviderName(const QString &name)
{
    d->provider = name;
}

Variant ClientDataSet::dataRequest(const Variant &data)
{
    if (!d->server || d->provider.isEmpty())
        throw Exception(QStringLiteral("%1: Missing data provider").arg(objectName()));
    return d->server->call(QLatin1String(AppServerMembers::DataRequest), d->provider, data);
}

int ClientDataSet::packetRecords() const
{
    return d->packetRecords;
}

void ClientDataSet::setPacketRecords(int count)
{
    d->packetRecords = count;
}

bool ClientDataSet::fetchOnDemand() const
{
    return d->fetchOnDemand;
}

void ClientDataSet::setFetchOnDemand(bool on)
{
    d->fetchOnDemand = on;
}

// Answers 0 without fetching when the dataset is inactive, everything is fetched, there is no
// server, or it is a nested dataset or a clone. A packetRecords of 0 or less is passed as -1.
// Otherwise it answers the number of rows in the packet received.
int ClientDataSet::getNextPacket()
{
    if (!isActive() || d->allFetched || !d->server || d->dataSetField || d->cloneSource)
        return 0;
    const DataPacket p = d->fetch(d->packetRecords > 0 ? d->packetRecords : -1, false);
    d->loadPacket(p, false);
    d->recalc();
    d->notifyChanged();
    return int(p.rows.size());
}

// Differs from getNextPacket in passing reset to loadPacket. It also answers 0 outside browse
// state or while the change log holds changes.
int ClientDataSet::replaceWithNextPacket()
{
    if (state() != DataSetState::Browse || d->allFetched || !d->server || d->dataSetField || d->cloneSource
        || changeCount() > 0)
        return 0;
    const DataPacket p = d->fetch(d->packetRecords > 0 ? d->packetRecords : -1, false);
    d->loadPacket(p, true);
    d->recalc();
    d->notifyChanged();
    return int(p.rows.size());
}

bool ClientDataSet::allFetched() const
{
    return d->allFetched;
}

int ClientDataSet::changeCount() const
{
    return d->store ? d->store->changeCount() : 0;
}

bool ClientDataSet::logChanges() const
{
    return d->logChanges;
}

void ClientDataSet::setLogChanges(bool on)
{
    d->logChanges = on;
}

// While inserting, Inserted is answered even though the new row is not stored yet; with no current
// row, the answer is Unmodified.
UpdateStatus ClientDataSet::updateStatus() const
{
    if (d->state == DataSetState::Insert)
        return UpdateStatus::Inserted;
    const int id = d->currentId();
    return id >= 0 ? d->store->record(id).status : UpdateStatus::Unmodified;
}

Delta ClientDataSet::delta() const
{
    Delta delta;
    if (!d->store)
        return delta;
    QList<DeltaNode> nodes;
    delta.fields = d->store->defs();
    delta.rows = buildRows(*d->store, nodes);
    return delta;
}

// A detail or a clone forwards to its master or clone source, so the delta is always built from
// the top store together with its nested stores. checkBrowseMode runs on each active detail and
// then here before the delta is built. Answers the number of errors the provider reported, or 0
// without any call when the log is empty.
int ClientDataSet::applyUpdates(int maxErrors)
{
    if (ClientDataSet *m = master())
        return m->applyUpdates(maxErrors);
    if (d->cloneSource)
        return d->cloneSource->applyUpdates(maxErrors);
    d->checkActive();
    for (ClientDataSet *detail : details()) {
        if (detail->isActive())
            detail->checkBrowseMode();
    }
    checkBrowseMode();
    if (!d->server || d->provider.isEmpty())
        throw Exception(QStringLiteral("%1: Missing data provider").arg(objectName()));

    QList<DeltaNode> nodes;
    Delta delta { d->store->defs(), buildRows(*d->store, nodes) };
    if (delta.rows.isEmpty())
        return 0;
    const Variant answer = d->server->call(
        QLatin1String(AppServerMembers::ApplyUpdates), d->provider, Packets::encode(delta), maxErrors);
    const ApplyResult result = Packets::decodeApplyResult(answer);

    // failed is filled before merging so that mergeStored can skip refused rows. Errors whose path
    // resolves to no node are ignored.
    QSet<const DeltaNode *> failed;
    for (const UpdateError &e : result.errors) {
        if (const DeltaNode *n = resolve(nodes, e.path))
            failed.insert(n);
    }
    // Without a commit nothing is merged, and rows leave the log only through the reconcile
    // actions below.
    if (result.committed)
        mergeStored(nodes, failed);

    bool stop = false;
    for (const UpdateError &e : result.errors) {
        const DeltaNode *n = resolve(nodes, e.path);
        if (!n || stop)
            continue;
        // The error goes to the dataset showing the row's store and uses that dataset's handler,
        // or this dataset's when it has none. With no handler, the action stays Skip. After Abort,
        // later errors are not offered but are still counted in the result.
        ClientDataSet *target = d->showing(n->store);
        if (!target)
            target = this;
        const ReconcileErrorHandler *handler = target->d->onReconcile ? &target->d->onReconcile : &d->onReconcile;
        ReconcileAction action = ReconcileAction::Skip;
        if (*handler)
            (*handler)(*target, e, n->kind, action);
        switch (action) {
        case ReconcileAction::Cancel:
            n->store->revert(n->id);
            break;
        case ReconcileAction::Merge:
            n->store->merge(n->id);
            break;
        case ReconcileAction::Abort:
            stop = true;
            break;
        case ReconcileAction::Skip:
            break;
        }
    }
    // Merges and reverts change the log, so the view is rebuilt around the current record id, and
    // details and calc fields follow.
    d->rebuildView(d->currentId());
    d->recordMoved();
    d->notifyChanged();
    return int(result.errors.size());
}

void ClientDataSet::cancelUpdates()
{
    if (!isActive())
        return;
    // cancel() drops a pending edit before the whole log is undone.
    cancel();
    d->store->cancelAll();
    d->rebuildView(d->currentId());
    d->recordMoved();
    d->notifyChanged();
}

void ClientDataSet::mergeChangeLog()
{
    if (!isActive())
        return;
    d->store->mergeAll();
    d->rebuildView(d->currentId());
    d->notifyChanged();
}

// After cancel(), the current id comes from the view, so a row that was being inserted is
// discarded by cancel and not reverted.
void ClientDataSet::revertRecord()
{
    d->checkActive();
    cancel();
    const int id = d->currentId();
    if (id < 0)
        return;
    d->store->revert(id);
    d->rebuildView(id);
    d->recordMoved();
    d->notifyChanged();
}

const ReconcileErrorHandler &ClientDataSet::onReconcileError() const
{
    return d->onReconcile;
}

void ClientDataSet::setOnReconcileError(ReconcileErrorHandler handler)
{
    d->onReconcile = std::move(handler);
}

} // namespace tessaro
