#pragma once

#include "export/ExportCells.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TfrmShowStatus;
class TOLEExcel;
class TXLSExport;
namespace tessaro {
class ClientDataSet;
class Field;
} // namespace tessaro

// One pipeline for every export: a row source walks the rows, a cell sink
// writes them (a workbook, or tab-separated text). The pipeline alone steps
// the progress, stops on cancel, turns a cell that cannot be written into an
// error cell and reports an error that stops the walk.

// One column: the field read for it and the dataset whose window controls
// give a coded value its caption.
struct ExportColumn {
    tessaro::ClientDataSet *dataSet = nullptr;
    const tessaro::Field *field = nullptr; // nullptr: the column stays empty
    QString caption;
    // Written as its display text whatever the field kind (a master key beside body rows).
    bool asText = false;
};

// The caption of a coded value: (column, display text) to the text written.
using ExportCaption = std::function<QString(const ExportColumn &, const QString &)>;
// Whether the caption can change a column's text at all.
using ExportCoded = std::function<bool(const ExportColumn &)>;

class ExportRowSource
{
public:
    virtual ~ExportRowSource();
    virtual QList<ExportColumn> columns() const = 0;
    virtual void first() = 0;
    virtual bool atEnd() const = 0;
    // The next row; a source that fetches as it goes widens the progress.
    virtual void next(TfrmShowStatus &status) = 0;

    // What the walk needs before its first row (inside the pipeline's error
    // handling); false when the user cancelled meanwhile.
    void setPrepare(std::function<bool(TfrmShowStatus &)> prepare) { m_prepare = std::move(prepare); }
    // After a walk that no error stopped, cancelled or not.
    void setFinish(std::function<void()> finish) { m_finish = std::move(finish); }
    bool prepare(TfrmShowStatus &status) { return !m_prepare || m_prepare(status); }
    void finish()
    {
        if (m_finish)
            m_finish();
    }

private:
    std::function<bool(TfrmShowStatus &)> m_prepare;
    std::function<void()> m_finish;
};

class ExportCellSink
{
public:
    virtual ~ExportCellSink();
    // Sheet `sheet` (from 2) begins; the header follows it.
    virtual void startSheet(int sheet);
    virtual void writeHeader(const QList<ExportColumn> &columns) = 0;
    // `row` counts from 1, the header's row.
    virtual void writeCell(int row, int column, const ExportColumn &cell) = 0;
    virtual void endRow(int row);
    // Marks a cell that could not be written; false where the sink has no
    // such cell, and the error stops the walk.
    virtual bool writeErrorCell(int row, int column);
};

struct ExportOutcome {
    bool cancelled = false;
    bool failed = false; // an error stopped the walk (reported through `alert`)
    int errorCells = 0;
};

// Header, rows sheet after sheet of `sheetLimit` rows below the header, one
// progress step a row.
ExportOutcome RunExport(ExportRowSource &rows, ExportCellSink &sink, TfrmShowStatus &status, int sheetLimit,
    const std::function<void(const QString &)> &alert);

// The rows of one dataset. A separate reader (`ownCursor`) holds one packet
// at a time and is replaced by the next; the dataset itself fetches further
// packets as the walk reaches its end.
class TableRows : public ExportRowSource
{
public:
    TableRows(tessaro::ClientDataSet &rows, QList<ExportColumn> columns, bool ownCursor = false, qint64 total = 0);
    QList<ExportColumn> columns() const override { return m_columns; }
    void first() override;
    bool atEnd() const override;
    void next(TfrmShowStatus &status) override;

protected:
    tessaro::ClientDataSet &m_rows;

private:
    QList<ExportColumn> m_columns;
    bool m_ownCursor;
    qint64 m_total;
    int m_walked = 0;
};

// Every body row of every master row, master rows without a body skipped.
class MasterBodyRows : public ExportRowSource
{
public:
    MasterBodyRows(tessaro::ClientDataSet &master, tessaro::ClientDataSet &body, QList<ExportColumn> columns);
    QList<ExportColumn> columns() const override { return m_columns; }
    void first() override;
    bool atEnd() const override;
    void next(TfrmShowStatus &status) override;

protected:
    tessaro::ClientDataSet &m_master;
    tessaro::ClientDataSet &m_body;

private:
    void skipEmptyBodies();
    QList<ExportColumn> m_columns;
};

// A workbook of the program's rows: further sheets are named program_N.
class WorkbookSinkBase : public ExportCellSink
{
protected:
    WorkbookSinkBase(QString program, ExportCaption caption);
    QString sheetName(int sheet) const;

    QString m_program;
    ExportCaption m_caption;
};

// A workbook through the spreadsheet program, each field kind as the
// spreadsheet shows it. Text and number cells of a row as fetched are read
// from its packed bytes; without `coded` every text column is captioned.
class WorkbookSink : public WorkbookSinkBase
{
public:
    WorkbookSink(TOLEExcel &excel, QString program, ExportCaption caption, ExportCoded coded = {});
    void startSheet(int sheet) override;
    void writeHeader(const QList<ExportColumn> &columns) override;
    void writeCell(int row, int column, const ExportColumn &cell) override;
    void endRow(int row) override;
    bool writeErrorCell(int row, int column) override;

private:
    bool writePacked(int row, int column, const ExportColumn &cell);

    TOLEExcel &m_excel;
    ExportCoded m_coded;
    std::vector<FormattedCell> m_packed; // per column, the cell read from the packed bytes; None: from the field
    const tessaro::ClientDataSet *m_packedOf = nullptr; // the dataset the packed columns read
    int m_packedCount = 0; // cells of a row they need
    bool m_rowCellsRead = false; // m_rowCells hold the current row's
    std::vector<const quint8 *> m_rowCells;
    QByteArray m_text;
};

// A workbook file through the report filter: whole numbers and floats as
// numbers, yes/no as Y and N, the rest as text; its rows count from 0.
class FilterSink : public WorkbookSinkBase
{
public:
    FilterSink(TXLSExport &filter, QString program, ExportCaption caption);
    void startSheet(int sheet) override;
    void writeHeader(const QList<ExportColumn> &columns) override;
    void writeCell(int row, int column, const ExportColumn &cell) override;

private:
    TXLSExport &m_filter;
};

// Tab-separated text, a line a row. Hidden columns are left out; a column
// is followed by a tab unless it is the last of all. Texts lose their tabs
// and line breaks, and one that starts like a formula stays text.
class TextSink : public ExportCellSink
{
public:
    explicit TextSink(ExportCaption caption);
    void writeHeader(const QList<ExportColumn> &columns) override;
    void writeCell(int row, int column, const ExportColumn &cell) override;
    void endRow(int row) override;
    const QStringList &lines() const { return m_lines; }
    // One text cell as written.
    static QString plainCell(QString text);

private:
    ExportCaption m_caption;
    QStringList m_lines;
    QString m_line;
    int m_columnCount = 0;
};
