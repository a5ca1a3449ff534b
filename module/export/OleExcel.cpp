/*
 * Drives the spreadsheet program through automation. ConnectApplication creates the program or
 * lets it go, and NewWorkbook, OpenWorkbook and AddSheet set the current workbook and sheet. The
 * Write calls fill cells of that sheet: each asks direct() whether the sheet object offers
 * DirectCells and, if so, writes the value and format in one call. Otherwise it fetches the cell
 * through automation, applies the format via setFormat and sets its Value. Every change of sheet
 * resets m_home, so setFormat fetches cell (1, 1) again from the new sheet.
 */
#include "export/OleExcel.h"

#include "ExcelApplication.h"
#include "core/Exception.h"

using tessaro::AutomationRef;
using tessaro::Variant;

TOLEExcel::TOLEExcel(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("OLEExcel1"));
    tessaro::sheets::RegisterExcelApplication();
}

TOLEExcel::~TOLEExcel()
{
    // A destructor must not throw, so a failing Quit during the disconnect is swallowed after the
    // members are already reset.
    try {
        ConnectApplication(false);
    } catch (const std::exception &) {
    }
}

void TOLEExcel::ConnectApplication(bool connect)
{
    // Connecting while connected replaces m_application. Workbook, sheet and home cell are dropped
    // because they belong to the old program.
    if (connect) {
        // A program left open for the user is let go, not quit.
        m_workbook.reset();
        m_sheet.reset();
        m_home.reset();
        m_application = tessaro::CreateOleObject(QLatin1String(tessaro::sheets::ProgId));
        return;
    }
    if (!Connected())
        return;
    // The members are cleared before Quit, so the object reads as disconnected even if Quit
    // throws. The local reference keeps the program reachable for that last call.
    AutomationRef application = m_application;
    m_application.reset();
    m_workbook.reset();
    m_sheet.reset();
    m_home.reset();
    if (m_autoClose)
        application->call(QStringLiteral("Quit"));
}

void TOLEExcel::ShowApplication(bool show)
{
    if (!Connected())
        return;
    m_visible = show;
    m_application->setProperty(QStringLiteral("Visible"), show);
}

void TOLEExcel::NewWorkbook()
{
    if (!Connected())
        return;
    // One sheet in the new workbook, so ActiveSheet is that sheet and AddSheet supplies any
    // further ones.
    m_application->setProperty(QStringLiteral("SheetsInNewWorkbook"), qint64(1));
    const AutomationRef books = m_application->getProperty(QStringLiteral("Workbooks")).objectOrNull();
    m_workbook = books ? books->call(QStringLiteral("Add")).objectOrNull() : nullptr;
    m_home.reset();
    m_sheet = m_workbook ? m_workbook->getProperty(QStringLiteral("ActiveSheet")).objectOrNull() : nullptr;
    // Any missing link ends here as an exception: no Workbooks collection, Add returning no
    // object, or no active sheet.
    if (!m_sheet)
        throw tessaro::Exception(QStringLiteral("No new workbook"));
}

void TOLEExcel::OpenWorkbook(const QString &path)
{
    if (!Connected())
        return;
    const AutomationRef books = m_application->getProperty(QStringLiteral("Workbooks")).objectOrNull();
    const AutomationRef book = books ? books->call(QStringLiteral("Open"), path).objectOrNull() : nullptr;
    // A failed open is silent: the current workbook and sheet stay as they were.
    if (book) {
        m_workbook = book;
        m_home.reset();
        m_sheet = book->getProperty(QStringLiteral("ActiveSheet")).objectOrNull();
    }
}

void TOLEExcel::SetSheetName(const QString &name)
{
    if (m_sheet)
        m_sheet->setProperty(QStringLiteral("Name"), name);
}

void TOLEExcel::AddSheet(const QString &name)
{
    if (!m_workbook)
        throw tessaro::Exception(QStringLiteral("No workbook"));
    m_home.reset();
    // If AddSheet returns no object, m_sheet becomes null and the next cell write throws "No
    // sheet".
    m_sheet = m_workbook->call(QStringLiteral("AddSheet"), name).objectOrNull();
}

AutomationRef TOLEExcel::cell(int row, int column) const
{
    if (!m_sheet)
        throw tessaro::Exception(QStringLiteral("No sheet"));
    const AutomationRef c = m_sheet->call(QStringLiteral("Cells"), qint64(row), qint64(column)).objectOrNull();
    if (!c)
        throw tessaro::Exception(QStringLiteral("No cell (%1, %2)").arg(row).arg(column));
    return c;
}

