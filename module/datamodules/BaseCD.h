#pragma once

#include "datamodules/VoredirCD.h"

#include <QHash>
#include <QPair>
#include <QStringList>
#include <array>
#include <functional>

class QTimer;

namespace tessaro {
class DataSource;
}

// Second data module of the chain: the master dataset cdsMain with its
// data source, its colour companion, the number fields whose decimals
// follow a currency and whose values must fit their columns, and the master's
// lifecycle: open by a condition in packets, apply, delete with details, the
// key of the current row, and row-level base-data rights.
class TdmBase : public TdmVoredir
{
    Q_OBJECT
public:
    enum TCurrencyDigitType { cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount };
    // The maintenance form's own state, which decides stamping and numbering.
    enum class TFormState { Browse, Insert, Edit };

    explicit TdmBase(QObject *owner);
    ~TdmBase() override;

    tessaro::ClientDataSet *cdsMain() const { return m_main; }
    tessaro::DataSource *dsMain() const { return m_dsMain; }
    tessaro::ClientDataSet *cdsMainColor() const { return m_mainColor; }
    tessaro::DataSource *dsMainColor() const { return m_dsMainColor; }

    // ---- form hooks
    TFormState FormState() const { return m_formState; }
    void SetFormState(TFormState state) { m_formState = state; }
    // The number the form generated for a new record (automatic numbering).
    const QString &GeneratedNumber() const { return m_generatedNumber; }
    void SetGeneratedNumber(const QString &v) { m_generatedNumber = v; }
    // Whether the browse grid has the current row selected.
    void SetRowSelectedQuery(std::function<bool()> query) { m_rowSelected = std::move(query); }
    // Colour management of the window: the colour companion follows saves.
    bool ColorManage() const { return m_colorManage; }
    void SetColorManage(bool on) { m_colorManage = on; }
    // Whether the batch selection commands are on (shows MultiSelected).
    void SetMultiSelectEnabled(bool on);

    // ---- master lifecycle
    // The connect step opens the master before the nested datasets.
    void AfterConnect() override;
    virtual bool OpenMaster();
    virtual void OpenByCondition(tessaro::ClientDataSet *dataSet, const QString &condition, const QString &orderKeys);
    virtual bool ApplyMaster(tessaro::ClientDataSet *dataSet);
    virtual bool DeleteCascade(tessaro::ClientDataSet *dataSet, bool recursive, bool detach);
    // The condition that selects the current master row by its key.
    bool KeyWhereText(QString &text) const;
    void RememberKeyValues();
    void SetKeyFields(const QString &fields);
    void SetAutoNumber(bool on);
    void ParseMasterSelect(const QString &selectText);
    void ParseDetailSelect(const QString &selectText);
    void EnsureMultiSelectField();
    bool CheckBaseRights(tessaro::ClientDataSet *dataSet, const QString &prefix, QString &text);
    virtual bool CanChangeRecord();

    const QString &MasterTable() const { return m_masterTable; }
    void SetMasterTable(const QString &table) { m_masterTable = table; }
    const QString &KeyFields() const { return m_keyFields; }
    int KeyCount() const { return m_keyCount; }
    const QStringList &KeyValueSlots() const { return m_keySlots; }
    bool AutoNumber() const { return m_autoNumber; }
    const QString &AutoNumberField() const { return m_autoNumberField; }
    // A leaf module names its numbered field itself; with numbering on it is no longer required.
    void SetAutoNumberField(const QString &name);
    const QString &QueryFieldList() const { return m_queryFieldList; }
    const QString &DetailSelectList() const { return m_detailSelectList; }
    const QString &DetailJoins() const { return m_detailJoins; }
    // The rows of the last open on the server. The server counts them while
    // the first packet is shown; until the count arrives this waits for it.
    qint64 TotalCount();
    // Whether the count of the last open is still on its way.
    bool TotalCountPending() const { return m_countPending; }
    // The total as the record counter shows it: "…" while on its way.
    QString TotalCountText() const;
    bool FetchOnScroll() const { return m_fetchOnScroll; }
    void SetFetchOnScroll(bool on) { m_fetchOnScroll = on; }
    // Sort state of the browse grid: the sorted column, and the index field
    // names the master had before it was sorted by a column.
    const QString &SortField() const { return m_sortField; }
    void SetSortField(const QString &name) { m_sortField = name; }
    const QString &SavedIndexFields() const { return m_savedIndexFields; }
    void SetSavedIndexFields(const QString &names) { m_savedIndexFields = names; }
    // The calculated column MultiSelected, once the master has been opened.
    tessaro::Field *MultiSelectField() const;
    const QString &CurrentCondition() const { return m_condition; }
    const QString &CurrentOrder() const { return m_order; }

