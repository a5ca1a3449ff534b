/*
 * Internal machinery behind ClientDataSet: event firing, settling of edits, and the view, a vector
 * of row ids in index order kept in step with the shared record store through a revision counter.
 * It also covers value reads for the cursor or a peek, sorting and placing rows, calculated
 * fields, and binding details to the master's nested stores. Packets are loaded here, inserts
 * begin here, and the edit buffer is stored here. Data-source notifications close each step.
 */
#include "data/ClientDataSetPrivate.h"

#include "core/CodePage.h"
#include "core/Exception.h"

#include <algorithm>

namespace tessaro {

int ClientDataSet::Private::dataCodePage() const
{
    // Zero means the system code page is used.
    return codePage != 0 ? codePage : CodePage::system();
}

void ClientDataSet::Private::fire(DataSetEvent e)
{
    // A copy: the handler may replace itself.
    if (const DataSetNotify h = handlers[size_t(e)])
        h(q);
}

bool ClientDataSet::Private::fireBefore(DataSetEvent e)
{
    try {
        fire(e);
    } catch (const EAbort &) {
        return false;
    }
    return true;
}

void ClientDataSet::Private::checkActive() const
{
    if (state == DataSetState::Inactive)
        throw Exception(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(q.objectName()));
}

void ClientDataSet::Private::checkBrowse()
{
    // A detail row being edited is settled before its master moves away from it.
    for (const QPointer<ClientDataSet> &detail : std::as_const(details)) {
        // Details are settled first so that their rows are stored into the master's edit buffer
        // before the master posts.
        if (detail && (detail->state() == DataSetState::Edit || detail->state() == DataSetState::Insert))
            detail->checkBrowseMode();
    }
    if (state == DataSetState::Edit || state == DataSetState::Insert)
        q.checkBrowseMode();
}

void ClientDataSet::Private::ensureView()
{
    // A different revision means the store changed through a clone, a detail or a fetch; the view
    // is rebuilt and the current row is kept.
    if (store && viewRevision != store->revision())
        rebuildView(currentId());
}

void ClientDataSet::Private::rebuildView(int keepId)
{
    view = store ? store->liveOrder() : std::vector<int> {};
    sortView();
    viewRevision = store ? store->revision() : 0;
    // When the kept row is gone, the old position is clamped instead. Example: cur 7 with five
    // rows left gives cur 4.
    auto it = std::find(view.begin(), view.end(), keepId);
    if (it != view.end())
        cur = int(it - view.begin());
    else
        cur = view.empty() ? -1 : qBound(0, cur, int(view.size()) - 1);
    if (view.empty())
        bof = eof = true;
}

Variant ClientDataSet::Private::currentValue(int column) const
{
    // During a calc-fields pass the real state is in savedState, so calculations read the edit
    // buffer while a row is being edited.
    const bool editing = state == DataSetState::Edit || state == DataSetState::Insert
        || (state == DataSetState::CalcFields
            && (savedState == DataSetState::Edit || savedState == DataSetState::Insert));
    // A peek at the row being edited reads the edit buffer; any other peek, including one during
    // an insert, reads the stored row.
    if (peek >= 0 && !(editing && peek == cur && editId >= 0))
        return store->value(view[size_t(peek)], column);
    if (editing)
        return edit.value(column);
    const int id = currentId();
    return id >= 0 ? store->value(id, column) : Variant();
}

RowOrder ClientDataSet::Private::rowOrder() const
{
    const IndexDef index = q.currentIndex();
    std::vector<RowOrder::Column> cols;
    if (!index.fields.isEmpty() && store) {
        const QStringList desc = index.descFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &raw : index.fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString name = raw.trimmed();
            // Index fields are looked up among the store's columns; an unknown name raises, and
            // callers such as resort rely on that.
            const int col = Packets::indexOf(store->defs(), name);
            if (col < 0)
                throw Exception(QStringLiteral("%1: Field '%2' not found").arg(q.objectName(), name));
            // A column is descending when the whole index is, or when it is listed in descFields.
            const bool descending = (index.options & ixDescending) != 0 || desc.contains(name, Qt::CaseInsensitive);
            cols.push_back({ col, descending });
        }
    }
    // An empty store allows an order to be built when there is no store; with no columns the order
    // is empty.
    static const RecordStore none { FieldDefs {} };
    return RowOrder(store ? *store : none, std::move(cols), (index.options & ixCaseInsensitive) != 0, dataCodePage());
}

void ClientDataSet::Private::sortView()
{
    RowOrder order = rowOrder();
    if (order.isEmpty())
        return;
    order.prepare(view);
    // A stable sort keeps rows with equal keys in store order.
    std::stable_sort(view.begin(), view.end(), order);
}

void ClientDataSet::Private::placeInView(int id)
{
    const RowOrder order = rowOrder();
    auto it = std::find(view.begin(), view.end(), id);
    // In natural order a new row goes in at insertPos, while a row already in the view keeps its
    // place.
    if (order.isEmpty()) {
        if (it == view.end()) {
            view.insert(view.begin() + qBound(0, insertPos, int(view.size())), id);
            cur = qBound(0, insertPos, int(view.size()) - 1);
        } else {
            cur = int(it - view.begin());
        }
        return;
    }
    // The row is taken out first so that the rest stays sorted for upper_bound; it goes back after
    // any equal keys, and the cursor follows it.
    if (it != view.end())
        view.erase(it);
    auto at = std::upper_bound(view.begin(), view.end(), id, order);
    cur = int(at - view.begin());
    view.insert(at, id);
}

