#pragma once

#include "core/Automation.h"

#include <QObject>
#include <QString>

namespace tessaro::sheets {
class DirectCells;
}

// The spreadsheet program through its automation interface: connect, new or
// opened workbook, typed and formatted cells, save. Rows and columns count
// from 1. Failures raise tessaro::Exception; callers decide what a failed
// cell means.
class TOLEExcel : public QObject
{
    Q_OBJECT
public:
    explicit TOLEExcel(QObject *owner = nullptr);
    ~TOLEExcel() override;

    bool Connected() const { return m_application != nullptr; }
    const tessaro::AutomationRef &Application() const { return m_application; }
    const tessaro::AutomationRef &Workbook() const { return m_workbook; }
    const tessaro::AutomationRef &Sheet() const { return m_sheet; }

    bool AutoCloseExcel() const { return m_autoClose; }
    void SetAutoCloseExcel(bool on) { m_autoClose = on; }
    bool Visible() const { return m_visible; }
    quint16 Decimals() const { return m_decimals; }
    void SetDecimals(quint16 v)
    {
        if (v != m_decimals)
            m_numberFormat.clear();
        m_decimals = v;
    }
    const QString &ThousandSign() const { return m_thousandSign; }
    void SetThousandSign(const QString &v)
    {
        m_numberFormat.clear();
        m_thousandSign = v;
    }

    void ConnectApplication(bool connect);
    void ShowApplication(bool show);
    void NewWorkbook();
    void OpenWorkbook(const QString &path);
    void SetSheetName(const QString &name);
    // A further sheet of the workbook becomes the active one.
    void AddSheet(const QString &name);
    void WriteTextCell(int row, int column, bool formatted, const QString &text);
    // The same for text already UTF-8 (ending with a NUL).
    void WriteUtf8Cell(int row, int column, bool formatted, const char *utf8);
    void WriteIntegerCell(int row, int column, bool formatted, qint64 value);
    void WriteNumberCell(int row, int column, bool formatted, double value);
    // "Error!" in red, for a cell whose value could not be written.
    void WriteErrorCell(int row, int column);
    QString NumberFormatText() const;
    void SaveWorkbookAs(const QString &path);
    // Drops the workbook unsaved; nothing of it stays on disk.
    void DiscardWorkbook();

private:
    tessaro::AutomationRef cell(int row, int column) const;
    void setFormat(const tessaro::AutomationRef &cell, bool formatted, const QString &format);
    // The sheet's cells without automation, where its component offers them.
    tessaro::sheets::DirectCells *direct();

    tessaro::AutomationRef m_application;
    tessaro::AutomationRef m_workbook;
    tessaro::AutomationRef m_sheet;
    tessaro::AutomationRef m_home; // cell (1, 1) of the sheet, selected before each format
    bool m_autoClose = true;
    bool m_visible = false;
    quint16 m_decimals = 0;
    QString m_thousandSign = QStringLiteral(",");
    mutable QString m_numberFormat; // NumberFormatText of the current settings, once worked out
    const tessaro::AutomationObject *m_directOf = nullptr; // the sheet `m_direct` was looked up for
    tessaro::sheets::DirectCells *m_direct = nullptr;
};
