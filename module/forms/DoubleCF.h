#pragma once

#include "forms/SingleCF.h"

#include <QPointer>

class QLabel;
class QMenu;
class QShortcut;
class QSplitter;
class TBrowseGrid;
class TFDBGrid;
class TdmDouble;

// The master-detail window: a body page control under the head pages whose
// one page holds the body grid over cdsBody1. It arranges head and body,
// keeps their states in step while a document is added, changed, saved or
// cancelled, numbers and saves the body rows with the head, re-reads the
// saved document, shows the record counters, and adds the body grid's keys,
// title sorting and link columns, the lookup-window commands and the
// message-centre command.
//
// A program's window derives from it: it passes its data module class (a
// TdmDouble or a descendant) to the constructor, builds its head editors on
// tbsHead1() and calls RememberHeadHeight() once they are in place. It may
// override the record commands (calling the inherited step), CreateBodyUserFieldEditors()
// and BodyUserFieldLookup() for the body's user-defined columns, and
// AttachmentsAvailable() / ShowAttachments() once attachments exist.
class TfrmDouble : public TfrmSingle
{
    Q_OBJECT
public:
    explicit TfrmDouble(QWidget *owner = nullptr, DataModuleClass dataModuleClass = nullptr);
    ~TfrmDouble() override;

    TdmDouble *dmDouble() const;
    tessaro::ClientDataSet *cdsBody1() const;

    // Record commands.
    bool BeginAdd(bool clearKept) override;
    bool BeginEdit() override;
    bool DeleteRecord(bool ask) override;
    bool RunQuery() override;
    bool SaveRecord() override;
    bool CancelRecord(bool ask) override;
    void RefreshData() override;
    void PrintRecord() override;
    // What the window shows of the record for its printed sheet:
    // [[[column, text], ...] of the head, [row, ...] of the body in key
    // order, each row as the head's pairs].
    tessaro::Variant PrintedTexts();
    bool CheckRequired(tessaro::ClientDataSet *dataSet) override;
    void ShowState(int stateCode) override;
    void UpdateCommands() override;
    void UpdateBatchCommands() override;
    void AfterMasterScroll(tessaro::ClientDataSet *dataSet) override;
    void pgHeadChange() override;
    tessaro::Field *FieldOfTable(const QString &table, const QString &field) override;
    void AfterAutoOpen() override;
    void OpenByCondition(tessaro::ClientDataSet *dataSet, const QString &condition, const QString &order) override;
    void FollowLink(QAbstractItemView *grid, tessaro::ClientDataSet *dataSet) override;
    void HandleF2(int &key, QWidget *control) override;
    void AfterInit() override;
    void LoadRights() override;
    void LoadClientSettings() override;
    void ApplyUserLayout() override;

    // Page arrangement: the browse page fills the window; the record page
    // shares it with the body pages.
    void ArrangePages();
    // Entering the body grid while adding or changing: the head is posted
    // locally and kept in edit state, and an empty body gets its first row.
    void gdBody1Enter();
    // Leaving the body grid posts the body row being edited.
    void gdBody1Exit();
    // A click on a body title: sorts by that column while browsing.
    void gdBody1TitleButtonClick(const QString &fieldName);
    // The lookup editor button of a body column.
    void BodyCustomDlg(QWidget *editor);
    // Sends the current document to the client's message centre.
    void KLPagerClick();
    // The lookup pop-up menu for a control; its items ask the window for
    // the F2, F3 or F4 lookup of that control.
    void PopupLookupMenu(QWidget *control, const QPoint &globalPos);

    // The condition that selects the current document by its key; with
    // `number` the automatically numbered column carries that value.
    QString KeyCondition(const QString &number = QString()) const;
    // The condition that selects the current document and the ones after it.
    QString FollowingCondition() const;
    // The message-centre text of the current document; empty without a key.
    QString MessageCentreText();

