#pragma once

#include "controls/BrowseGrid.h"
#include "forms/ConditionBuilder.h"
#include "forms/VoredirCF.h"
#include "query/ColourView.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAbstractItemView;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TBrowseGrid;
class TColorManager;
class TRecordCommands;
class TdmBase;
class TMT_Doc;

namespace tessaro {
class ClientDataSet;
class DataLink;
class Field;
} // namespace tessaro

// The record-maintenance window: record commands on a menu, a tool bar and
// keys, a status bar, and a page control whose data pages edit the current
// master record and whose last page browses the query result. Owns the
// window's three states and which command is available when.
class TfrmBase : public TfrmVoredir, private TColourView
{
    Q_OBJECT
public:
    enum TFormState : quint8 { fsBrowse = 0, fsEdit = 1, fsInsert = 2 };

    explicit TfrmBase(QWidget *owner = nullptr, DataModuleClass dataModuleClass = nullptr);
    ~TfrmBase() override;

    // Overridable operations, in slot order after the framework form's.
    virtual bool BeginAdd(bool clearKept);
    virtual bool BeginEdit();
    virtual bool DeleteRecord(bool ask);
    virtual bool RunQuery();
    virtual void PrintRecord();
    // PrintRecord with PreviewFlag on; PrintRecord for every selected browse row.
    void PreviewRecord();
    virtual void BatchPrint();
    virtual bool SaveRecord();
    virtual bool CancelRecord(bool ask);
    virtual void CloseForm();
    virtual void ViewDocument();
    virtual void ApplyCommandRights();
    virtual void RefreshData();
    virtual bool KeepEditOnCancel();
    virtual bool CheckRequired(tessaro::ClientDataSet *dataSet);
    virtual void ShowState(int stateCode);
    virtual void AfterMasterScroll(tessaro::ClientDataSet *dataSet);
    virtual void SaveGridViews();
    virtual void ExportTable(); // the browse result to a formatted workbook
    virtual void LoadGridViews();
    virtual void ColourMarkedFields();
    virtual QString AdjustCondition(const QString &condition);
    virtual void pgHeadChange();
    virtual tessaro::Field *FieldOfTable(const QString &table, const QString &field);
    virtual void AddComboRequiredFields();
    virtual void UpdateBatchCommands();
    virtual void AfterAutoOpen();
    virtual void AddWithStartValues(const tessaro::Variant &values);
    virtual void EditWithStartValues(const tessaro::Variant &values);
    virtual void FollowLink(QAbstractItemView *grid, tessaro::ClientDataSet *dataSet);
    virtual void ImportData(const QString &document);
    // Reopens the master with the selected colour conditions; the current
    // condition stays, so that refresh does not carry the filter on.
    virtual void ApplyColourFilter();
    // A colour menu item: its condition alone filters the master.
    virtual void ColourRuleClick(int index);
    // Replaceable steps.
    virtual void OpenByCondition(tessaro::ClientDataSet *dataSet, const QString &condition, const QString &order);
    virtual QString GenerateDocumentNumber();

    void HandleF2(int &key, QWidget *control) override;
    void HandleF3(int &key, QWidget *control) override;
    void HandleF4(int &key, QWidget *control) override;
    void HandleF11(int &key, QWidget *control) override;
    void UpdateCommands() override;
    void AfterInit() override;
    void InstallFieldHandlers() override;
    void LoadRights() override;
    void AfterShow() override;
    void ApplyUserLayout() override;

    // The layout document, read from the server on first use and kept.
    TMT_Doc &LayoutDoc();

    TdmBase *dmBase() const;
    tessaro::ClientDataSet *cdsMain() const;

