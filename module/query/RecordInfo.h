#pragma once

#include "data/FieldType.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What the condition grid knows of one field it offers.
struct TRecordInfo {
    QString Label; // the trimmed display label
    QString EditMask; // the date or year-month mask, else empty
    QStringList Values; // code-list lines: display, TAB, stored value
    QString Expression; // the SQL text that stands for the field
    tessaro::FieldType DataType = tessaro::FieldType::String;
    bool IsCheckBox = false;
};

// The grid's field list: entries "FIELD=Label", each owning its record.
class TRecordInfoList
{
public:
    TRecordInfoList() = default;
    TRecordInfoList(const TRecordInfoList &) = delete;
    TRecordInfoList &operator=(const TRecordInfoList &) = delete;

    void Clear() { m_entries.clear(); }
    void Add(const QString &fieldName, std::unique_ptr<TRecordInfo> info);
    int Count() const { return int(m_entries.size()); }
    QString Entry(int index) const; // "FIELD=Label"
    QString FieldName(int index) const;
    const TRecordInfo *Info(int index) const;
    // The first record whose label equals `label` without regard to case.
    const TRecordInfo *ByLabel(const QString &label) const;
    int IndexOfLabel(const QString &label) const;

private:
    struct EntryData {
        QString fieldName;
        std::unique_ptr<TRecordInfo> info;
    };
    std::vector<EntryData> m_entries;
};
