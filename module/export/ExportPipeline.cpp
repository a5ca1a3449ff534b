/*
 * Runs one export loop that pairs a row source with a cell sink. RunExport asks the source to
 * prepare, writes the header, then walks the rows; SheetRows numbers them and opens a new sheet
 * with its header past the limit. Each column that has a field is written, and the sink gets the
 * header, the cells and endRow in that order. Sources are one dataset read packet by packet, or
 * master rows with their body rows; sinks are a TOLEExcel workbook, a TXLSExport filter or
 * tab-separated lines. An exception ends the run as failed after one alert, and cancelling comes
 * from prepare or the status step.
 */
#include "export/ExportPipeline.h"

#include "core/ErrorText.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "data/PackedRow.h"
#include "export/ExportCells.h"
#include "export/OleExcel.h"
#include "export/ShowStatusCF.h"
#include "export/XLSExport.h"

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::FieldType;

ExportRowSource::~ExportRowSource() = default;
ExportCellSink::~ExportCellSink() = default;

// Default hooks: sinks without sheets or row ends ignore them, and a sink with no error cell makes
// a failing cell end the export.
void ExportCellSink::startSheet(int) { }

void ExportCellSink::endRow(int) { }

bool ExportCellSink::writeErrorCell(int, int)
{
    return false;
}

ExportOutcome RunExport(ExportRowSource &rows, ExportCellSink &sink, TfrmShowStatus &status, int sheetLimit,
    const std::function<void(const QString &)> &alert)
{
    ExportOutcome outcome;
    try {
        // A false prepare counts as cancelled, not failed, and nothing is written.
        if (!rows.prepare(status)) {
            outcome.cancelled = true;
            return outcome;
        }
        const QList<ExportColumn> columns = rows.columns();
        sink.writeHeader(columns);
        // Rows past sheetLimit open sheet 2, 3 and so on, each with the header again; e.g. limit 3
        // puts data rows 2, 3 and 4 on sheet 1, then row 2 of sheet 2.
        SheetRows sheets(sheetLimit, [&](int sheet) {
            sink.startSheet(sheet);
            sink.writeHeader(columns);
        });
        for (rows.first(); !rows.atEnd(); rows.next(status)) {
            // Checked before the row is written, so a cancel keeps the rows already written and
            // skips finish.
            if (!status.StepProgress()) {
                outcome.cancelled = true;
                break;
            }
            const int row = sheets.next();
            for (int c = 0; c < columns.size(); ++c) {
                // A column without a field still uses up its column number, so the later cells
                // keep their positions.
                if (!columns.at(c).field)
                    continue;
                try {
                    sink.writeCell(row, c + 1, columns.at(c));
                } catch (const std::exception &) {
                    // A sink that writes an error cell lets the row go on and counts that cell;
                    // otherwise the exception reaches the outer handler and the run fails.
                    if (!sink.writeErrorCell(row, c + 1))
                        throw;
                    ++outcome.errorCells;
                }
            }
            sink.endRow(row);
        }
        rows.finish();
    } catch (const std::exception &e) {
        alert(tessaro::messageOf(e));
        outcome.failed = true;
    }
    return outcome;
}

TableRows::TableRows(ClientDataSet &rows, QList<ExportColumn> columns, bool ownCursor, qint64 total)
    : m_rows(rows)
    , m_columns(std::move(columns))
    , m_ownCursor(ownCursor)
    , m_total(total)
{
}

// m_walked counts the rows passed over all packets, because with its own cursor recordCount covers
// only the packet now held.
void TableRows::first()
{
    m_walked = 0;
    m_rows.first();
}

bool TableRows::atEnd() const
{
    return m_rows.eof();
}

void TableRows::next(TfrmShowStatus &status)
{
    ++m_walked;
    m_rows.next();
    // A packet is fetched only at the end of the held rows while more remain to fetch.
    if (!m_rows.eof() || m_rows.allFetched())
        return;
    // Rows are written as their packets arrive; nothing waits for the last one.
    if (m_ownCursor) {
        // With its own cursor the maximum grows only when walked plus held rows pass the expected
        // total; e.g. 1000 walked and 500 held against a total of 1200 set 1500.
        if (m_rows.replaceWithNextPacket() > 0 && m_walked + m_rows.recordCount() > m_total)
            status.SetMaximum(m_walked + m_rows.recordCount());
    } else if (m_rows.getNextPacket() > 0) {
        // Here recordCount serves as the whole count for the maximum, and next is called once more
        // to move off the end onto a fetched row.
        status.SetMaximum(m_rows.recordCount());
        m_rows.next();
    }
}

MasterBodyRows::MasterBodyRows(ClientDataSet &master, ClientDataSet &body, QList<ExportColumn> columns)
    : m_master(master)
    , m_body(body)
    , m_columns(std::move(columns))
{
}

