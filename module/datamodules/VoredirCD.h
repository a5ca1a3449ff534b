#pragma once

#include "core/Variant.h"
#include "datamodules/DataModule.h"
#include "localisation/CodeConverter.h"
#include "transport/SocketConnection.h"

#include <QObject>
#include <QPointer>

class TBrokers;


namespace tessaro {
class ClientDataSet;
class Field;
}

// First data module of the chain: the two connections to the application
// server (MIDAS for the module's datasets and remote methods, scLookUpData
// for lookup data), the date conventions with the field handlers that show
// and take dates, times and codes, the reference checks, and the audit
// columns every maintained table carries.
class TdmVoredir : public TDataModule
{
    Q_OBJECT
public:
    static constexpr const char *ServerProgId = "QSRV01S.Class1";
    static constexpr const char *LookupProgId = "PickWinS.Class1";
    static constexpr int DefaultPort = 211;

    explicit TdmVoredir(QObject *owner);
    ~TdmVoredir() override;

    TBrokers *Brokers() const { return m_brokers; }
    void SetBrokers(TBrokers *brokers) { m_brokers = brokers; }

    // Connects MIDAS and the lookup connection, opens the session on the
    // server and loads the server settings; false when the server refused.
    bool ConnectServer();
    void ConnectLookupServer();
    // Closes both connections.
    void Disconnect();
    virtual void AfterConnect();
    virtual void OpenNestedDataSets();

    tessaro::SocketConnection &MIDAS() { return m_midas; }
    tessaro::SocketConnection &LookUpData() { return m_lookupData; }
    const tessaro::Variant &AppServer() const { return m_appServer; }
    bool ConnectFlag() const { return m_connectFlag; }
    // Saved query conditions of this user and program, on MIDAS.
    tessaro::ClientDataSet *cdsSaveCondition() const { return m_saveCondition; }
    // Every client dataset the data module owns.
    QList<tessaro::ClientDataSet *> DataSets() const;

    // Date order 1 to 5 (SYS001) and separator (SYS002).
    int DateKind() const { return m_dateKind; }
    // Changing either re-masks every field bound to a kind, so that a field
    // defined before the settings were known shows them.
    void SetDateKind(int v);
    int DateOrder() const { return m_dateKind; }
    void SetDateOrder(int v) { SetDateKind(v); }
    const QString &DateSeparator() const { return m_dateSeparator; }
    void SetDateSeparator(const QString &v);
    // The window's converter between stored and shown characters; without
    // one, texts pass unchanged.
    TCodeConverter *Converter() const { return m_converter; }
    void SetConverter(TCodeConverter *converter) { m_converter = converter; }
    // Binds the server object directly (in-process servers and tests):
    // MIDAS' datasets and remote methods then go to it.
    void AttachAppServer(const tessaro::AutomationRef &server);

    // ---- field kinds: display (GetText), entry (SetText), check (Validate)
    using Field = tessaro::Field;
    void DateFieldGetText(Field &field, QString &text, bool displayText);
    void DateFieldSetText(Field &field, const QString &text);
    void DateFieldValidate(Field &field);
    QString DateFieldEditMask() const;
    void YMFieldGetText(Field &field, QString &text, bool displayText);
    void YMFieldSetText(Field &field, const QString &text);
    void YMFieldValidate(Field &field);
    QString YMFieldEditMask() const;
    void MDFieldGetText(Field &field, QString &text, bool displayText);
    void MDFieldSetText(Field &field, const QString &text);
    void MDFieldValidate(Field &field);
    QString MDFieldEditMask() const;
    void YearFieldGetText(Field &field, QString &text, bool displayText);
    void YearFieldSetText(Field &field, const QString &text);
    QString YearFieldEditMask() const;
    void TimeFieldGetText(Field &field, QString &text, bool displayText);
    void TimeFieldSetText(Field &field, const QString &text);
    void TimeFieldValidate(Field &field);
    QString TimeFieldEditMask() const;
    void DayFieldSetText(Field &field, const QString &text);
    void DayFieldValidate(Field &field);
    QString DayFieldEditMask() const;
    void MonthFieldSetText(Field &field, const QString &text);
    void MonthFieldValidate(Field &field);
    QString MonthFieldEditMask() const;
    void PercentFieldGetText(Field &field, QString &text, bool displayText);
    void PercentFieldSetText(Field &field, const QString &text);
    QString PercentFieldEditMask() const;
    void SecondFldGetText(Field &field, QString &text, bool displayText);
    void SecondFldSetText(Field &field, const QString &text);
    QString SecondFieldEditMask() const;
    void DateTimeFieldGetText(Field &field, QString &text, bool displayText);
    QString NumberFieldDisplayFormat(int decimals, const QString &current = {}) const;
    QString NumberFieldEditFormat() const;

