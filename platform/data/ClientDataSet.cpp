/*
 * Implements the client dataset's public operations over its Private state d: the field list,
 * opening and closing, the edit, insert, post, cancel and delete cycle, event handlers and control
 * notification. Rows live in d->store, d->view lists the visible row ids in order, and d->cur
 * indexes into view, with -1 when there is no row. Most operations fire their before-events
 * through fireBefore, which can refuse and leave the dataset unchanged, then change state and fire
 * the after-events. A nested dataset reaches its master through d->dataSetField, and the master
 * lists it in d->details, so close, post and cancel cascade from master to details.
 */
#include "data/ClientDataSetPrivate.h"

#include "core/CodePage.h"
#include "core/Exception.h"

namespace tessaro {

namespace {
[[noreturn]] void fail(const QString &text)
{
    // Every failure raises Exception with the message text; the function is noreturn, so callers
    // need no return after it.
    throw Exception(text);
}
} // namespace

ClientDataSet::ClientDataSet(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(*this))
{
}

ClientDataSet::~ClientDataSet()
{
    // The loop runs over a copy because setDataSet(nullptr) changes d->sources while it runs.
    const auto sources = d->sources; // each one takes itself off the list
    for (const QPointer<DataSource> &s : sources) {
        if (s)
            s->setDataSet(nullptr);
    }
    // A nested dataset removes itself from its master's details and clears the field's pointer to
    // it, so neither side keeps a dangling reference.
    if (d->dataSetField) {
        auto &masterDetails = d->dataSetField->dataSet().d->details;
        masterDetails.removeAll(QPointer<ClientDataSet>(this));
        d->dataSetField->m_nested = nullptr;
    }
    // Details lose their link to this master, so they do not reach back into it later.
    for (const QPointer<ClientDataSet> &detail : std::as_const(d->details)) {
        if (detail)
            detail->d->dataSetField = nullptr;
    }
}

// ---- fields

Field &ClientDataSet::addField(const QString &name, FieldType type, int size, FieldKind kind)
{
    // Names must be unique without regard to case, because findField compares case-insensitively.
    if (findField(name))
        fail(QStringLiteral("Duplicate field name '%1'").arg(name));
    if (kind == FieldKind::Data && isActive())
        fail(QStringLiteral("Cannot add data field '%1' to an open dataset").arg(name));
    auto field = std::make_unique<Field>(*this, name, type, size, kind);
    if (kind != FieldKind::Data) {
        // Non-data fields are numbered in order of addition into the separate calc buffer, which
        // grows to match.
        field->m_storage = d->calcCount++;
        d->calc.resize(d->calcCount);
    }
    d->fields.push_back(std::move(field));
    return *d->fields.back();
}

void ClientDataSet::removeField(const QString &name)
{
    if (isActive())
        fail(QStringLiteral("Cannot remove field '%1' from an open dataset").arg(name));
    Field *f = findField(name);
    // An unknown name is ignored.
    if (!f)
        return;
    d->fields.erase(d->fields.begin() + f->index());
}

int ClientDataSet::fieldCount() const
{
    return int(d->fields.size());
}

Field *ClientDataSet::field(int index) const
{
    // Out-of-range indexes give nullptr instead of raising.
    return index >= 0 && size_t(index) < d->fields.size() ? d->fields[size_t(index)].get() : nullptr;
}

QList<Field *> ClientDataSet::fields() const
{
    QList<Field *> out;
    for (const auto &f : d->fields)
        out.append(f.get());
    return out;
}

Field *ClientDataSet::findField(const QString &name) const
{
    for (const auto &f : d->fields) {
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

Field &ClientDataSet::fieldByName(const QString &name) const
{
    Field *f = findField(name);
    if (!f)
        fail(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return *f;
}

FieldDefs ClientDataSet::fieldDefs() const
{
    // While data is loaded, the packet's own definitions are returned instead of the declared
    // fields.
    if (d->store)
        return d->store->defs();
    FieldDefs defs;
    for (const auto &f : d->fields) {
        // Calculated fields have no column in a packet, so they are left out.
        if (f->isCalculated())
            continue;
        int flags = (f->isRequired() ? FieldDef::Required : 0) | (f->isReadOnly() ? FieldDef::ReadOnly : 0)
            | (f->isKey() ? FieldDef::Key : 0);
        defs.append(FieldDef { f->fieldName(), f->dataType(), f->size(), flags, {}, {} });
    }
    return defs;
}

int ClientDataSet::dataCodePage() const
{
    return d->dataCodePage();
}

void ClientDataSet::setDataCodePage(int codePage)
{
    d->codePage = codePage;
}

QStringList ClientDataSet::controlType() const
{
    return d->controlTypes;
}

void ClientDataSet::setControlType(const QStringList &entries)
{
    d->controlTypes = entries;
}

ControlTypeEntry ClientDataSet::controlTypeOf(const QString &fieldName) const
{
    // Entries are parsed on each lookup. The first whose field name matches without regard to case
    // wins, and no match gives a default-constructed entry.
    for (const QString &e : std::as_const(d->controlTypes)) {
        ControlTypeEntry entry = ControlTypeEntry::parse(e);
        if (entry.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return {};
}

// ---- open and close

void ClientDataSet::open()
{
    // Opening an open dataset does nothing.
    if (isActive())
        return;
    if (d->dataSetField) {
        ClientDataSet &master = d->dataSetField->dataSet();
        if (!master.isActive())
            fail(QStringLiteral("%1: Cannot open a nested dataset while its master is closed").arg(objectName()));
        // The master's column for this nested field; its child definitions describe the nested
        // rows.
        const int column = d->dataSetField->storageIndex();
        if (column < 0)
            fail(QStringLiteral("%1: The master's data has no column %2")
                     .arg(objectName(), d->dataSetField->fieldName()));
        if (!d->fireBefore(DataSetEvent::BeforeOpen))
            return;
        d->matchFields(master.d->store->defs()[column].children);
        d->state = DataSetState::Browse;
        // Nested rows come from the master's data, so there is nothing further to fetch.
        d->allFetched = true;
        d->bindToMaster();
    } else {
        // A top-level dataset needs a server and a provider name before anything is fetched.
        if (!d->server || d->provider.isEmpty())
            fail(QStringLiteral("%1: Missing data provider or data packet").arg(objectName()));
        if (!d->fireBefore(DataSetEvent::BeforeOpen))
            return;
        d->loadPacket(d->fetch(d->packetRecords, true), true);
        d->state = DataSetState::Browse;
        d->recordMoved();
    }
    d->finishOpen();
}

void ClientDataSet::close()
{
    if (!isActive())
        return;
    if (!d->fireBefore(DataSetEvent::BeforeClose))
        return;
    // Details close before this dataset drops its store.
    for (const QPointer<ClientDataSet> &detail : std::as_const(d->details)) {
        if (detail)
            detail->close();
    }
    d->state = DataSetState::Inactive;
    d->edit.clear();
    d->editNested.clear();
    d->store.reset();
    d->view.clear();
    d->cur = -1;
    d->bof = d->eof = true;
    d->isModified = false;
    d->notifyActive();
    d->fire(DataSetEvent::AfterClose);
}

bool ClientDataSet::isActive() const
{
    return d->state != DataSetState::Inactive;
}

DataSetState ClientDataSet::state() const
{
    return d->state;
}

// An empty packet carrying the declared field definitions goes through setData, so it opens like
// any loaded packet.
void ClientDataSet::createDataSet()
{
    DataPacket p;
    p.fields = fieldDefs();
    setData(Packets::encode(p));
}

void ClientDataSet::setData(const Variant &packet)
{
    // Decoding happens first, so an exception from decodePacket leaves the current data open.
    const DataPacket p = Packets::decodePacket(packet);
    close();
    if (isActive())
        return; // before-close refused
    if (!d->fireBefore(DataSetEvent::BeforeOpen))
        return;
    d->loadPacket(p, true);
    d->allFetched = true;
    d->state = DataSetState::Browse;
    d->recordMoved();
    d->finishOpen();
}

Variant ClientDataSet::data() const
{
    DataPacket p;
    if (d->store) {
        p.fields = d->store->defs();
        // Rows are written in view order.
        for (int id : d->view)
            p.rows.append(d->store->packetRow(id));
    }
    return Packets::encode(p);
}

// ---- editing

void ClientDataSet::append()
{
    d->checkActive();
    d->checkBrowse();
    if (!d->fireBefore(DataSetEvent::BeforeInsert) || !d->fireBefore(DataSetEvent::BeforeScroll))
        return;
    // Append targets the position after the last visible row.
    d->insertPos = int(d->view.size());
    d->beginInsert();
}

void ClientDataSet::insert()
{
    d->checkActive();
    d->checkBrowse();
    if (!d->fireBefore(DataSetEvent::BeforeInsert) || !d->fireBefore(DataSetEvent::BeforeScroll))
        return;
    // Insert targets the current row, or position 0 when cur is -1 on an empty dataset.
    d->insertPos = qMax(d->cur, 0);
    d->beginInsert();
}

void ClientDataSet::edit()
{
    d->checkActive();
    // Already editing or inserting: nothing to do.
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        return;
    d->ensureView();
    // On an empty dataset, edit turns into an insert.
    if (d->view.empty()) {
        insert();
        return;
    }
    if (!d->fireBefore(DataSetEvent::BeforeEdit))
        return;
    // The edit buffer starts as a copy of the current row's values and nested stores, and editId
    // remembers which row is being edited.
    d->edit = d->store->values(d->currentId());
    d->editNested = d->store->nestedStores(d->currentId());
    d->editId = d->currentId();
    d->isModified = false;
    d->setState(DataSetState::Edit);
    d->recalc();
    d->fire(DataSetEvent::AfterEdit);
}

void ClientDataSet::post()
{
    d->checkActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        fail(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    // Controls push pending input into the edit buffer first, so the checks below see it.
    d->notifyUpdateData();
    // Details still editing are posted before this row is stored.
    for (const QPointer<ClientDataSet> &detail : std::as_const(d->details)) {
        if (detail && (detail->state() == DataSetState::Edit || detail->state() == DataSetState::Insert))
            detail->post();
    }
    // BeforePost goes through fire rather than fireBefore, so its result is not checked.
    d->fire(DataSetEvent::BeforePost);
    for (const auto &f : d->fields) {
        // A required field whose buffered value is empty or null raises, naming its display label,
        // and the dataset stays in edit or insert mode. Calculated fields, fields without storage
        // and dataset fields are not checked.
        if (f->isRequired() && !f->isCalculated() && f->storageIndex() >= 0 && f->dataType() != FieldType::DataSet
            && d->edit.value(f->storageIndex()).isEmptyOrNull())
            fail(QStringLiteral("Field '%1' must have a value").arg(f->displayLabel()));
    }
    d->storeEdit();
    d->fire(DataSetEvent::AfterPost);
    d->notifyChanged();
}

void ClientDataSet::cancel()
{
    // Outside edit and insert mode, cancel does nothing.
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        return;
    if (!d->fireBefore(DataSetEvent::BeforeCancel))
        return;
    for (const QPointer<ClientDataSet> &detail : std::as_const(d->details)) {
        if (detail)
            detail->cancel();
    }
    d->edit.clear();
    d->editNested.clear();
    d->isModified = false;
    d->setState(DataSetState::Browse);
    d->recordMoved();
    d->fire(DataSetEvent::AfterCancel);
    d->notifyChanged();
}

void ClientDataSet::deleteRecord()
{
    d->checkActive();
    if (d->state == DataSetState::Insert) {
        // Deleting during an insert discards the pending row instead of removing a stored one.
        cancel();
        return;
    }
    d->ensureView();
    if (d->view.empty())
        fail(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(objectName()));
    if (!d->fireBefore(DataSetEvent::BeforeDelete) || !d->fireBefore(DataSetEvent::BeforeScroll))
        return;
    const int id = d->currentId();
    d->edit.clear();
    d->editNested.clear();
    d->isModified = false;
    d->store->remove(id, d->logChanges);
    d->view.erase(d->view.begin() + d->cur);
    // Records the store revision that the view now matches.
    d->viewRevision = d->store->revision();
    // Deleting the last row moves cur back one: with 3 rows and cur 2, cur becomes 1. Deleting the
    // only row leaves cur -1 with bof and eof set.
    if (size_t(d->cur) >= d->view.size())
        d->cur = int(d->view.size()) - 1;
    d->bof = d->eof = d->view.empty();
    if (d->state != DataSetState::Browse)
        d->setState(DataSetState::Browse);
    d->masterFollows();
    d->recordMoved();
    d->fire(DataSetEvent::AfterDelete);
    d->fire(DataSetEvent::AfterScroll);
    d->notifyChanged();
}

bool ClientDataSet::modified() const
{
    return d->isModified;
}

void ClientDataSet::checkBrowseMode()
{
    d->checkActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        return;
    d->notifyUpdateData();
    // Pending changes are posted, and an untouched edit is cancelled.
    if (d->isModified)
        post();
    else
        cancel();
}

// ---- events, controls

const DataSetNotify &ClientDataSet::handler(DataSetEvent event) const
{
    // Handlers are stored in an array indexed by the event's enum value.
    return d->handlers[size_t(event)];
}

void ClientDataSet::setHandler(DataSetEvent event, DataSetNotify handler)
{
    d->handlers[size_t(event)] = std::move(handler);
}

void ClientDataSet::disableControls()
{
    ++d->disableCount;
}

void ClientDataSet::enableControls()
{
    // Unbalanced calls are ignored, so the count never goes below 0. Calls nest, and only the call
    // that brings the count back to 0 sends state and change notifications.
    if (d->disableCount == 0)
        return;
    if (--d->disableCount == 0) {
        d->notifyState();
        d->notifyChanged();
    }
}

bool ClientDataSet::controlsDisabled() const
{
    return d->disableCount > 0;
}

QList<DataSource *> ClientDataSet::dataSources() const
{
    QList<DataSource *> out;
    for (const QPointer<DataSource> &s : std::as_const(d->sources)) {
        // Sources that were already destroyed are skipped.
        if (s)
            out.append(s.data());
    }
    return out;
}

} // namespace tessaro
