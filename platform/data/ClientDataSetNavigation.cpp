/*
 * Cursor movement, bookmarks, key search, index selection, clones and nested binding. Every move
 * follows the same order: check that the dataset is open, settle pending edits, bring the view up
 * to date with the store, fire before-scroll, where EAbort cancels, move, set bof and eof, then
 * call afterMove. afterMove recalculates, rebinds details, notifies data sources and fires
 * after-scroll. Bookmarks are row ids in the shared store, so they survive re-sorting and are
 * found by a linear scan of the view. Index changes go through Private::resort, which restores the
 * previous order when the new one fails.
 */
#include "data/ClientDataSetPrivate.h"

#include "core/Exception.h"

#include <algorithm>

namespace tessaro {

namespace {
[[noreturn]] void fail(const QString &text)
{
    throw Exception(text);
}
} // namespace

// ---- navigation

void ClientDataSet::first()
{
    d->checkActive();
    d->checkBrowse();
    d->ensureView();
    if (!d->fireBefore(DataSetEvent::BeforeScroll))
        return;
    const int moved = d->moveTo(0);
    // first always sets bof, while eof is set only when there are no rows.
    d->bof = true;
    d->eof = d->view.empty();
    d->afterMove(moved);
}

void ClientDataSet::last()
{
    d->checkActive();
    d->checkBrowse();
    d->ensureView();
    if (!d->fireBefore(DataSetEvent::BeforeScroll))
        return;
    if (d->fetchOnDemand) {
        // Every remaining packet is fetched first so that last reaches the true last row; the loop
        // also stops when a packet brings zero rows.
        while (!allFetched() && getNextPacket() > 0) { }
    }
    const int moved = d->moveTo(int(d->view.size()) - 1);
    d->eof = true;
    d->bof = d->view.empty();
    d->afterMove(moved);
}

void ClientDataSet::next()
{
    moveBy(1);
}

void ClientDataSet::prior()
{
    moveBy(-1);
}

int ClientDataSet::moveBy(int distance)
{
    d->checkActive();
    d->checkBrowse();
    d->ensureView();
    if (distance == 0)
        return 0;
    // The scroll events fire even at the ends: a before-scroll handler may
    // fetch the next packet, which clears the end flag and lets the move happen.
    if (!d->fireBefore(DataSetEvent::BeforeScroll))
        return 0;
    // At an end, after-scroll still fires but the cursor stays and 0 is answered.
    if ((distance > 0 && d->eof) || (distance < 0 && d->bof)) {
        d->fire(DataSetEvent::AfterScroll);
        return 0;
    }
    // 64-bit arithmetic keeps cur plus a very large distance from overflowing.
    const qint64 target = qint64(d->cur) + distance;
    if (distance > 0 && d->fetchOnDemand) {
        // Packets are fetched only until the target falls inside the rows held.
        while (target >= qint64(d->view.size()) && !allFetched() && getNextPacket() > 0) { }
    }
    const int size = int(d->view.size());
    // The target is clamped into the view. Example: cur 3, five rows, distance 4 gives target 7,
    // moveTo(4), moved 1, and eof becomes true because 7 >= 5.
    const int moved = d->moveTo(int(qBound(qint64(0), target, qint64(qMax(size - 1, 0)))));
    if (distance > 0) {
        d->eof = target >= size;
        // The opposite end flag is cleared only when the cursor actually moved.
        if (moved != 0)
            d->bof = false;
    } else {
        d->bof = target < 0;
        if (moved != 0)
            d->eof = false;
    }
    // With no rows the cursor stands at both ends.
    if (size == 0)
        d->bof = d->eof = true;
    d->afterMove(moved);
    return moved;
}

bool ClientDataSet::bof() const
{
    return d->bof;
}

bool ClientDataSet::eof() const
{
    return d->eof;
}

bool ClientDataSet::isEmpty() const
{
    // A row being inserted into an empty dataset makes it not empty.
    return recordCount() == 0 && d->state != DataSetState::Insert;
}

int ClientDataSet::recordCount() const
{
    d->ensureView();
    return int(d->view.size());
}

int ClientDataSet::recNo() const
{
    d->ensureView();
    if (d->state == DataSetState::Insert)
        return d->insertPos + 1;
    return d->cur + 1;
}

void ClientDataSet::setRecNo(int recNo)
{
    d->checkActive();
    // The jump is relative. Example: from row 3, setRecNo(1) calls moveBy(-2); an out-of-range
    // number is clamped and sets bof or eof.
    moveBy(recNo - this->recNo());
}

// ---- bookmarks

Bookmark ClientDataSet::bookmark() const
{
    d->ensureView();
    // A bookmark is the row id in the store; a row being inserted has none yet.
    return d->state == DataSetState::Insert ? NoBookmark : Bookmark(d->currentId());
}

Bookmark ClientDataSet::bookmarkAt(int row) const
{
    if (!isActive())
        return NoBookmark;
    d->ensureView();
    return row >= 0 && size_t(row) < d->view.size() ? Bookmark(d->view[size_t(row)]) : NoBookmark;
}

bool ClientDataSet::bookmarkValid(Bookmark bookmark) const
{
    d->ensureView();
    // Checked by a linear scan of the view, so a row that was deleted or filtered out is invalid.
    return bookmark >= 0 && std::find(d->view.begin(), d->view.end(), int(bookmark)) != d->view.end();
}

void ClientDataSet::gotoBookmark(Bookmark bookmark)
{
    d->checkActive();
    d->checkBrowse();
    d->ensureView();
    auto it = std::find(d->view.begin(), d->view.end(), int(bookmark));
    // The bookmark is checked before before-scroll fires, so a stale one raises even when a
    // handler would have aborted.
    if (bookmark < 0 || it == d->view.end())
        fail(QStringLiteral("%1: Record not found").arg(objectName()));
    if (!d->fireBefore(DataSetEvent::BeforeScroll))
        return;
    const int moved = d->moveTo(int(it - d->view.begin()));
    d->bof = d->eof = false;
    d->afterMove(moved);
}

// ---- search

namespace {

// Compares the key columns of a stored row with the wanted values; the case and partial options
// apply to text columns only.
struct KeyMatcher {
    QList<int> columns;
    VariantList values;
    QList<bool> text;
    bool ci = false;
    bool partial = false;