void TOLEExcel::setFormat(const AutomationRef &c, bool formatted, const QString &format)
{
    if (!formatted)
        return;
    // The program's own habit: a selection first, then the format.
    if (!m_home)
        m_home = cell(1, 1);
    m_home->call(QStringLiteral("Select"));
    c->setProperty(QStringLiteral("NumberFormatLocal"), format);
}

tessaro::sheets::DirectCells *TOLEExcel::direct()
{
    // The cast is redone only when the sheet object changes. A sheet whose object is not
    // DirectCells caches null, and the Write calls then take the automation path.
    if (m_sheet.get() != m_directOf) {
        m_directOf = m_sheet.get();
        m_direct = dynamic_cast<tessaro::sheets::DirectCells *>(m_sheet.get());
    }
    return m_direct;
}

namespace {

const QString &formatOf(bool formatted, const QString &format)
{
    // Unformatted writes pass an empty format; the statics keep the returned references valid
    // after the call.
    static const QString none;
    return formatted ? format : none;
}

const QString &textFormat()
{
    static const QString text = QStringLiteral("@");
    return text;
}

const QString &integerFormat()
{
    static const QString integer = QStringLiteral("0_ ");
    return integer;
}

} // namespace

void TOLEExcel::WriteTextCell(int row, int column, bool formatted, const QString &text)
{
    if (tessaro::sheets::DirectCells *cells = direct()) {
        cells->writeText(row, column, formatOf(formatted, textFormat()), text.toUtf8().constData());
        return;
    }
    const AutomationRef c = cell(row, column);
    setFormat(c, formatted, textFormat());
    c->setProperty(QStringLiteral("Value"), text);
}

void TOLEExcel::WriteUtf8Cell(int row, int column, bool formatted, const char *utf8)
{
    // With direct cells the bytes go through unconverted. Otherwise they are decoded and take
    // WriteTextCell's automation path.
    if (tessaro::sheets::DirectCells *cells = direct()) {
        cells->writeText(row, column, formatOf(formatted, textFormat()), utf8);
        return;
    }
    WriteTextCell(row, column, formatted, QString::fromUtf8(utf8));
}

void TOLEExcel::WriteIntegerCell(int row, int column, bool formatted, qint64 value)
{
    if (tessaro::sheets::DirectCells *cells = direct()) {
        cells->writeNumber(row, column, formatOf(formatted, integerFormat()), double(value));
        return;
    }
    const AutomationRef c = cell(row, column);
    setFormat(c, formatted, integerFormat());
    c->setProperty(QStringLiteral("Value"), value);
}

void TOLEExcel::WriteNumberCell(int row, int column, bool formatted, double value)
{
    if (tessaro::sheets::DirectCells *cells = direct()) {
        cells->writeNumber(row, column, formatOf(formatted, NumberFormatText()), value);
        return;
    }
    const AutomationRef c = cell(row, column);
    setFormat(c, formatted, NumberFormatText());
    c->setProperty(QStringLiteral("Value"), value);
}

void TOLEExcel::WriteErrorCell(int row, int column)
{
    // This always goes through automation, even where direct cells exist, and sets no number
    // format. A missing Font object still leaves the text written.
    const AutomationRef c = cell(row, column);
    const AutomationRef font = c->getProperty(QStringLiteral("Font")).objectOrNull();
    if (font)
        font->setProperty(QStringLiteral("ColorIndex"), qint64(3));
    c->setProperty(QStringLiteral("Value"), QStringLiteral("Error!"));
}

QString TOLEExcel::NumberFormatText() const
{
    // Asked once per number cell: worked out when the settings change.
    if (!m_numberFormat.isEmpty())
        return m_numberFormat;
    // Emptiness marks a format not yet worked out, since a worked-out one is never empty. Example:
    // decimals 2 and thousand sign "," give "0.00" and then "#,##0.00_ ", while decimals 0 with an
    // empty sign give "0_ ".
    const QString decimals
        = m_decimals == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(m_decimals, QLatin1Char('0'));
    m_numberFormat = m_thousandSign.isEmpty()
        ? decimals + QStringLiteral("_ ")
        : QStringLiteral("#") + m_thousandSign + QStringLiteral("##") + decimals + QStringLiteral("_ ");
    return m_numberFormat;
}

void TOLEExcel::SaveWorkbookAs(const QString &path)
{
    if (m_workbook)
        m_workbook->call(QStringLiteral("SaveAs"), path);
}

void TOLEExcel::DiscardWorkbook()
{
    if (m_workbook)
        m_workbook->call(QStringLiteral("Close"));
    // Once the members are cleared, direct() sees the changed sheet and drops its cached
    // DirectCells.
    m_workbook.reset();
    m_sheet.reset();
    m_home.reset();
}
