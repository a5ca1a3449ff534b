/*
 * Silences a client dataset's event handlers, and optionally its data sources' change handlers,
 * for a scope: the constructor saves each handler and installs an empty one, and the destructor
 * puts the saved ones back. recordEvents lists the before and after edit, insert, open, post and
 * scroll events. ControlTypeEntry::parse splits a semicolon-separated field name, control type and
 * parameter list.
 */
#include "data/ClientDataSetPrivate.h"

namespace tessaro {

// ---- suspension

struct ScopedEventSuspension::Saved {
    QList<QPair<DataSetEvent, DataSetNotify>> events;
    // QPointer lets restoration skip data sources destroyed during the scope.
    QList<QPair<QPointer<DataSource>, DataSource::DataChangeHandler>> dataChange;
    QList<QPair<QPointer<DataSource>, DataSource::StateChangeHandler>> stateChange;
};

QList<DataSetEvent> ScopedEventSuspension::recordEvents()
{
    using E = DataSetEvent;
    return {E::AfterEdit,   E::AfterInsert, E::AfterOpen,   E::AfterPost,   E::BeforeEdit,
            E::BeforeInsert, E::BeforeOpen, E::BeforePost, E::BeforeScroll, E::AfterScroll};
}

ScopedEventSuspension::ScopedEventSuspension(ClientDataSet &dataSet, const QList<DataSetEvent> &events,
                                             bool dataSources)
    : m_dataSet(dataSet), m_saved(std::make_unique<Saved>())
{
    for (DataSetEvent e : events) {
        m_saved->events.append({e, dataSet.handler(e)});
        // A handler set on the dataset during the scope is overwritten by the saved one when the
        // scope ends.
        dataSet.setHandler(e, {});
    }
    if (!dataSources)
        return;
    for (DataSource *s : dataSet.dataSources()) {
        m_saved->dataChange.append({s, s->onDataChange()});
        m_saved->stateChange.append({s, s->onStateChange()});
        s->setOnDataChange({});
        s->setOnStateChange({});
    }
}

ScopedEventSuspension::~ScopedEventSuspension()
{
    for (auto &[e, h] : m_saved->events)
        m_dataSet.setHandler(e, std::move(h));
    for (auto &[s, h] : m_saved->dataChange) {
        if (s)
            s->setOnDataChange(std::move(h));
    }
    for (auto &[s, h] : m_saved->stateChange) {
        if (s)
            s->setOnStateChange(std::move(h));
    }
}

// ---- control types

ControlTypeEntry ControlTypeEntry::parse(const QString &entry)
{
    QStringList parts = entry.split(QLatin1Char(';'));
    ControlTypeEntry e;
    // Missing parts read as empty: "Name" gives an empty control type and no parameters;
    // parameters are kept untrimmed.
    e.fieldName = parts.value(0).trimmed();
    e.controlType = parts.value(1).trimmed();
    if (parts.size() > 2)
        e.parameters = parts.mid(2);
    return e;
}

} // namespace tessaro
