#pragma once

#include "settings/KLDialogCF.h"
#include "settings/UserPreferences.h"

#include <QHash>

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The options dialog of a maintenance window: input settings (keep adding,
// first page on edit, colour management, fast input) and the number display
// settings, read from the user's preference documents when shown and
// written back on OK, only those the user changed.
class TfrmOptions : public TfrmKLDialog
{
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget *owner = nullptr);
    ~TfrmOptions() override;

    bool IsFocusPageOne() const;
    bool IsKeepOnAdd() const;
    bool IsColorManage() const;
    bool FastInputEnabled() const;
    bool MoneyAutoZero() const;
    bool MoneyThousand() const;
    bool QuantityAutoZero() const;
    bool QuantityThousand() const;
    // The answers of the writes of the last OK, in order (not shown to the user).
    const QStringList &WriteResults() const { return m_results; }
    // The examples: 9999999.9 in the money and the quantity format.
    QString MoneyExample() const;
    QString QuantityExample() const;
    // Decimals of the money format: the local currency's of a maintenance
    // window, else 2.
    int MoneyDecimals() const { return m_moneyDecimals; }

    static QString NumberFormat(bool thousands, const QString &decimals);

protected:
    void FormShow() override;

private:
    void build();
    void readSettings();
    void remember();
    bool changed(const QCheckBox *box) const;
    void showPanel(int row);
    void refreshExamples();
    void accept();

    QPlainTextEdit *m_mmoMsg = nullptr;
    QTabWidget *m_pages = nullptr;
    QCheckBox *m_chkKeepOnAdd = nullptr;
    QCheckBox *m_chkFocusPageOne = nullptr;
    QCheckBox *m_chkColorManage = nullptr;
    QCheckBox *m_chkFastInput = nullptr;
    QListWidget *m_lstType = nullptr;
    QWidget *m_pnlNumber = nullptr;
    QWidget *m_pnlMoney = nullptr;
    QCheckBox *m_chkNumberThousand = nullptr;
    QCheckBox *m_chkNumberAutoZero = nullptr;
    QCheckBox *m_chkMoneyThousand = nullptr;
    QCheckBox *m_chkMoneyAutoZero = nullptr;
    QLabel *m_lblNumberExample = nullptr;
    QLabel *m_lblMoneyExample = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QHash<QString, QString> m_remembered;
    QStringList m_results;
    int m_moneyDecimals = 2;
};
