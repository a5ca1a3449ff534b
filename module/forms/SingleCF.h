#pragma once

#include "forms/BaseCF.h"

class TdmSingle;

// The single-table maintenance window: the master's key and required
// fields checked before a post, Enter and page keys that walk the data
// pages, the calculator keys, and the import of documents the host hands over.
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

protected:
    bool FormKeyDown(QWidget *target, QKeyEvent *key) override;

private:
    bool handleEnter(QWidget *target);
    bool handlePageKey(bool forward);
    QWidget *controlOnPage(QWidget *target, int *pageIndex) const;
    void focusPageStart(int index);
    tessaro::ClientDataSet *dataSetNamed(const QString &name) const;
};
