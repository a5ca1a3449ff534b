#pragma once

#include "data/DataSource.h"

#include <QString>
#include <functional>

namespace tessaro {
class Field;
}

// The link of a data-aware control to one column of a data source: tells
// the control when the column's value changed, puts the dataset in edit
// state before the user changes the control, and asks the control for its
// value before the dataset posts.
class TFieldDataLink : public tessaro::DataLink
{
public:
    TFieldDataLink();
    ~TFieldDataLink() override;

    const QString &FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    // The bound column; nullptr when the dataset is closed or has no such column.
    tessaro::Field *GetField() const { return m_field; }

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    // The column can be written: open dataset, writable field, link not read-only.
    bool CanModify() const;
    // The dataset is in edit or insert state and the column can be written.
    bool Editing() const;

    // Puts the dataset into edit state; false when that is refused (a
    // refusal other than the silent abort is reported to the user).
    bool Edit();
    // The control's value differs from the column's.
    void Modified() { m_modified = true; }
    bool IsModified() const { return m_modified; }
    // Shows the column's value again; the control's change is dropped.
    void Reset();
    // Writes a changed value to the column; errors pass on to the caller.
    void UpdateRecord();

    // Set by the control.
    std::function<void()> OnDataChange; // show the column's value
    std::function<void()> OnEditingChange; // the dataset's state changed
    std::function<void()> OnUpdateData; // write the control's value to the column
    std::function<void()> OnActiveChange; // opened or closed (after OnDataChange)

protected:
    void activeChanged() override;
    void dataSetChanged() override;
    void dataSetScrolled(int distance) override;
    void recordChanged(tessaro::Field *field) override;
    void editingChanged() override;
    void updateData() override;

private:
    void resolveField();
    void dataChange();

    QString m_fieldName;
    tessaro::Field *m_field = nullptr;
    bool m_readOnly = false;
    bool m_modified = false;
};