    TFormState FormState() const { return m_formState; }
    void SetFormState(TFormState state);
    // The status text of a state in the window's display language.
    QString StateText(TFormState state) const;
    const QString &CurrentCondition() const { return m_currentCondition; }
    const QString &CurrentOrder() const { return m_currentOrder; }
    const QString &RequiredFields() const { return m_requiredFields; }
    // Merges "dataset:field,field;..." groups, one group per dataset, no duplicates.
    void AddRequiredFields(const QString &groups);
    const QStringList &PageLastControls() const { return m_pageLastControls; }
    QString FinalControl() const { return m_finalControl; }
    bool LastSaveFailed() const { return m_lastSaveFailed; }
    void SetLastSaveFailed(bool failed) { m_lastSaveFailed = failed; }
    bool HostEdit() const { return m_hostEdit; }
    QWidget *FirstKeyEditor() const { return m_firstKeyEditor; }
    void SetFirstKeyEditor(QWidget *w) { m_firstKeyEditor = w; }
    QWidget *FirstDataEditor() const { return m_firstDataEditor; }
    void SetFirstDataEditor(QWidget *w) { m_firstDataEditor = w; }
    bool IsFocusPageOne() const { return m_isFocusPageOne; }
    void SetIsFocusPageOne(bool on) { m_isFocusPageOne = on; }
    bool IsKeepOnAdd() const { return m_isKeepOnAdd; }
    void SetIsKeepOnAdd(bool on) { m_isKeepOnAdd = on; }
    bool IsColorManage() const { return m_isColorManage; }
    // Colour management off at once: controls back as they were, the filter hidden.
    void SwitchColourManagementOff();
    // The colour rules; a body grid paints its cells through PaintBodyCell.
    TColorManager *ColorManager() const { return m_colours; }
    bool FastInputEnabled() const { return m_fastInputEnabled; }
    // Set only while a preview command runs.
    bool PreviewFlag() const { return m_previewFlag; }
    // The leaf names its document-date field for numbering.
    const QString &DocumentDateField() const { return m_documentDateField; }
    void SetDocumentDateField(const QString &name) { m_documentDateField = name; }

    // The condition builder; a later one may replace the built-in one.
    TConditionBuilder *ConditionBuilder() const { return m_conditionBuilder.get(); }
    void SetConditionBuilder(std::unique_ptr<TConditionBuilder> builder);

    // Components.
    QTabWidget *pgHead() const { return m_pgHead; }
    QWidget *tbsHead1() const { return m_tbsHead1; }
    QWidget *tbsUDF() const { return m_tbsUDF; }
    QWidget *tbsBrowse() const { return m_tbsBrowse; }
    QWidget *pnlHead() const { return m_pnlHead; }
    QAbstractItemView *gdHead() const { return m_gdHead; }
    TBrowseGrid *BrowseGrid() const { return m_browseGrid; }
    QStatusBar *StatusBar() const { return m_statusBar; }
    QLabel *StatusPanel(int index) const;
    QToolBar *ToolBar() const { return m_toolBar; }
    QAction *Action(const QString &name) const;
    QToolButton *Button(const QString &name) const;
    // The column a data-aware control shows and the name of its dataset
    // (empty: not bound; the dataset name may be empty for the master).
    static QString BoundField(const QWidget *control);
    static QString BoundDataSetName(const QWidget *control);
    // Data pages: the pages before the browse page.
    QList<QWidget *> DataPages() const;
    // Inserts a leaf's data page before the browse page.
    int InsertDataPage(QWidget *page, const QString &caption);
    void ShowPage(int index);

protected:
    bool CloseQuery() override;
    void FormClose(TCloseAction &action) override;
    void FormShow() override;
    bool ConnectDataModule() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Keys of the maintenance window, before the framework form's; true when used.
    virtual bool FormKeyDown(QWidget *target, QKeyEvent *key);
    // The condition builder the window starts with.
    virtual std::unique_ptr<TConditionBuilder> CreateConditionBuilder();
    // A built-in text in the window's language: Chinese for code pages 936
    // and 950 (converted for 950), else English.
    QString Text(const char *chinese, const char *english) const;
    // The answer of a catalogue message.
    int Ask(const QString &type, const QString &id, const tessaro::VariantList &args = {});
    // Whether the master has anything not yet saved.
    bool HasPendingChanges() const;
    // The first row of the next packet when at the end, else the next row.
    void MoveNext();
    void MoveLast();
    void MoveFirst();
    void MovePrior();
    void FindInGrid();
    void ToggleAuditColumns();
    void RunCalculator(QWidget *focus);
    void ShowOptions();
    void ReadOptions();
    // Command steps that end in a silent abort on a refused state.
    QWidget *EditorOf(tessaro::Field *field) const;
    QList<QWidget *> BoundEditors() const;
    bool IsBrowsePage(int index) const;
    // Checks the named fields of `dataSet` ("set:field,...;...") for one left empty.
    bool CheckFields(tessaro::ClientDataSet *dataSet, const QString &list);

