/*
 * Keeps a two-way registry between a dataset, its data sources and the data links that follow
 * them, and fans the dataset's notifications out to those links. A link joins a source's list
 * through setDataSource, and a source joins the dataset's source list through setDataSet. Every
 * notify call does nothing while the source is disabled. Otherwise it walks a copy of the link
 * list, then runs the source's own state or data handler.
 */
#include "data/DataSource.h"

#include "data/ClientDataSetPrivate.h"

namespace tessaro {

DataLink::DataLink() = default;

DataLink::~DataLink()
{
    // Detaching here takes this link off its source's list, so the source never calls a destroyed
    // link.
    setDataSource(nullptr);
}

void DataLink::setDataSource(DataSource *source)
{
    if (m_source == source)
        return;
    if (m_source)
        m_source->removeLink(this);
    m_source = source;
    if (m_source)
        m_source->addLink(this);
    activeChanged();
}

ClientDataSet *DataLink::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

bool DataLink::isActive() const
{
    ClientDataSet *ds = dataSet();
    return ds && ds->isActive();
}

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource()
{
    // Links still attached first hear activeChanged from setDataSet. Their source pointer is then
    // cleared directly, so their own destructors do not call removeLink on this destroyed source.
    setDataSet(nullptr);
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        link->m_source = nullptr;
}

void DataSource::setDataSet(ClientDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->d->sources.removeAll(QPointer<DataSource>(this));
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->d->sources.append(this);
    notifyActiveChanged();
}

void DataSource::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Disabling sends nothing, because m_enabled is already false when notifyActiveChanged checks
    // it; enabling sends activeChanged to every link.
    notifyActiveChanged();
}

DataSetState DataSource::state() const
{
    return m_dataSet && m_enabled ? m_dataSet->state() : DataSetState::Inactive;
}

void DataSource::addLink(DataLink *link)
{
    m_links.append(link);
}

void DataSource::removeLink(DataLink *link)
{
    m_links.removeAll(link);
}

// Links may come and go while they are told, so each notification walks a copy.
template <typename F>
void DataSource::tellLinks(F f)
{
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        f(*link);
}

void DataSource::notifyActiveChanged()
{
    if (!m_enabled)
        return;
    tellLinks([](DataLink &l) { l.activeChanged(); });
    if (m_onStateChange)
        m_onStateChange(*this);
}

void DataSource::notifyDataSetChanged()
{
    if (!m_enabled)
        return;
    tellLinks([](DataLink &l) { l.dataSetChanged(); });
    dataChanged(nullptr);
}

void DataSource::notifyScrolled(int distance)
{
    if (!m_enabled)
        return;
    tellLinks([distance](DataLink &l) { l.dataSetScrolled(distance); });
    dataChanged(nullptr);
}

void DataSource::notifyRecordChanged(Field *field)
{
    if (!m_enabled)
        return;
    tellLinks([field](DataLink &l) { l.recordChanged(field); });
    dataChanged(field);
}

void DataSource::notifyStateChanged()
{
    if (!m_enabled)
        return;
    tellLinks([](DataLink &l) { l.editingChanged(); });
    if (m_onStateChange)
        m_onStateChange(*this);
}

void DataSource::notifyUpdateData()
{
    if (m_enabled)
        tellLinks([](DataLink &l) { l.updateData(); });
}

void DataSource::dataChanged(Field *field)
{
    if (m_onDataChange)
        m_onDataChange(*this, field);
}

} // namespace tessaro
