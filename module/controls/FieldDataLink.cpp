/*
 * Connects one column to a control through four callbacks. Every dataset notification ends in
 * dataChange, which clears the modified flag and asks the control to show the column again. Open,
 * close and structural changes also look the field up again first. The control marks its own edits
 * with Modified, and UpdateRecord calls OnUpdateData only while that mark is set.
 */
#include "controls/FieldDataLink.h"

#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"

using namespace tessaro;

TFieldDataLink::TFieldDataLink() = default;

TFieldDataLink::~TFieldDataLink()
{
    // The control is going: leaving the source must not call back into it.
    OnDataChange = nullptr;
    OnEditingChange = nullptr;
    OnUpdateData = nullptr;
    OnActiveChange = nullptr;
    setDataSource(nullptr);
}

void TFieldDataLink::SetFieldName(const QString &name)
{
    // The same name does nothing; a new name is looked up at once and shown.
    if (name == m_fieldName)
        return;
    m_fieldName = name;
    resolveField();
    dataChange();
}

void TFieldDataLink::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::resolveField()
{
    ClientDataSet *ds = dataSet();
    // Gives null for no dataset, a closed dataset or an empty name; otherwise whatever findField
    // returns.
    m_field = ds && ds->isActive() && !m_fieldName.isEmpty() ? ds->findField(m_fieldName) : nullptr;
}

bool TFieldDataLink::CanModify() const
{
    return !m_readOnly && m_field && isActive() && !m_field->isReadOnly() && !m_field->isCalculated();
}

bool TFieldDataLink::Editing() const
{
    if (!CanModify())
        return false;
    const DataSetState state = dataSet()->state();
    return state == DataSetState::Edit || state == DataSetState::Insert;
}

bool TFieldDataLink::Edit()
{
    if (!CanModify())
        return false;
    // Already editing returns true without calling edit() again.
    if (Editing())
        return true;
    try {
        dataSet()->edit();
    } catch (const EAbort &) {
        return false;
    } catch (const Exception &e) {
        Dialogs::message(DialogKind::Error, e.message());
        return false;
    }
    // Checked again because edit() may return without reaching an edit state.
    return Editing();
}

void TFieldDataLink::Reset()
{
    m_modified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::UpdateRecord()
{
    if (!m_modified)
        return;
    if (OnUpdateData)
        OnUpdateData();
    // The flag is cleared only after the callback returns, so a throwing write leaves the change
    // pending.
    m_modified = false;
}

void TFieldDataLink::dataChange()
{
    m_modified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::activeChanged()
{
    resolveField();
    dataChange();
    if (OnActiveChange)
        OnActiveChange();
}

void TFieldDataLink::dataSetChanged()
{
    // Columns may have been re-created by a close and open.
    resolveField();
    dataChange();
}

void TFieldDataLink::dataSetScrolled(int)
{
    dataChange();
}

void TFieldDataLink::recordChanged(Field *field)
{
    // A null field means the whole record changed.
    if (!field || field == m_field)
        dataChange();
}

void TFieldDataLink::editingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::updateData()
{
    UpdateRecord();
}