void ClientDataSet::Private::recalc()
{
    // The calc row is cleared on every call; values stay null when there is no handler or the
    // dataset is closed.
    calc = Row(calcCount, Variant::null());
    const DataSetNotify h = handlers[size_t(DataSetEvent::CalcFields)];
    if (calcCount == 0 || !h || state == DataSetState::Inactive)
        return;
    // The real state is kept in savedState, so currentValue knows whether to read the edit buffer,
    // and it is restored even when the handler throws.
    savedState = state;
    state = DataSetState::CalcFields;
    try {
        h(q);
    } catch (...) {
        state = savedState;
        throw;
    }
    state = savedState;
}

void ClientDataSet::Private::recordMoved()
{
    recalc();
    // Each open detail rebinds to the nested rows of the new current row.
    for (const QPointer<ClientDataSet> &detail : std::as_const(details)) {
        if (detail && detail->isActive())
            detail->d->bindToMaster();
    }
}

void ClientDataSet::Private::bindToMaster()
{
    ClientDataSet &master = dataSetField->dataSet();
    Private &m = *master.d;
    const int col = dataSetField->storageIndex();
    const int ord = m.store ? m.store->nestedOrdinal(col) : -1;
    // A field that is not a nested column of the master's store leaves the detail as it is.
    if (ord < 0)
        return;
    StorePtr s;
    const bool editing = m.state == DataSetState::Edit || m.state == DataSetState::Insert;
    // While the master edits, the detail shows the edit buffer's nested stores; otherwise it shows
    // the stored row's; when neither exists, it shows a fresh empty store.
    if (editing && size_t(ord) < m.editNested.size())
        s = m.editNested[size_t(ord)];
    else if (!editing && m.currentId() >= 0)
        s = m.store->nested(m.currentId(), ord);
    if (!s)
        s = m.store->newNestedStore(col, -1);
    bindStore(s);
}

void ClientDataSet::Private::bindStore(StorePtr s)
{
    // For the same store only the view is refreshed, so the cursor and any edit survive.
    if (s == store) {
        ensureView();
        return;
    }
    // Switching stores drops the detail's edit buffer without firing events.
    edit.clear();
    editNested.clear();
    isModified = false;
    if (state != DataSetState::Inactive)
        state = DataSetState::Browse;
    store = std::move(s);
    cur = -1;
    rebuildView(-1);
    cur = view.empty() ? -1 : 0;
    bof = true;
    eof = view.empty();
    recordMoved();
    // Clones switch along with the store, so they keep sharing it.
    for (const QPointer<ClientDataSet> &clone : std::as_const(clones)) {
        if (clone && clone->isActive())
            clone->d->bindStore(store);
    }
    notifyChanged();
}

void ClientDataSet::Private::setState(DataSetState s)
{
    // Data sources hear about a state change only when the state actually changes.
    if (state == s)
        return;
    state = s;
    notifyState();
}

void ClientDataSet::Private::matchFields(const FieldDefs &defs)
{
    for (const auto &f : fields) {
        // Data fields lose their columns first; a field with no matching column keeps -1, and
        // setFieldValue raises for it.
        if (!f->isCalculated())
            f->m_storage = -1;
    }
    for (int i = 0; i < defs.size(); ++i) {
        const FieldDef &def = defs[i];
        Field *f = q.findField(def.name);
        // A calculated field whose name is also a packet column is refused.
        if (f && f->isCalculated())
            throw Exception(
                QStringLiteral("%1: Calculated field '%2' is also a data column").arg(q.objectName(), def.name));
        if (!f) {
            // Packet columns with no field get new fields that take required, read-only, hidden
            // and label from the column's definition.
            fields.push_back(std::make_unique<Field>(q, def.name, def.type, def.size));
            f = fields.back().get();
            f->setRequired(def.has(FieldDef::Required));
            f->setReadOnly(def.has(FieldDef::ReadOnly));
            f->setVisible(!def.has(FieldDef::Hidden));
            if (!def.label.isEmpty())
                f->setDisplayLabel(def.label);
        }
        f->m_type = def.type;
        // The packet's size replaces the field's size unless the packet gives 0 and the field
        // already has a size.
        if (def.size > 0 || f->m_size == 0)
            f->m_size = def.size;
        f->setKey(def.has(FieldDef::Key));
        f->m_storage = i;
    }
}

