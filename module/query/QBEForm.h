#pragma once

#include "query/QBEText.h"
#include "query/RecordInfo.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TBrokers;
class TCodeConverter;
class TdmVoredir;

namespace tessaro {
class ClientDataSet;
class Field;
} // namespace tessaro

// The condition builder: a grid of field tests, free SQL with field,
// operator and value pickers and sort fields, and a body condition, beside
// the user's saved conditions. The maintenance window keeps one for its
// whole life, so that each Query shows the last condition again.
class TQBEForm : public QDialog
{
    Q_OBJECT
public:
    // What the dialog uses of its window: the converter for screen and
    // database texts, the session, the data module (server object, saved
    // conditions, date rules) and the window whose combo boxes code lists name.
    struct Environment {
        QPointer<TCodeConverter> converter;
        QPointer<TBrokers> brokers;
        QPointer<TdmVoredir> dataModule;
        QPointer<QWidget> mainWindow;
        int sqlType = 0;
        // Runs after every save and delete, so the window rebuilds its menu.
        std::function<void()> conditionsChanged;
        // The caption of a renamed saved condition in the window's menu.
        std::function<void(const QString &oldName, const QString &newName)> conditionRenamed;
    };

    explicit TQBEForm(QWidget *parent = nullptr);
    ~TQBEForm() override;

    void SetEnvironment(const Environment &environment);
    const Environment &Env() const { return m_env; }

    void InitMaster(tessaro::ClientDataSet *master, const QString &table, bool rowLimitHidden,
        const QString &selectList, const QString &keys);
    void InitBody(tessaro::ClientDataSet *body, const QString &table, const QString &joinText,
        const QString &selectList, const QString &keys);
    void SetDefaultTopRow(int rows);
    // Shows the dialog; false when cancelled.
    bool AskCondition(QString &condition, QString &order);
    bool BuildCondition(QString &condition, QString &order);
    QString CurrentWhere() const;
    int TopRowLimit() const;
    void DoCondition();

    const QString &Where() const { return m_where; }
    const QString &BodyWhere() const { return m_bodyWhere; }
    const QString &WhereWithBody() const { return m_whereWithBody; }
    const QString &OrderBy() const { return m_orderBy; }
    const QString &MasterKeys() const { return m_masterKeys; }

    // ---- field lists
    const QStringList &FieldNames() const { return m_fieldNames; }
    const QStringList &BodyFieldNames() const { return m_bodyFieldNames; }
    const TRecordInfoList &RecordInfos() const { return m_records; }
    int LabelWidth() const;
    QStringList Operators() const { return m_operators; }
    // Message line 0 to 11 of the language package, else the built-in text.
    QString MessageLine(int line) const;

    // ---- condition grid (data row r is table row r - 1)
    QList<QBEText::GridRow> GridRows() const;
    void SetGridRows(const QList<QBEText::GridRow> &rows);
    // Puts a label into a row's field cell and runs the field-pick rule.
    void PickField(int row, const QString &label);
    int RemoveEmptyRows();
    int NextRowIndex(int key) const;
    // Checks and stores a typed value of the value cell; false when refused.
    bool CommitValue(int row, const QString &typed);
    bool IsNumericRow(int row) const;

    // ---- advanced and body pages
    // Adds the picked field's test to Memo1 (body: Memo2); false when the value is missing.
    bool AddTerm(bool body);
    QList<QBEText::SortItem> SortItems() const;
    void SetSortItems(const QList<QBEText::SortItem> &items);
    void AddSortFields(); // ListBox1's selected items not yet in ListBox2
    void RemoveSortField();
    void MoveSortItem(int from, int to);
    void SetBodyOption(bool on);

    // ---- saved conditions
    void LoadConditionList();
    bool SaveCondition(const QString &name, bool replace);
    bool RestoreCondition(int page, const QString &text);
    QBEText::Content CurrentContent() const;
    void SaveFromDialog();
    void OpenSelected();
    void DeleteSelected();
    // The renaming rules; true when the name changed.
    bool RenameCondition(const QString &oldName, const QString &newName);
    // ToolButton1's cycle: large icons, small icons, list, details.
    void SetViewStyle(int style);
    int ViewStyle() const { return m_viewStyle; }
    void NextViewStyle();