    bool m_hostEdit = false;
    bool m_importing = false;
    QString m_requiredFields;
    QStringList m_pageLastControls;
    QString m_finalControl;
    int m_rememberedPage = 0;
    bool m_closeAfterShow = false;

    // Commands a later window adds; they are found by name like the window's own.
    QAction *addCommand(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key = {});
    QToolButton *addButton(const QString &name, const QString &caption, int glyph);
    // The hooks every grid of the window shares: the browse state, lookups
    // of the company database, programs run from a link, and alerts.
    TBrowseGrid::Hooks CommonGridHooks();
    void setCommandEnabled(const QString &name, bool on);

private:
    // What colour management sees of the window (TColourView).
    TKLForm *ColourWindow() override { return this; }
    TBrokers *ColourSession() const override { return Brokers(); }
    TCodeConverter *ColourConverter() const override { return KlConverter(); }
    TdmBase *ColourDataModule() const override { return dmBase(); }
    QAbstractItemView *ColourHeadGrid() const override { return m_gdHead; }
    bool ColourBrowsing() const override { return m_formState == fsBrowse; }

    void buildWindow();
    void buildBrowsePage();
    void buildStatusBar(QVBoxLayout *layout);
    // The record commands, then each one's handler.
    void buildCommands();
    void connectCommands();
    void syncGridRow();
    void updateCounter();
    void runAtFirstShow();
    void setUpColours();
    bool colourFilterAvailable() const;
    // A query the server refused: its text, then the catalogue message.
    void showQueryFailure(const std::exception &e);

    TFormState m_formState = fsBrowse;
    QString m_currentCondition;
    QString m_currentOrder;
    bool m_lastSaveFailed = false;
    QPointer<QWidget> m_firstKeyEditor;
    QPointer<QWidget> m_firstDataEditor;
    bool m_isFocusPageOne = true;
    bool m_isKeepOnAdd = true;
    bool m_isColorManage = false;
    bool m_fastInputEnabled = true;
    bool m_previewFlag = false;
    tessaro::Variant m_keyBeforeAdd; // key values of the record in view when an add began
    QString m_documentDateField;
    bool m_auditVisible = false;
    bool m_runModeDone = false;
    bool m_inCommandUpdate = false;
    bool m_coloursSetUp = false;

    // Collaborators, one job each.
    std::unique_ptr<TRecordCommands> m_commands; // menus, tool buttons, keys
    TColorManager *m_colours = nullptr; // colour rules and the colour filter
    std::unique_ptr<TConditionBuilder> m_conditionBuilder; // the query condition
    std::unique_ptr<tessaro::DataLink> m_masterLink; // follows the master's rows and state
    std::unique_ptr<TMT_Doc> m_layoutDoc; // the user's layout

    QMenuBar *m_menuBar = nullptr;
    QToolBar *m_toolBar = nullptr;
    QWidget *m_pnlHead = nullptr;
    QTabWidget *m_pgHead = nullptr;
    QWidget *m_tbsHead1 = nullptr;
    QWidget *m_tbsUDF = nullptr;
    QWidget *m_tbsBrowse = nullptr;
    QAbstractItemView *m_gdHead = nullptr;
    TBrowseGrid *m_browseGrid = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QList<QLabel *> m_panels;
};
