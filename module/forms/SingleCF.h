#pragma once

#include "forms/BaseCF.h"
#include "forms/UserDefined.h"

class TdmSingle;

// The single-table maintenance window: the master's key and required
// fields checked before a post, Enter and page keys that walk the data
// pages, the calculator keys, the import of documents the host hands over,
// and the user-defined columns (UserDefined.cpp).
class TfrmSingle : public TfrmBase
{
    Q_OBJECT
public:
    explicit TfrmSingle(QWidget *owner = nullptr, DataModuleClass dataModuleClass = nullptr);
    ~TfrmSingle() override;

    TdmSingle *dmSingle() const;

    bool CheckRequired(tessaro::ClientDataSet *dataSet) override;
    bool CancelRecord(bool ask) override;
    bool DeleteRecord(bool ask) override;
    void AddComboRequiredFields() override;
    void ImportData(const QString &document) override;
    void LoadRights() override;
    void ExportTable() override;

    // The last control of every data page, and of the last one.
    void ComputePageLastControls();

    // ---- user-defined columns
    TUserFields *UserFields() const { return m_userFields.get(); }
    const TUDFFields &MasterUdfDefinitions() const { return m_userFields->MasterDefinitions(); }
    void SetupUserFields() override;
    TUDFFields LoadUdfDefinitions(const QString &program, const QString &group, const QString &filter);
    TUDFFields HookUdfSources(const QString &program, const QString &group);
    void FillUdfDefaults(tessaro::ClientDataSet &dataSet, const TUDFFields &definitions);
    void UdfLookup(tessaro::ClientDataSet *dataSet, QWidget *editor, tessaro::Field *column, const QString &gridName);
    void SetUdfHints();
    virtual QString QueryUdfValue(const TUDFField &definition, const QHash<QString, QString> *values);
    virtual void UdfSourceChanged(tessaro::Field &field);
    virtual tessaro::Field *UdfSourceField(const QString &reference);
    // A setting of a component or of a grid's column from the layout
    // document; Udf::MissingSetting when it carries none.
    virtual QString UdfComponentSetting(const QString &component, const QString &property) const;
    virtual QString UdfGridFieldSetting(const QString &grid, const QString &field, const QString &property) const;

    void HandleF2(int &key, QWidget *control) override;
    void AfterShow() override;

protected:
    bool FormKeyDown(QWidget *target, QKeyEvent *key) override;

private:
    bool handleEnter(QWidget *target);
    bool handlePageKey(bool forward);
    QWidget *controlOnPage(QWidget *target, int *pageIndex) const;
    void focusPageStart(int index);
    tessaro::ClientDataSet *dataSetNamed(const QString &name) const;

    std::unique_ptr<TUserFields> m_userFields;
};