    // Components.
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QTableWidget *sg1 = nullptr;
    QComboBox *cbTopRow = nullptr;
    QWidget *Panel2 = nullptr;
    QCheckBox *chkBody = nullptr;
    QComboBox *cboField = nullptr;
    QComboBox *CbOperator = nullptr;
    QComboBox *cboValue = nullptr;
    QCheckBox *ckbValue = nullptr;
    QGroupBox *rgLogic = nullptr;
    QRadioButton *rbAnd = nullptr;
    QRadioButton *rbOr = nullptr;
    QPushButton *BbAssign = nullptr;
    QPushButton *BBClear = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QListWidget *ListBox1 = nullptr;
    QListWidget *ListBox2 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QComboBox *cboField2 = nullptr;
    QComboBox *CbOperator2 = nullptr;
    QComboBox *cboValue2 = nullptr;
    QCheckBox *ckbValue2 = nullptr;
    QGroupBox *rgLogic2 = nullptr;
    QRadioButton *rbAnd2 = nullptr;
    QRadioButton *rbOr2 = nullptr;
    QPushButton *BbAssign2 = nullptr;
    QPushButton *BBClear2 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QTreeWidget *lstCondition = nullptr;
    QPushButton *btnInsert = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *btnDelete = nullptr;
    QToolButton *ToolButton1 = nullptr;
    QMenu *mnList = nullptr;
    QPushButton *BBOK = nullptr;
    QPushButton *BBCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TQBEGridDelegate;
    struct Side; // the advanced or the body page's pickers

    void buildWindow();
    void buildGridPage();
    void buildAdvancedPage();
    void buildSortPicker(QVBoxLayout *layout);
    void buildBodyPage();
    void buildSavedPanel();
    void translateOnce();
    void buildFieldList(bool body);
    void buildGridFieldList();
    void prefillKeyRows();
    void prepareValueEditor(bool body);
    void enterRow(int row);
    void addGridRow();
    void resetValueCell(int row);
    bool gridKey(QKeyEvent *key);
    bool gridEditing() const;
    void pageChanged(int index);
    void renameEdited(QTreeWidgetItem *item, int column);
    void runViewStyle(const QString &name);
    QString screen(const QString &text) const;
    QString fromScreen(const QString &text) const;
    QString toData(const QString &text) const;
    QString dataToScreen(const QString &text) const;
    QString dateMask() const;
    QString yearMonthMask() const;
    QBEText::DateRules dateRules() const;
    tessaro::Field *fieldOf(tessaro::ClientDataSet *dataSet, const QString &name) const;
    QStringList codeListOf(tessaro::ClientDataSet *dataSet, const QString &fieldName, bool *checkBox, QString *checked,
        QString *unchecked) const;
    int activePage() const;
    void showError(const QString &text) const;
    bool confirm(const QString &text) const;

    Environment m_env;
    QPointer<tessaro::ClientDataSet> m_master;
    QPointer<tessaro::ClientDataSet> m_body;
    QString m_masterTable;
    QString m_masterSelectList;
    QString m_masterKeys;
    QString m_bodyTable;
    QString m_bodyJoinText;
    QString m_bodySelectList;
    QString m_bodyKeys;
    bool m_rowLimitHidden = false;
    bool m_translated = false;
    bool m_firstShow = true;
    bool m_filling = false;
    QStringList m_fieldNames;
    QStringList m_bodyFieldNames;
    QStringList m_fieldPick; // Label TAB FIELD
    TRecordInfoList m_records;
    QStringList m_operators;
    QStringList m_messageLines;
    QString m_where;
    QString m_bodyWhere;
    QString m_whereWithBody;
    QString m_orderBy;
    int m_viewStyle = 0;
    QString m_renameFrom;
};
