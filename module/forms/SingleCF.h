#pragma once

#include "forms/BaseCF.h"
#include "forms/UserDefined.h"

class QAbstractButton;
class QAction;
class QIcon;
class QMenu;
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

    // Attachments of the current record, kept by the component "AnnexC.Class1".
    // The key text: the key fields' texts joined by `separator`.
    QString AttachmentKeyText(const QString &separator = QStringLiteral("||"));
    virtual void ShowAttachments();
    virtual bool HasAttachments();
    virtual void LoadAttachmentKeys();
    // The number the server stored at the last save of a new document; the
    // numbered key's part of the key text while adding. Empty here.
    virtual QString LastStoredNumber() const;
    bool AttachmentsAllowed() const { return m_attachmentsAllowed; }
    void SetAttachmentsAllowed(bool on) { m_attachmentsAllowed = on; }
    const QStringList &AttachmentKeys() const { return m_attachmentKeys; }
    const QString &CurrentAttachmentKey() const { return m_currentAttachmentKey; }
    // The tool-bar image of an attachment button, with or without attachments.
    static QIcon AttachmentIcon(bool hasAttachments);
    // Shows on `button` whether the current record has attachments.
    void ShowAttachmentState(QAbstractButton *button);

    // Voucher formats: the workstation default per print code and voucher key.
    virtual QString VoucherKeyValue();
    virtual void FillVoucherFormats(QMenu *menu, bool refresh);
    void MarkDefaultFormat(QMenu *menu);
    void MenuItemVoucherFormatClick(QAction *item);
    // "UserDef.ini" in the client folder.
    static QString UserDefaultsFile();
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
    void buildVoucherMenus();

    bool m_attachmentsAllowed = false;
    QStringList m_attachmentKeys;
    QString m_currentAttachmentKey;

    std::unique_ptr<TUserFields> m_userFields;
};
