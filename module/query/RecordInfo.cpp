/*
 * Keeps an ordered list of field names, each paired with a TRecordInfo the list owns, and answers
 * lookups by position or by label. Every accessor by index returns an empty string or null when
 * the index is out of range.
 */
#include "query/RecordInfo.h"

void TRecordInfoList::Add(const QString &fieldName, std::unique_ptr<TRecordInfo> info)
{
    m_entries.push_back({ fieldName, std::move(info) });
}

QString TRecordInfoList::Entry(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    // The label is joined to the name with '=', so "CUST_NO" with the label "Customer" gives
    // "CUST_NO=Customer".
    return m_entries[size_t(index)].fieldName + QLatin1Char('=') + m_entries[size_t(index)].info->Label;
}

QString TRecordInfoList::FieldName(int index) const
{
    return index >= 0 && index < Count() ? m_entries[size_t(index)].fieldName : QString();
}

const TRecordInfo *TRecordInfoList::Info(int index) const
{
    return index >= 0 && index < Count() ? m_entries[size_t(index)].info.get() : nullptr;
}

int TRecordInfoList::IndexOfLabel(const QString &label) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_entries[size_t(i)].info->Label.compare(label, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const TRecordInfo *TRecordInfoList::ByLabel(const QString &label) const
{
    // A miss gives -1, which fails Info's range check, so an unknown label yields null.
    return Info(IndexOfLabel(label));
}
