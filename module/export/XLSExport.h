#pragma once

#include <QString>
#include <memory>

// The report package's spreadsheet filter: cells written by type, row and
// column (from 0) straight into a workbook file. The file appears at its
// name only when CloseStream finishes it; Discard leaves nothing.
class TXLSExport
{
public:
    enum CellType { ctNumber = 2, ctText = 3 };

    explicit TXLSExport(const QString &fileName);
    ~TXLSExport();
    TXLSExport(const TXLSExport &) = delete;
    TXLSExport &operator=(const TXLSExport &) = delete;

    // Raises tessaro::Exception when the file cannot be started.
    void CreateStream(const QString &fileName);
    void WriteData(int cellType, int row, int column, const QString &text);
    // Further rows go to a new sheet.
    void AddSheet(const QString &name);
    void StorePage();
    // Raises tessaro::Exception when the file cannot be finished.
    void CloseStream();
    void Discard();
    const QString &FileName() const { return m_fileName; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    QString m_fileName;
};