    enum TFieldKind { fkDate, fkYearMonth, fkMonthDay, fkYear, fkTime, fkDay, fkMonth, fkPercent, fkSeconds, fkTimeStamp };
    // Installs the kind's handlers and edit mask on a field.
    void BindFieldKind(Field &field, TFieldKind kind);
    // The edit mask of a kind under the current date settings; empty for none.
    QString EditMaskOf(TFieldKind kind) const;

    // ---- code fast input: a typed fragment becomes the code the lookup finds
    void CostFieldSetText(Field &field, const QString &text, const QString &table = QStringLiteral("ACTMA"),
                          const QString &windowId = QStringLiteral("66"), const tessaro::Variant &keyValues = {});
    void CustomerFieldSetText(Field &field, const QString &text);
    void ProviderFieldSetText(Field &field, const QString &text, const QString &windowId);
    void BarCodeFieldSetText(Field &field, const QString &text, const QString &table = QStringLiteral("INVMB"),
                             const QString &windowId = QStringLiteral("63"), const tessaro::Variant &keyValues = {});

    // ---- text conversion of string fields
    void DOGetText(Field &field, QString &text, bool displayText);
    void DOSetText(Field &field, const QString &text);
    void InstallTextConversion();

    // ---- reference and uniqueness checks for field validators
    bool CheckReference(Field *field, const QString &table, const QString &checkId, const tessaro::Variant &values,
                        tessaro::Variant &row, const QString &checkType);
    bool FetchReference(Field *field, const QString &table, const QString &checkId, const tessaro::Variant &values,
                        tessaro::Variant &result);
    bool CheckKeyUnique(Field *field, const QString &table, const QString &checkId, const QString &keyFields,
                        const QString &checkType);

    // ---- audit columns
    static bool IsAuditColumn(const QString &fieldName);
    void StampRecord(tessaro::ClientDataSet *dataSet);
    void RefreshToday();
    const QString &TodayText() const { return m_todayText; }
    void SetTodayText(const QString &v) { m_todayText = v; }
    void SettleFlags(tessaro::ClientDataSet *dataSet, bool recursive);
    void CaptionAuditColumns(tessaro::ClientDataSet *dataSet);
    void ShowAuditColumns(tessaro::ClientDataSet *dataSet, bool visible);
    void FillNullDefaults(tessaro::ClientDataSet *dataSet);

protected:
    // A failed check: the catalogue message with one empty argument, then a silent abort.
    [[noreturn]] void RefuseValue(const QString &messageId);
    bool IsEditing(const Field &field) const;
    QString ToData(const QString &text) const;
    QString ToScreen(const QString &text) const;

private:
    void refreshKindMasks();
    struct BoundKind {
        QPointer<tessaro::ClientDataSet> dataSet;
        QString field;
        TFieldKind kind;
    };
    QList<BoundKind> m_boundKinds;
    void fastInput(Field &field, const QString &text, const QString &modeSetting, const QString &table,
                   const QString &windowId, const tessaro::Variant &keyValues);
    void settleRow(tessaro::ClientDataSet &dataSet);

    QPointer<TBrokers> m_brokers;
    tessaro::SocketConnection m_midas;
    tessaro::SocketConnection m_lookupData;
    tessaro::Variant m_appServer;
    tessaro::ClientDataSet *m_saveCondition;
    bool m_connectFlag = true;
    int m_dateKind = 1;
    QString m_dateSeparator;
    QPointer<TCodeConverter> m_converter;
    QString m_todayText;
};