    // Window state.
    int HeadHeight() const { return m_headHeight; }
    // Takes the head pages' present height as the one they keep beside the body.
    void RememberHeadHeight();
    bool ReReadFromSaved() const { return m_reRead; }
    void SetReReadFromSaved(bool on) { m_reRead = on; }
    int EmptyBodyRule() const { return m_emptyBodyRule; }
    void SetEmptyBodyRule(int rule) { m_emptyBodyRule = rule; }
    const QString &LinkColumns() const;
    bool BodyTitleSort() const { return m_bodyTitleSort; }
    bool BodyAllowsDelete() const { return m_bodyAllowDelete; }
    // The number the server stored for the document added last, else empty.
    const QString &StoredNumber() const { return m_storedNumber; }

    // Components.
    QSplitter *sprBody() const { return m_sprBody; }
    QTabWidget *pgBody() const { return m_pgBody; }
    QWidget *tbsBody1() const { return m_tbsBody1; }
    TFDBGrid *gdBody1() const { return m_gdBody1; }
    QWidget *pnlFoot() const { return m_pnlFoot; }
    QLabel *ImgConfirm() const { return m_imgConfirm; }
    TBrowseGrid *BodyBrowse() const { return m_bodyBrowse; }
    QMenu *LookupMenu() const { return m_popLookup; }

protected:
    void FormShow() override;
    void ApplyColourFilter() override;
    bool FormKeyDown(QWidget *target, QKeyEvent *key) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The body's user-defined editors ("cbo" + column + "G_UDF"); the
    // user-defined columns fill it in.
    virtual void CreateBodyUserFieldEditors();
    // The lookup of a body user-defined column; true when it was handled.
    virtual bool BodyUserFieldLookup(tessaro::Field *field);
    // Whether rows may be added to or removed from the body grid.
    void SetBodyEditing(bool insert, bool remove);
    // Whether this window offers the attachment component.
    virtual bool AttachmentsAvailable() const;
    QString LastStoredNumber() const override { return m_storedNumber; }
    // Hands the message text to the client's main menu; false when that
    // window is not there.
    virtual bool DeliverToMessageCentre(const QByteArray &text);
    // The keyed text of this window's section, for the screen.
    QString LangText(const char *key, const char *defaultText) const;

private:
    void buildBody();
    void attachClick();
    void buildCommands();
    void buildBodyExportKeys(QMenu *data);
    void buildDocumentMenus();
    void buildDocumentButtons(QAction *refresh);
    void buildBodyGrid();
    void bindDataModule();
    void showCounters();
    void placeStamp();
    bool bodyAreaShown() const;
    // Saving, phase by phase: the empty-body rule, the document sent to the
    // server, then the number it got and the window's next state.
    bool emptyBodyAllowed(tessaro::ClientDataSet *master, tessaro::ClientDataSet *body);
    bool sendDocument(TdmDouble *dm, tessaro::ClientDataSet *master, TFormState was, bool numbered);
    void afterSave(TdmDouble *dm, tessaro::ClientDataSet *master, TFormState was, bool numbered,
        const tessaro::Field *numberField, const QString &shown);
    // The failed or stopped save leaves the document in edit.
    void keepEditing(tessaro::ClientDataSet *master);
    void setOkEnabled(bool on);
    bool inBodyGrid(const QWidget *w) const;
    void deleteBodyRow();
    void restoreBodyOrderIfBare();
    void restoreHeadHeight();
    void recloneBody();
    void stepMaster();
    void reopenBody();
    void stepBody();
    void selectAllRows();

    QSplitter *m_sprBody = nullptr;
    QTabWidget *m_pgBody = nullptr;
    QWidget *m_tbsBody1 = nullptr;
    TFDBGrid *m_gdBody1 = nullptr;
    TBrowseGrid *m_bodyBrowse = nullptr;
    QWidget *m_pnlFoot = nullptr;
    QLabel *m_imgConfirm = nullptr;
    QMenu *m_dropDown = nullptr;
    QMenu *m_popRavel = nullptr;
    QMenu *m_popLookup = nullptr;
    QPointer<QWidget> m_lookupControl;
    QList<QShortcut *> m_bodyExportKeys;

    int m_headHeight = 84;
    bool m_reRead = true;
    int m_emptyBodyRule = 0;
    bool m_bodyTitleSort = true;
    bool m_bodyAllowDelete = false;
    bool m_attachAllowed = false;
    bool m_enteringBody = false;
    QString m_storedNumber;
    QString m_shownNumber;
};