void MasterBodyRows::skipEmptyBodies()
{
    // The body is tested after each master step, so it has to follow the current master; a master
    // with no body rows gives no export rows.
    while (!m_master.eof() && m_body.isEmpty())
        m_master.next();
    if (!m_master.eof())
        m_body.first();
}

void MasterBodyRows::first()
{
    m_master.first();
    skipEmptyBodies();
}

bool MasterBodyRows::atEnd() const
{
    return m_master.eof();
}

void MasterBodyRows::next(TfrmShowStatus &)
{
    // Body rows are walked first; at the body's end the master moves on, and the next non-empty
    // body starts from its first row.
    m_body.next();
    if (!m_body.eof())
        return;
    m_master.next();
    skipEmptyBodies();
}

WorkbookSinkBase::WorkbookSinkBase(QString program, ExportCaption caption)
    : m_program(std::move(program))
    , m_caption(std::move(caption))
{
}

QString WorkbookSinkBase::sheetName(int sheet) const
{
    // Sheets are named program_N; e.g. program PRG gets PRG_2 for its second sheet.
    return m_program + QLatin1Char('_') + QString::number(sheet);
}

WorkbookSink::WorkbookSink(TOLEExcel &excel, QString program, ExportCaption caption, ExportCoded coded)
    : WorkbookSinkBase(std::move(program), std::move(caption))
    , m_excel(excel)
    , m_coded(std::move(coded))
{
}

void WorkbookSink::startSheet(int sheet)
{
    m_excel.AddSheet(sheetName(sheet));
}

void WorkbookSink::writeHeader(const QList<ExportColumn> &columns)
{
    // A caption that cannot be written gets an error cell instead of ending the export.
    for (int c = 0; c < columns.size(); ++c) {
        try {
            m_excel.WriteTextCell(1, c + 1, true, columns.at(c).caption);
        } catch (const std::exception &) {
            m_excel.WriteErrorCell(1, c + 1);
        }
    }
    // Which cells WriteFormattedCell would write from the field's value alone.
    m_packed.assign(size_t(columns.size()), FormattedCell::None);
    // m_packedOf becomes the dataset of the first column that qualifies; fields of any other
    // dataset fail the test below and keep to the field path.
    m_packedOf = nullptr;
    m_packedCount = 0;
    for (int c = 0; c < columns.size(); ++c) {
        const Field *field = columns.at(c).field;
        // A master's key beside body rows is one cell a row: read from its field.
        if (!field || columns.at(c).asText || field->isCalculated() || field->storageIndex() < 0)
            continue;
        if (m_packedOf && &field->dataSet() != m_packedOf)
            continue;
        // Texts that no caption or display handler changes, and numbers.
        FormattedCell kind = FormattedCellOf(*field);
        // A text takes the field path when the field has a text handler, when no coded test is
        // given, or when the test marks the column, since m_caption may then change its text.
        if (kind == FormattedCell::Caption && (field->onGetText() || !m_coded || m_coded(columns.at(c))))
            kind = FormattedCell::None;
        if (kind != FormattedCell::Caption && kind != FormattedCell::Whole && kind != FormattedCell::Number)
            continue;
        m_packed[size_t(c)] = kind;
        m_packedOf = &field->dataSet();
        // m_packedCount is one past the highest storage index, so decoding reads just enough
        // cells; e.g. indexes 0, 4 and 2 give 5.
        m_packedCount = qMax(m_packedCount, field->storageIndex() + 1);
    }
    m_rowCellsRead = false;
}

bool WorkbookSink::writePacked(int row, int column, const ExportColumn &cell)
{
    const FormattedCell kind
        = size_t(column - 1) < m_packed.size() ? m_packed[size_t(column - 1)] : FormattedCell::None;
    if (kind == FormattedCell::None)
        return false;
    if (!m_rowCellsRead) {
        // A row's packed cells are decoded once, at its first packed column, and reused until
        // endRow clears the flag.
        const quint8 *packed = m_packedOf->packedRow();
        if (packed)
            tessaro::PackedRow::cells(packed, m_packedCount, m_rowCells);
        else
            m_rowCells.clear();
        m_rowCellsRead = true;
    }
    // With no packed row, or a value that cannot be decoded, false sends the cell to
    // WriteFormattedCell.
    if (m_rowCells.empty())
        return false;
    const quint8 *at = m_rowCells[size_t(cell.field->storageIndex())];
    switch (kind) {
    case FormattedCell::Caption:
        if (!tessaro::PackedRow::utf8(at, m_text))
            return false;
        m_excel.WriteUtf8Cell(row, column, true, m_text.constData());
        return true;
    case FormattedCell::Whole: {
        qint64 value = 0;
        if (!tessaro::PackedRow::wholeNumber(at, value))
            return false;
        m_excel.SetDecimals(0);
        m_excel.WriteIntegerCell(row, column, true, value);
        return true;
    }
    case FormattedCell::Number: {
        double value = 0;
        if (!tessaro::PackedRow::number(at, value))
            return false;
        m_excel.SetDecimals(7);
        m_excel.WriteNumberCell(row, column, true, value);
        return true;
    }
    default:
        return false;
    }
}