    // ---- number fields and currency digits
    static QString DigitTypeName(TCurrencyDigitType type);
    void RegisterCurrencyFields(tessaro::Field *currencyField, TCurrencyDigitType type, const QString &fieldList);
    void ApplyLocalCurrency();
    void ApplyCurrencyOf(tessaro::ClientDataSet *dataSet, tessaro::Field *currencyField, const QString &code);
    int CurrencyDigits(const QString &code, TCurrencyDigitType type);
    void InstallNumberFields(const QString &fieldList, int digits, bool money);
    void LoadColumnLimits(const QString &table);
    void LoadNumberOptions();
    void NumberFieldSetText(tessaro::Field &field, const QString &text);
    void MoneyFieldGetText(tessaro::Field &field, QString &text, bool displayText);
    // Decimals of a registered field by its currency; -1 when unknown.
    int FieldDigits(const tessaro::Field &field);
    const QList<QPair<QString, QString>> &CurrencyRegistry() const { return m_registry; }
    const QList<QPair<QString, QString>> &ColumnLimits() const { return m_columnLimits; }

    bool MoneyFieldAutoZero() const { return m_moneyAutoZero; }
    bool MoneyFieldThousand() const { return m_moneyThousand; }
    bool QuantityFieldAutoZero() const { return m_quantityAutoZero; }
    bool QuantityFieldThousand() const { return m_quantityThousand; }
    void SetNumberOptions(bool quantityAutoZero, bool quantityThousand, bool moneyAutoZero, bool moneyThousand);

Q_SIGNALS:
    // The count of the last open arrived (queued: never inside the call that waited).
    void TotalCountChanged();

protected:
    virtual void MainBeforeOpen(tessaro::ClientDataSet &dataSet);
    virtual void MainAfterOpen(tessaro::ClientDataSet &dataSet);
    virtual void MainBeforeScroll(tessaro::ClientDataSet &dataSet);
    virtual void MainNewRecord(tessaro::ClientDataSet &dataSet);
    virtual void MainAfterEdit(tessaro::ClientDataSet &dataSet);
    virtual void MainBeforePost(tessaro::ClientDataSet &dataSet);
    void MainBeforeCancel(tessaro::ClientDataSet &dataSet);
    // After the colour companion was opened again: its nested rows follow.
    virtual void AfterColourCompanionOpen() { }
    // The flag alone, as a new row resets it; the numbered field stays known.
    void ResetAutoNumberFlag() { m_autoNumber = false; }
    // Writes an alert line under the program code (or `source`).
    void Alert(const QString &source, const QString &message) const;

    QString m_condition;
    QString m_order;

private:
    // The count of the master's last open: asked without waiting every
    // CountPollMs while it is on its way, dropped when the master closes.
    static constexpr int CountPollMs = 200;
    void startTotalCount(tessaro::ClientDataSet &dataSet);
    void pollTotalCount();
    void waitTotalCount();
    void dropTotalCount();
    void settleTotalCount(qint64 count);
    void deleteRows(tessaro::ClientDataSet &dataSet, bool recursive, bool &ok);
    void reopenColourCompanion(const QString &condition, const QString &orderKeys);
    void deleteNestedOfCurrent(tessaro::ClientDataSet &dataSet, bool &ok);
    QString sessionValue(const QString &name) const;
    tessaro::ClientDataSet *findDataSet(const QString &name) const;
    tessaro::Field *findDataModuleField(const QString &name) const;
    int digitsOfSource(const QString &source, TCurrencyDigitType type);
    // A money field's registration as its display handler remembers it.
    struct Registration {
        int generation = -1;
        QString source;
        int kind = -1;
    };
    Registration registrationOf(const tessaro::Field &field);
    void showMoney(tessaro::Field &field, QString &text, Registration &remembered);

    tessaro::ClientDataSet *m_main;
    tessaro::DataSource *m_dsMain;
    tessaro::ClientDataSet *m_mainColor;
    tessaro::DataSource *m_dsMainColor;

    TFormState m_formState = TFormState::Browse;
    QString m_generatedNumber;
    std::function<bool()> m_rowSelected;
    bool m_multiSelectEnabled = false;
    bool m_colorManage = false;

    QString m_masterTable;
    QString m_keyFields;
    int m_keyCount = 0;
    QStringList m_keySlots;
    bool m_autoNumber = false;
    QString m_autoNumberField;
    QString m_queryFieldList;
    QString m_detailSelectList;
    QString m_detailJoins;
    qint64 m_totalCount = 0;
    bool m_countPending = false;
    QTimer *m_countTimer = nullptr;
    bool m_fetchOnScroll = true;
    QString m_sortField;
    QString m_savedIndexFields;

    QList<QPair<QString, QString>> m_registry; // source||kind = list, in registration order
    QHash<QString, std::array<int, 4>> m_currencies; // by upper-case code
    QList<QPair<QString, QString>> m_columnLimits; // column = precision.scale, first wins
    QHash<QString, tessaro::Field *> m_currencyFields; // registered currency fields by upper-case name
    // Field name (upper case) -> its registration's currency source and kind, or no source.
    QHash<QString, QPair<QString, int>> m_fieldRegistrations;
    int m_registryGeneration = 0; // moves with every registration
    QString m_localCurrency; // SYS003 as last installed
    bool m_quantityAutoZero = true;
    bool m_quantityThousand = true;
    bool m_moneyAutoZero = true;
    bool m_moneyThousand = true;
};
