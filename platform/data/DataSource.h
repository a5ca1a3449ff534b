#pragma once

#include "data/DataSetTypes.h"
#include "data_export.h"

#include <QObject>
#include <functional>

namespace tessaro {

class ClientDataSet;
class DataSource;
class Field;

// What a data-aware widget implements to follow a dataset through a data
// source. Notifications arrive only while the dataset's controls are not
// disabled; enableControls() then sends one dataSetChanged().
class TESSARO_DATA_EXPORT DataLink
{
public:
    DataLink();
    virtual ~DataLink();
    DataLink(const DataLink &) = delete;
    DataLink &operator=(const DataLink &) = delete;

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    ClientDataSet *dataSet() const;
    bool isActive() const; // the dataset is open

    // Open or closed.
    virtual void activeChanged() {}
    // Rows came or went, order changed, or everything must be re-read.
    virtual void dataSetChanged() {}
    // The cursor moved by `distance` rows.
    virtual void dataSetScrolled(int distance) { Q_UNUSED(distance) dataSetChanged(); }
    // The current row changed; field is the one written, or nullptr for the whole row.
    virtual void recordChanged(Field *field) { Q_UNUSED(field) }
    // The state changed (browse, edit, insert).
    virtual void editingChanged() {}
    // Before a post: write the widget's pending edit into its field.
    virtual void updateData() {}

private:
    friend class DataSource;
    DataSource *m_source = nullptr;
};

// Connects a dataset to data links and widgets. Its own data-change and
// state-change handlers are assignable, so they can be taken off for a while.
class TESSARO_DATA_EXPORT DataSource : public QObject
{
    Q_OBJECT
public:
    using DataChangeHandler = std::function<void(DataSource &source, Field *field)>;
    using StateChangeHandler = std::function<void(DataSource &source)>;

    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    ClientDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(ClientDataSet *dataSet);
    // A disabled source tells its links nothing.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    DataSetState state() const;

    const DataChangeHandler &onDataChange() const { return m_onDataChange; }
    void setOnDataChange(DataChangeHandler handler) { m_onDataChange = std::move(handler); }
    const StateChangeHandler &onStateChange() const { return m_onStateChange; }
    void setOnStateChange(StateChangeHandler handler) { m_onStateChange = std::move(handler); }

    QList<DataLink *> links() const { return m_links; }

    // Called by the dataset.
    void notifyActiveChanged();
    void notifyDataSetChanged();
    void notifyScrolled(int distance);
    void notifyRecordChanged(Field *field);
    void notifyStateChanged();
    void notifyUpdateData();

private:
    friend class DataLink;
    void addLink(DataLink *link);
    void removeLink(DataLink *link);
    void dataChanged(Field *field);
    template <typename F>
    void tellLinks(F f);

    ClientDataSet *m_dataSet = nullptr;
    QList<DataLink *> m_links;
    DataChangeHandler m_onDataChange;
    StateChangeHandler m_onStateChange;
    bool m_enabled = true;
};

} // namespace tessaro
