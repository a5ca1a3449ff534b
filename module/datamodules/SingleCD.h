#pragma once

#include "datamodules/BaseCD.h"

#include "data/DataSetTypes.h"

#include <QPair>

// Third data module of the chain, for single-table programs: the new-row
// sequence (stamps, kept values, start values, defaults), the values kept
// from one saved new record for the next, and the reconcile error report.
class TdmSingle : public TdmBase
{
    Q_OBJECT
public:
    explicit TdmSingle(QObject *owner);
    ~TdmSingle() override;

    bool ApplyMaster(tessaro::ClientDataSet *dataSet) override;

    // Fields whose values carry over to the next new record.
    void SetKeepFields(const QString &fields);
    // Every kept value back to one blank.
    void ClearKeptValues();
    const QList<QPair<QString, QString>> &KeptValues() const { return m_kept; }
    // Names in row 0, values in row 1, applied to each new record.
    const tessaro::Variant &StartValues() const { return m_startValues; }
    void SetStartValues(const tessaro::Variant &values) { m_startValues = values; }
    // The form's required-field check before a post; false refuses the post.
    void SetPostCheck(std::function<bool()> check) { m_postCheck = std::move(check); }
    // Defaults a descendant adds to a new row (layout combo defaults, user fields).
    virtual void NewRecordDefaults(tessaro::ClientDataSet &dataSet);

protected:
    void MainNewRecord(tessaro::ClientDataSet &dataSet) override;
    void MainBeforePost(tessaro::ClientDataSet &dataSet) override;
    virtual void ReconcileError(tessaro::ClientDataSet &dataSet, const tessaro::UpdateError &error,
                                tessaro::DeltaKind kind, tessaro::ReconcileAction &action);

private:
    void reopenColors(bool inserting);

    QList<QPair<QString, QString>> m_kept;
    tessaro::Variant m_startValues;
    std::function<bool()> m_postCheck;
};
