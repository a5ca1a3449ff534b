// TdmDouble: the body's order and sorting, its formulas and the master kept in step.
#include "datamodules/DoubleCD.h"

#include "core/ErrorText.h"
#include "data/ClientDataSet.h"
#include "datamodules/EditState.h"
#include "datamodules/FieldWriter.h"
#include "session/Brokers.h"

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;

namespace {

// Calculated, nested-dataset, byte and unknown-typed columns cannot be sorted; every other type
// can.
bool sortable(const Field &field)
{
    if (field.isCalculated())
        return false;
    switch (field.dataType()) {
    case FieldType::DataSet:
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::Unknown:
        return false;
    default:
        return true;
    }
}

// Chains a handler in front of whatever the dataset already has.
} // namespace

// Walks every body row, writes each affected column's formula value in place and posts the row.
// Nothing is done when no formula is set.
void TdmDouble::recomputeBodyFormulas()
{
    if (!m_formula)
        return;
    // Grids and record events stay quiet during the walk. The bookmark then returns the user to
    // the starting row, if that row is still valid.
    ControlsHeldBack held(*m_body);
    RecordEventSuspension suspended(*m_body);
    const tessaro::Bookmark mark = m_body->bookmark();
    bool reported = false;
    m_body->first();
    while (!m_body->eof()) {
        // Columns absent from the body are skipped.
        for (const QString &column : std::as_const(m_affected)) {
            Field *field = m_body->findField(column);
            if (!field)
                continue;
            try {
                const Variant value = m_formula(*m_body, column);
                // An equal value leaves the row untouched, so rows with no change are never put in
                // edit or posted.
                if (value == field->value())
                    continue;
                if (m_body->state() == DataSetState::Browse)
                    m_body->edit();
                field->setValue(value);
            } catch (const std::exception &) {
                // Only the first failing assignment of a pass is reported; later ones are dropped
                // silently.
                if (!reported && Brokers()) {
                    reported = true;
                    Brokers()->ShowMessageId(QStringLiteral("E"), QStringLiteral("000032"),
                        { QStringLiteral("自定义栏位(") + field->displayLabel()
                            + QStringLiteral(")赋值错误，可能是类型不匹配！！") });
                }
            }
        }
        // Each changed row is posted before moving on.
        if (isEditing(m_body))
            m_body->post();
        m_body->next();
    }
    if (mark != tessaro::NoBookmark && m_body->bookmarkValid(mark))
        m_body->gotoBookmark(mark);
}

// ---- order

void TdmDouble::RememberBodyOrder()
{
    // Only the field-name order is remembered; a named index is not.
    m_rememberedOrder = m_body->indexFieldNames();
}

bool TdmDouble::RestoreBodyOrder()
{
    try {
        // The prefixes are cut by their length: 10 for "IndexName=" and 16 for "IndexFieldNames=".
        if (m_defaultOrder.startsWith(QLatin1String("IndexName="))) {
            m_body->setIndexName(m_defaultOrder.mid(10));
        } else if (m_defaultOrder.startsWith(QLatin1String("IndexFieldNames="))) {
            m_body->setIndexFieldNames(m_defaultOrder.mid(16));
        } else {
            m_body->setIndexName(QString());
            // Without a captured default, the body is ordered by its first key not paired with the
            // master. Keys "TH001,TH002,TH003" with two pairs give TH003; when every key is
            // paired, the order is cleared.
            const QStringList names = KeyNames(m_bodyKeys);
            const qsizetype own = KeyPairs().size();
            m_body->setIndexFieldNames(own < names.size() ? names.at(own) : QString());
        }
        m_sortedField.clear();
        return true;
    } catch (const std::exception &e) {
        Alert({}, tessaro::messageOf(e));
        return false;
    }
}

bool TdmDouble::BodySortedAscending() const
{
    // An order by field names counts as ascending. A named index counts as descending only if its
    // definition says so, and a missing definition counts as ascending.
    if (!m_body->indexFieldNames().isEmpty())
        return true;
    const tessaro::IndexDef *def = m_body->findIndexDef(m_body->indexName());
    return !def || !(def->options & tessaro::ixDescending);
}

// Repeated clicks on one title alternate between ascending and descending, a new title starts
// ascending, and an empty name returns to the remembered order. Sorting happens only in browse
// state with title sorting allowed.
void TdmDouble::SortBodyByColumn(const QString &fieldName)
{
    if (!m_allowTitleSort || !m_body->isActive() || FormState() != TFormState::Browse)
        return;
    const int before = m_body->recordCount();
    Field *field = fieldName.isEmpty() ? nullptr : m_body->findField(fieldName);
    if (!fieldName.isEmpty() && (!field || !sortable(*field)))
        return;
    if (!field) {
        if (m_sortedField.isEmpty())
            return;
        m_sortedField.clear();
        m_body->setIndexName(QString());
        m_body->setIndexFieldNames(m_rememberedOrder);
    } else if (field->fieldName().compare(m_sortedField, Qt::CaseInsensitive) != 0) {
        m_sortedField = field->fieldName();
        m_body->setIndexName(QString());
        m_body->setIndexFieldNames(m_sortedField);
    } else if (BodySortedAscending()) {
        // The descending index is named after the field; it is created once and reused on later
        // clicks.
        if (!m_body->findIndexDef(m_sortedField))
            m_body->addIndexDef({ m_sortedField, m_sortedField, m_sortedField, tessaro::ixDescending });
        m_body->setIndexFieldNames(QString());
        m_body->setIndexName(m_sortedField);
    } else {
        m_body->setIndexName(QString());
        m_body->setIndexFieldNames(m_sortedField);
    }
    // Only a change in the body's row count brings the master back in step.
    if (m_body->recordCount() != before)
        resyncMaster();
}

// Steps the master one row away and back, going forward unless it stands on its last row, with
// grids and record events quiet. Errors are shown with the DoubleCD-1025 prefix, and
// BodyDataChanged is sent in either case.
void TdmDouble::resyncMaster()
{
    try {
        ClientDataSet &main = *cdsMain();
        ControlsHeldBack held(main);
        RecordEventSuspension suspended(main);
        if (main.recNo() < main.recordCount()) {
            main.next();
            main.prior();
        } else {
            main.prior();
            main.next();
        }
    } catch (const std::exception &e) {
        Alert({}, QStringLiteral("DoubleCD-1025:") + tessaro::messageOf(e));
    }
    Q_EMIT BodyDataChanged();
}

// ---- data rights