void WorkbookSink::writeCell(int row, int column, const ExportColumn &cell)
{
    if (writePacked(row, column, cell))
        return;
    WriteFormattedCell(m_excel, row, column, *cell.field, [&](const QString &text) { return m_caption(cell, text); });
}

void WorkbookSink::endRow(int)
{
    m_rowCellsRead = false;
}

bool WorkbookSink::writeErrorCell(int row, int column)
{
    try {
        // A failure of the error cell itself is swallowed, so the run still counts one error cell
        // and goes on.
        m_excel.WriteErrorCell(row, column);
    } catch (const std::exception &) {
    }
    return true;
}

FilterSink::FilterSink(TXLSExport &filter, QString program, ExportCaption caption)
    : WorkbookSinkBase(std::move(program), std::move(caption))
    , m_filter(filter)
{
}

void FilterSink::startSheet(int sheet)
{
    m_filter.AddSheet(sheetName(sheet));
}

void FilterSink::writeHeader(const QList<ExportColumn> &columns)
{
    for (int c = 0; c < columns.size(); ++c)
        m_filter.WriteData(TXLSExport::ctText, 0, c, columns.at(c).caption);
}

void FilterSink::writeCell(int row, int column, const ExportColumn &cell)
{
    const Field &field = *cell.field;
    // The filter counts rows and columns from 0 and the pipeline from 1, so pipeline row 2, column
    // 1 is written at 1, 0; the headers take row 0.
    const int r = row - 1;
    const int c = column - 1;
    const FieldType type = field.dataType();
    if (cell.asText) {
        m_filter.WriteData(TXLSExport::ctText, r, c, field.displayText());
    } else if (type == FieldType::SmallInt || type == FieldType::Integer || type == FieldType::Float) {
        const QString text = field.asString();
        m_filter.WriteData(text.isEmpty() ? TXLSExport::ctText : TXLSExport::ctNumber, r, c, text);
    } else if (type == FieldType::Boolean) {
        m_filter.WriteData(TXLSExport::ctText, r, c, field.asBoolean() ? QStringLiteral("Y") : QStringLiteral("N"));
    } else {
        m_filter.WriteData(TXLSExport::ctText, r, c, m_caption(cell, field.displayText()));
    }
}

namespace {

enum class TextKind { Text, Plain, YesNo, None };

TextKind textKind(FieldType type)
{
    // Memo counts as text here, unlike in FormattedCellOf; LargeInt and AutoInc give no cell in
    // text output.
    if (type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo)
        return TextKind::Text;
    const bool wholeOrFraction
        = tessaro::FieldTypes::isNumeric(type) && type != FieldType::LargeInt && type != FieldType::AutoInc;
    if (type == FieldType::FixedChar || wholeOrFraction)
        return TextKind::Plain;
    if (type == FieldType::Boolean)
        return TextKind::YesNo;
    return TextKind::None;
}

} // namespace

TextSink::TextSink(ExportCaption caption)
    : m_caption(std::move(caption))
{
}

QString TextSink::plainCell(QString text)
{
    // A tab or a line break inside a value would move every later column or
    // split the record.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    static const QString formulaStarts = QStringLiteral("=+-@");
    // A leading =, +, - or @ would make a spreadsheet read the cell as a formula; the quote keeps
    // it text, e.g. "-5" becomes "'-5".
    if (!text.isEmpty() && formulaStarts.contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    return text;
}

void TextSink::writeHeader(const QList<ExportColumn> &columns)
{
    m_columnCount = int(columns.size());
    QString header;
    for (int i = 0; i < m_columnCount; ++i) {
        // Hidden and fieldless columns are left out of the header, as writeCell leaves out hidden
        // fields.
        if (!columns.at(i).field || !columns.at(i).field->isVisible())
            continue;
        header += columns.at(i).caption;
        if (i < m_columnCount - 1)
            header += QLatin1Char('\t');
    }
    m_lines.append(header);
}

void TextSink::writeCell(int, int column, const ExportColumn &cell)
{
    const Field &field = *cell.field;
    if (!field.isVisible())
        return;
    switch (textKind(field.dataType())) {
    case TextKind::Text:
        m_line += plainCell(m_caption(cell, field.displayText()));
        break;
    case TextKind::Plain:
        m_line += field.displayText();
        break;
    case TextKind::YesNo:
        m_line += field.asBoolean() ? QLatin1Char('Y') : QLatin1Char('N');
        break;
    case TextKind::None:
        return;
    }
    // No tab follows the last column; TextKind::None returns before this point, so such a field
    // adds neither a value nor a tab.
    if (column < m_columnCount)
        m_line += QLatin1Char('\t');
}

void TextSink::endRow(int)
{
    m_lines.append(m_line);
    m_line.clear();
}