    bool matches(const RecordStore &store, int id) const
    {
        for (int i = 0; i < columns.size(); ++i) {
            const Variant v = store.value(id, columns[i]);
            const Variant &want = values.at(i);
            // An empty or null key matches only an empty or null cell, and the reverse also holds.
            if (want.isEmptyOrNull() || v.isEmptyOrNull()) {
                if (want.isEmptyOrNull() != v.isEmptyOrNull())
                    return false;
                continue;
            }
            if (text[i]) {
                const auto cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
                const QString have = v.toString(), key = want.toString();
                // A partial key is a prefix: "Ab" matches "Abbot", but a full key must be equal.
                if (partial ? !have.startsWith(key, cs) : have.compare(key, cs) != 0)
                    return false;
            } else if (compareValues(v, want) != 0) {
                return false;
            }
        }
        return true;
    }
};

KeyMatcher makeMatcher(const ClientDataSet &ds, const QString &keyFields, const Variant &values, int options)
{
    KeyMatcher m;
    m.ci = (options & loCaseInsensitive) != 0;
    m.partial = (options & loPartialKey) != 0;
    const QStringList names = keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // A scalar is wrapped when there is one key field; otherwise the values are taken as a list.
    // Example: "Name;City" needs two values.
    const VariantList given = names.size() == 1 && !values.isArray() ? VariantList { values } : values.toList();
    if (given.size() != names.size())
        throw Exception(QStringLiteral("%1: %2 key values for %3 key fields")
                            .arg(ds.objectName())
                            .arg(given.size())
                            .arg(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        Field &f = ds.fieldByName(names[i].trimmed());
        // Calculated fields and fields without a data column cannot be matched against the store.
        if (f.isCalculated() || f.storageIndex() < 0)
            throw Exception(QStringLiteral("Field '%1' cannot be searched").arg(f.fieldName()));
        m.columns.append(f.storageIndex());
        m.text.append(FieldTypes::isText(f.dataType()));
        Variant v;
        try {
            // Text keys are compared as strings; when conversion fails, the value given is kept as
            // it is.
            v = m.text.last() ? Variant(given[i].toString()) : given[i];
        } catch (const EVariantError &) {
            v = given[i];
        }
        m.values.append(v);
    }
    return m;
}

} // namespace

bool ClientDataSet::locate(const QString &keyFields, const Variant &values, int options)
{
    d->checkActive();
    d->checkBrowse();
    d->ensureView();
    // The matcher is built before before-scroll fires, so malformed keys raise even when a handler
    // would abort.
    const KeyMatcher m = makeMatcher(*this, keyFields, values, options);
    if (!d->fireBefore(DataSetEvent::BeforeScroll))
        return false;
    for (size_t i = 0; i < d->view.size(); ++i) {
        if (m.matches(*d->store, d->view[i])) {
            const int moved = d->moveTo(int(i));
            d->bof = d->eof = false;
            d->afterMove(moved);
            return true;
        }
    }
    // When nothing matches, the cursor stays and no after-scroll fires, although before-scroll
    // already has.
    return false;
}

Variant ClientDataSet::lookup(const QString &keyFields, const Variant &values, const QString &resultFields)
{
    d->checkActive();
    d->ensureView();
    // lookup takes no search options, settles no edits and fires no scroll events.
    const KeyMatcher m = makeMatcher(*this, keyFields, values, 0);
    for (size_t i = 0; i < d->view.size(); ++i) {
        if (!m.matches(*d->store, d->view[i]))
            continue;
        // The peek makes fieldByName(...).value() read row i, with its calculated fields, until
        // the return.
        RowPeek peek(*this, int(i));
        const QStringList names = resultFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (names.size() == 1)
            return fieldByName(names[0].trimmed()).value();
        VariantList out;
        for (const QString &n : names)
            out.append(fieldByName(n.trimmed()).value());
        return Variant::fromList(out);
    }
    return Variant::null();
}

// ---- indexes

QString ClientDataSet::indexFieldNames() const
{
    return d->indexFieldNames;
}

void ClientDataSet::setIndexFieldNames(const QString &fields)
{
    // The previous names are kept so that resort can restore them when the new order cannot be
    // built.
    const QString oldFields = d->indexFieldNames, oldName = d->indexName;
    d->indexFieldNames = fields;
    d->indexName.clear();
    d->resort(oldFields, oldName);
}

QString ClientDataSet::indexName() const
{
    return d->indexName;
}

void ClientDataSet::setIndexName(const QString &name)
{
    // An empty name is allowed and clears the named index.
    if (!name.isEmpty() && !findIndexDef(name))
        fail(QStringLiteral("%1: Index '%2' not found").arg(objectName(), name));
    const QString oldFields = d->indexFieldNames, oldName = d->indexName;
    d->indexName = name;
    d->indexFieldNames.clear();
    d->resort(oldFields, oldName);
}

QList<IndexDef> ClientDataSet::indexDefs() const
{
    return d->indexDefs;
}

void ClientDataSet::addIndexDef(const IndexDef &def)
{
    for (IndexDef &existing : d->indexDefs) {
        // A definition with the same name in any case is replaced, and the view is re-sorted only
        // if that index is in force; a new definition causes no re-sort.
        if (existing.name.compare(def.name, Qt::CaseInsensitive) == 0) {
            existing = def;
            if (d->indexName.compare(def.name, Qt::CaseInsensitive) == 0)
                d->resort(d->indexFieldNames, d->indexName);
            return;
        }
    }
    d->indexDefs.append(def);
}

void ClientDataSet::removeIndexDef(const QString &name)
{
    // Dropping the index in force first returns the view to natural order.
    if (d->indexName.compare(name, Qt::CaseInsensitive) == 0)
        setIndexName({});
    d->indexDefs.removeIf([&](const IndexDef &def) { return def.name.compare(name, Qt::CaseInsensitive) == 0; });
}

const IndexDef *ClientDataSet::findIndexDef(const QString &name) const
{
    for (const IndexDef &def : d->indexDefs) {
        if (def.name.compare(name, Qt::CaseInsensitive) == 0)
            return &def;
    }
    return nullptr;
}

IndexDef ClientDataSet::currentIndex() const
{
    // The named index wins; a name with no definition falls back to the field list.
    if (const IndexDef *def = d->indexName.isEmpty() ? nullptr : findIndexDef(d->indexName))
        return *def;
    // The field list as an unnamed ascending index with no options.
    return IndexDef { {}, d->indexFieldNames, {}, 0 };
}

void ClientDataSet::Private::resort(const QString &oldFields, const QString &oldName)
{
    // Without a store the names are only recorded and are used at the next view rebuild.
    if (!store)
        return;
    // Pending edits are settled before rows are reordered.
    checkBrowse();
    try {
        // The view is rebuilt in the new order, with the cursor kept on the same row id.
        rebuildView(currentId());
    } catch (...) {
        indexFieldNames = oldFields; // an unknown field leaves the order as it was
        indexName = oldName;
        rebuildView(currentId());
        throw;
    }
    notifyChanged();
}

// ---- clones, nested datasets

void ClientDataSet::cloneCursor(ClientDataSet &source, bool reset)
{
    // The source must be open; this dataset is closed and its fields are rebuilt as copies that
    // share the source's storage indexes.
    source.d->checkActive();
    close();
    d->fields.clear();
    d->calcCount = 0;
    for (const auto &f : source.d->fields) {
        Field &c = addField(f->fieldName(), f->dataType(), f->size(), f->fieldKind());
        c.m_storage = f->m_storage;
        c.setDisplayLabel(f->m_label);
        c.setDisplayWidth(f->m_displayWidth);
        c.setVisible(f->isVisible());
        c.setReadOnly(f->isReadOnly());
        c.setRequired(f->isRequired());
        c.setKey(f->isKey());
        c.setEditMask(f->editMask());
        c.setDisplayFormat(f->displayFormat());
        c.setEditFormat(f->editFormat());
    }
    d->calc = Row(d->calcCount, Variant::null());
    d->codePage = source.d->codePage;
    d->logChanges = source.d->logChanges;
    d->controlTypes = source.d->controlTypes;
    if (!reset) {
        d->indexDefs = source.d->indexDefs;
        d->indexName = source.d->indexName;
        d->indexFieldNames = source.d->indexFieldNames;
    }
    // A clone never fetches from a provider; it sees whatever the source's store holds.
    d->allFetched = true;
    d->cloneSource = &source;
    // Dead pointers are pruned, and the clone is registered so that bindStore carries it along
    // when the source switches stores.
    source.d->clones.removeAll(QPointer<ClientDataSet>());
    source.d->clones.append(this);
    // Shared store: rows inserted, changed or deleted through either dataset are seen by both
    // through the revision check.
    d->store = source.d->store;
    d->state = DataSetState::Browse;
    d->cur = -1;
    // The view is rebuilt with no row to keep, then the cursor is placed on the first row.
    d->rebuildView(-1);
    d->cur = d->view.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->view.empty();
    d->recordMoved();
    d->notifyActive();
}

void ClientDataSet::setDataSetField(Field *field)
{
    // Binding the same field again does nothing, and the dataset stays open.
    if (field == d->dataSetField)
        return;
    if (field && field->dataType() != FieldType::DataSet)
        fail(QStringLiteral("Field '%1' does not hold nested rows").arg(field->fieldName()));
    // The dataset is closed, removed from the old master's details, and the old field's nested
    // pointer is cleared before rebinding.
    close();
    if (d->dataSetField) {
        d->dataSetField->dataSet().d->details.removeAll(QPointer<ClientDataSet>(this));
        d->dataSetField->m_nested = nullptr;
    }
    d->dataSetField = field;
    if (field) {
        field->dataSet().d->details.append(this);
        field->m_nested = this;
    }
}

Field *ClientDataSet::dataSetField() const
{
    return d->dataSetField;
}

ClientDataSet *ClientDataSet::master() const
{
    return d->dataSetField ? &d->dataSetField->dataSet() : nullptr;
}

QList<ClientDataSet *> ClientDataSet::details() const
{
    QList<ClientDataSet *> out;
    for (const QPointer<ClientDataSet> &detail : std::as_const(d->details)) {
        if (detail)
            out.append(detail.data());
    }
    return out;
}

} // namespace tessaro
