#pragma once

#include "controls/ControlTypes.h"
#include "controls/FieldDataLink.h"

// The column binding a data-aware control carries: its link and the
// accessors of the link's data source and column.
class TFieldBoundControl : public TDataAwareControl
{
public:
    tessaro::DataSource *DataSource() const override { return m_link.dataSource(); }
    void SetDataSource(tessaro::DataSource *source) { m_link.setDataSource(source); }
    QString DataField() const override { return m_link.FieldName(); }
    void SetDataField(const QString &name) { m_link.SetFieldName(name); }
    TFieldDataLink &DataLink() { return m_link; }

protected:
    TFieldDataLink m_link;
};