void ClientDataSet::Private::loadPacket(const DataPacket &packet, bool reset)
{
    // A reset creates a new store and rematches fields; otherwise the rows are appended to the
    // existing store.
    if (reset) {
        matchFields(packet.fields);
        store = std::make_shared<RecordStore>(packet.fields);
        cur = -1;
    }
    // A packet in natural order lands at the end of a view that was up to
    // date: append it rather than rebuild the view from every row.
    const bool appendable = !reset && viewRevision == store->revision() && rowOrder().isEmpty();
    // first is the id of the first appended row; appended ids run from first to the store's size.
    const int first = store->appendFetched(packet.rows);
    allFetched = packet.eof;
    const bool wasEmpty = view.empty();
    if (appendable) {
        const int end = store->size();
        for (int id = first; id < end; ++id)
            view.push_back(id);
        viewRevision = store->revision();
        if (cur < 0 && !view.empty())
            cur = 0;
    } else {
        rebuildView(currentId());
    }
    // On a reset, or when the first rows arrive, the cursor goes to the first row.
    if (reset || wasEmpty) {
        cur = view.empty() ? -1 : 0;
        bof = true;
    }
    // eof is cleared whenever rows exist, so after a fetch on demand moveBy can go past the old
    // last row.
    eof = view.empty();
}

DataPacket ClientDataSet::Private::fetch(int count, bool reset)
{
    // The provider is asked for count rows, with reset telling it whether to start again.
    const Variant answer = server->call(QLatin1String(AppServerMembers::GetRecords), provider, count, reset);
    return Packets::decodePacket(answer);
}

void ClientDataSet::Private::beginInsert()
{
    ensureView();
    // Every cell starts null; each nested column gets an empty value and its own fresh nested
    // store, in column order.
    edit = Row(store->defs().size(), Variant::null());
    editNested.clear();
    for (int col : store->nestedColumns()) {
        edit[col] = Variant();
        editNested.push_back(store->newNestedStore(col, -1));
    }
    editId = -1;
    isModified = false;
    setState(DataSetState::Insert);
    // Details rebind to the new row's empty nested stores before the new-record handler runs.
    recordMoved();
    try {
        fire(DataSetEvent::NewRecord);
    } catch (...) {
        edit.clear();
        editNested.clear();
        setState(DataSetState::Browse);
        recordMoved();
        throw;
    }
    if (state != DataSetState::Insert)
        return; // the new-record handler cancelled the row
    // Values set by the new-record handler do not count as modifications, so an untouched new row
    // is cancelled rather than posted.
    isModified = false;
    fire(DataSetEvent::AfterInsert);
    notifyChanged();
    fire(DataSetEvent::AfterScroll);
}

void ClientDataSet::Private::storeEdit()
{
    if (state == DataSetState::Insert) {
        // The new row goes before the row now at insertPos, or at the end when insertPos is past
        // the view.
        const int before = size_t(insertPos) < view.size() ? view[size_t(insertPos)] : -1;
        const int id = store->insertRecord(
            edit, editNested, logChanges ? UpdateStatus::Inserted : UpdateStatus::Unmodified, before);
        placeInView(id);
    } else {
        store->modify(editId, edit, logChanges);
        placeInView(editId);
    }
    // The view was updated in place, so ensureView does not rebuild it.
    viewRevision = store->revision();
    edit.clear();
    editNested.clear();
    editId = -1;
    isModified = false;
    bof = eof = false;
    setState(DataSetState::Browse);
    // A stored detail row marks an editing master as modified, so the master's post keeps the
    // nested change.
    masterFollows();
    recordMoved();
}

void ClientDataSet::Private::masterFollows()
{
    if (!dataSetField)
        return;
    Private &m = *dataSetField->dataSet().d;
    if (m.state == DataSetState::Edit || m.state == DataSetState::Insert)
        m.isModified = true;
}

int ClientDataSet::Private::moveTo(int position)
{
    const int from = cur;
    // The position is clamped and the signed distance is answered. Example: cur 2, position 10,
    // five rows gives cur 4 and answers 2.
    cur = view.empty() ? -1 : qBound(0, position, int(view.size()) - 1);
    return cur - from;
}

// ---- notifications

void ClientDataSet::Private::finishOpen()
{
    notifyActive();
    fire(DataSetEvent::AfterOpen);
    // After-scroll fires on open only when there are rows.
    if (!q.isEmpty())
        fire(DataSetEvent::AfterScroll);
}

void ClientDataSet::Private::afterMove(int moved)
{
    recordMoved();
    notifyScrolled(moved);
    fire(DataSetEvent::AfterScroll);
}

void ClientDataSet::Private::notifyActive()
{
    tellSources([](DataSource &s) { s.notifyActiveChanged(); });
}

void ClientDataSet::Private::notifyChanged()
{
    tellSources([](DataSource &s) { s.notifyDataSetChanged(); });
}

void ClientDataSet::Private::notifyScrolled(int distance)
{
    tellSources([distance](DataSource &s) { s.notifyScrolled(distance); });
}

void ClientDataSet::Private::notifyRecord(Field *field)
{
    tellSources([field](DataSource &s) { s.notifyRecordChanged(field); });
}

void ClientDataSet::Private::notifyState()
{
    tellSources([](DataSource &s) { s.notifyStateChanged(); });
}

void ClientDataSet::Private::notifyUpdateData()
{
    // Editors hand in their text even while controls are held back.
    tellSources([](DataSource &s) { s.notifyUpdateData(); }, true);
}

} // namespace tessaro
