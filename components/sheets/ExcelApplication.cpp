/*
 * Presents a write-only imitation of a spreadsheet program's automation model, backed by
 * libxlsxwriter. Application hands out workbooks; a new Workbook writes to a temporary .xlsx in
 * constant-memory mode, and each of its Sheets gets a library worksheet only when it is first
 * needed. SheetObject, CellObject and FontObject are short-lived views that share their Sheet
 * through shared_ptr. A cell's number format and colour wait on the Sheet as pending state until
 * the next value written to that same cell uses them. SaveAs closes the library workbook and moves
 * its file to the target, and Visible passes the last saved or opened path to the desktop opener.
 */
#include "ExcelApplication.h"

#include "core/Exception.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>

#include <xlsxwriter.h>

#include <memory>

namespace tessaro::sheets {

namespace {

// Marked noreturn so members can end in fail without returning a value.
[[noreturn]] void fail(const QString &text)
{
    throw EOleError(text);
}

DesktopOpener &opener()
{
    static DesktopOpener instance;
    return instance;
}

// The spreadsheet program's first colour indexes.
lxw_color_t colorOfIndex(int index)
{
    static const lxw_color_t palette[]
        = { 0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000 };
    // Indexes 1 to 10 pick from the table; 0 or anything outside that range gives black.
    return index >= 1 && index <= 10 ? palette[index - 1] : LXW_COLOR_BLACK;
}

struct Workbook;

struct Sheet {
    Workbook *book = nullptr;
    QString name;
    lxw_worksheet *ws = nullptr;
    // In constant-memory mode the library writes rows in order, so putCell refuses any row above
    // this one.
    int lastRow = -1; // 0-based row written last
    // Format and colour given to a cell before its value.
    int pendingRow = -1, pendingColumn = -1;
    QString pendingFormat;
    int pendingColor = 0;
};

struct Workbook {
    // Destroying a workbook that was never saved still closes the library workbook and deletes its
    // temporary file.
    ~Workbook() { discard(); }

    lxw_workbook *wb = nullptr;
    QString tempPath;
    QString path; // where it was saved or opened
    // An opened workbook has no library workbook, so requireOpen rejects every write and every
    // save on it.
    bool opened = false; // an existing file, shown but not written
    std::vector<std::shared_ptr<Sheet>> sheets;
    struct Format {
        QString numberFormat;
        int color;
        lxw_format *format;
    };
    std::vector<Format> formats;

    void discard()
    {
        // Both wb and tempPath are cleared, so a second call does nothing.
        if (wb) {
            // Closing writes the file; it is temporary and goes at once.
            workbook_close(wb);
            wb = nullptr;
        }
        if (!tempPath.isEmpty())
            QFile::remove(tempPath);
        tempPath.clear();
    }

    void requireOpen() const
    {
        if (!wb)
            fail(QStringLiteral("The workbook is closed"));
    }

    lxw_worksheet *worksheetOf(Sheet &sheet)
    {
        requireOpen();
        // Creates the worksheets of every sheet up to and including this one, in list order. If
        // Sheet3 is written first, Sheet1 and Sheet2 are created before it, so tab order follows
        // the order sheets were added.
        for (const auto &s : sheets) {
            if (!s->ws) {
                const QByteArray name = s->name.toUtf8();
                // An empty name passes null, which lets the library choose its default name.
                s->ws = workbook_add_worksheet(wb, name.isEmpty() ? nullptr : name.constData());
                if (!s->ws)
                    fail(QStringLiteral("The sheet %1 cannot be added").arg(s->name));
            }
            if (s.get() == &sheet)
                break;
        }
        return sheet.ws;
    }

    lxw_format *format(const QString &numberFormat, int color)
    {
        // A null format means the library's default cell format.
        if (numberFormat.isEmpty() && color == 0)
            return nullptr;
        // A workbook uses a few formats: a scan, no key built per cell.
        for (const Format &f : formats) {
            if (f.color == color && f.numberFormat == numberFormat)
                return f.format;
        }
        lxw_format *f = workbook_add_format(wb);
        if (numberFormat == QLatin1String("@"))
            format_set_num_format_index(f, 49); // the built-in text format
        else if (!numberFormat.isEmpty())
            format_set_num_format(f, numberFormat.toUtf8().constData());
        if (color)
            format_set_font_color(f, colorOfIndex(color));
        formats.push_back({ numberFormat, color, f });
        return f;
    }

    void saveAs(const QString &target)
    {
        requireOpen();
        if (sheets.empty())
            fail(QStringLiteral("The workbook has no sheet"));
        // Creating the last sheet creates all earlier ones too, so sheets never written still
        // appear in the file.
        worksheetOf(*sheets.back());
        const lxw_error error = workbook_close(wb);
        wb = nullptr;
        // On failure the temporary file is removed as well, and the workbook counts as closed from
        // then on.
        if (error != LXW_NO_ERROR) {
            discard();
            fail(QStringLiteral("The workbook cannot be written: %1").arg(QString::fromUtf8(lxw_strerror(error))));
        }
        // Copied beside the target and renamed: the target is whole or untouched.
        const QString partial = target + QStringLiteral(".part");
        QFile::remove(partial);
        const bool copied = QFile::copy(tempPath, partial);
        QFile::remove(tempPath);
        tempPath.clear();
        if (!copied) {
            QFile::remove(partial);
            fail(QStringLiteral("%1 cannot be written").arg(target));
        }
        // QFile::rename does not replace an existing file, so the old target is removed first.
        QFile::remove(target);
        if (!QFile::rename(partial, target)) {
            QFile::remove(partial);
            fail(QStringLiteral("%1 cannot be written").arg(target));
        }
        // The path is set only after a successful save, and Visible opens only books with a path.
        path = target;
    }
};

bool named(const QString &member, QLatin1StringView name)
{
    // Member names match regardless of case, as automation callers expect.
    return member.compare(name, Qt::CaseInsensitive) == 0;
}

// Cells are made by the million: plain objects, no member tables.
class FontObject : public AutomationObject
{
public:
    FontObject(std::shared_ptr<Sheet> sheet, int row, int column)
        : m_sheet(std::move(sheet))
        , m_row(row)
        , m_column(column)
    {
    }
    Variant invoke(const QString &member, VariantList &) override
    {
        fail(QStringLiteral("Unknown member %1").arg(member));
    }
    Variant getProperty(const QString &name) override
    {
        // Reading always gives 0; the colour that is waiting is not reported back.
        if (named(name, QLatin1StringView("ColorIndex")))
            return Variant(qint64(0));
        fail(QStringLiteral("Unknown member %1").arg(name));
    }
    void setProperty(const QString &name, const Variant &value) override
    {
        if (!named(name, QLatin1StringView("ColorIndex")))
            fail(QStringLiteral("Unknown member %1").arg(name));
        // Colour for another cell takes over the pending slot and drops that cell's waiting
        // format.
        if (m_sheet->pendingRow != m_row || m_sheet->pendingColumn != m_column) {
            m_sheet->pendingRow = m_row;
            m_sheet->pendingColumn = m_column;
            m_sheet->pendingFormat.clear();
        }
        m_sheet->pendingColor = value.toInt();
    }

private:
    std::shared_ptr<Sheet> m_sheet;
    int m_row;
    int m_column;
};

// Rows and columns from 0.
void requireInside(int row, int column)
{
    // The message counts rows and columns from 1. The column limit is 16384.
    if (row < 0 || column < 0 || row >= MaxSheetRows || column >= 16384)
        fail(QStringLiteral("The cell (%1, %2) lies outside the sheet").arg(row + 1).arg(column + 1));
}

// One cell's value through `write(worksheet)`, in the sheet's order.
template <typename Write> void putCell(Sheet &sheet, int row, Write write)
{
    lxw_worksheet *ws = sheet.book->worksheetOf(sheet);
    // A lower row fails; the same row is accepted again, so one row's cells may come in any column
    // order.
    if (row < sheet.lastRow)
        fail(QStringLiteral("Row %1 was written already").arg(row + 1));
    const lxw_error error = write(ws);
    // The library's length error becomes a readable message; every other error passes through the
    // library's own text.
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        fail(QStringLiteral("The text is longer than a cell holds"));
    if (error != LXW_NO_ERROR)
        fail(QString::fromUtf8(lxw_strerror(error)));
    sheet.lastRow = row;
}

class CellObject : public AutomationObject
{
public:
    CellObject(std::shared_ptr<Sheet> sheet, int row, int column)
        : m_sheet(std::move(sheet))
        , m_row(row)
        , m_column(column)
    {
        // Checked on creation, so an out-of-range Cells call fails at once instead of at the first
        // write.
        requireInside(row, column);
    }

    Variant invoke(const QString &member, VariantList &) override
    {
        if (named(member, QLatin1StringView("Select")))
            return {};
        fail(QStringLiteral("Unknown member %1").arg(member));
    }
    Variant getProperty(const QString &name) override
    {
        if (named(name, QLatin1StringView("Font")))
            return Variant(AutomationRef(std::make_shared<FontObject>(m_sheet, m_row, m_column)));
        // Reading Value gives empty, and reading either format property gives empty text, because
        // nothing is read back from the file.
        if (named(name, QLatin1StringView("Value")))
            return {};
        if (named(name, QLatin1StringView("NumberFormatLocal")) || named(name, QLatin1StringView("NumberFormat")))
            return Variant(QString());
        fail(QStringLiteral("Unknown member %1").arg(name));
    }
    void setProperty(const QString &name, const Variant &value) override
    {
        if (named(name, QLatin1StringView("Value"))) {
            write(value);
        } else if (named(name, QLatin1StringView("NumberFormatLocal"))
            || named(name, QLatin1StringView("NumberFormat"))) {
            pending();
            m_sheet->pendingFormat = value.toString();
        } else {
            fail(QStringLiteral("Unknown member %1").arg(name));
        }
    }

private:
    void pending()
    {
        // Switching to another cell resets the format and colour, so a format set on one cell
        // never reaches a different one.
        if (m_sheet->pendingRow != m_row || m_sheet->pendingColumn != m_column) {
            m_sheet->pendingRow = m_row;
            m_sheet->pendingColumn = m_column;
            m_sheet->pendingFormat.clear();
            m_sheet->pendingColor = 0;
        }
    }

    void write(const Variant &value)
    {
        pending();
        Sheet &sheet = *m_sheet;
        putCell(sheet, m_row, [&](lxw_worksheet *ws) {
            // The format is looked up, and the pending slot freed, before writing, so the next
            // cell starts clean even if this write fails.
            lxw_format *format = sheet.book->format(sheet.pendingFormat, sheet.pendingColor);
            sheet.pendingRow = sheet.pendingColumn = -1;
            // Numbers are written as numbers, empty or null values as formatted blanks, and
            // everything else as UTF-8 text.
            if (value.isNumeric())
                return worksheet_write_number(ws, lxw_row_t(m_row), lxw_col_t(m_column), value.toDouble(), format);
            if (value.isEmpty() || value.isNull())
                return worksheet_write_blank(ws, lxw_row_t(m_row), lxw_col_t(m_column), format);
            const QByteArray text = value.toString().toUtf8();
            return worksheet_write_string(ws, lxw_row_t(m_row), lxw_col_t(m_column), text.constData(), format);
        });
    }

    std::shared_ptr<Sheet> m_sheet;
    int m_row;
    int m_column;
};

class SheetObject : public DispatchObject, public DirectCells
{
public:
    explicit SheetObject(std::shared_ptr<Sheet> sheet)
        : m_sheet(std::move(sheet))
    {
        addProperty(
            QStringLiteral("Name"), [this] { return Variant(m_sheet->name); },
            [this](const Variant &v) { rename(v.toString()); });
        addMethod(QStringLiteral("Cells"), [this](VariantList &args) {
            requireArgs(QStringLiteral("Cells"), args, 2);
            return Variant(
                AutomationRef(std::make_shared<CellObject>(m_sheet, args[0].toInt() - 1, args[1].toInt() - 1)));
        });
    }

    // Cells first, without the member table: it is asked once per cell.
    Variant invoke(const QString &member, VariantList &args) override
    {
        // With fewer than two arguments, Cells goes through the member table, where requireArgs
        // reports the error.
        if (args.size() >= 2 && named(member, QLatin1StringView("Cells")))
            return Variant(
                AutomationRef(std::make_shared<CellObject>(m_sheet, args[0].toInt() - 1, args[1].toInt() - 1)));
        return DispatchObject::invoke(member, args);
    }

    // Row and column count from 1. Only a number format is applied; the sheet's pending format and
    // colour are left untouched.
    void writeText(int row, int column, const QString &format, const char *utf8) override
    {
        requireInside(row - 1, column - 1);
        Sheet &sheet = *m_sheet;
        putCell(sheet, row - 1, [&](lxw_worksheet *ws) {
            return worksheet_write_string(
                ws, lxw_row_t(row - 1), lxw_col_t(column - 1), utf8, sheet.book->format(format, 0));
        });
    }
    void writeNumber(int row, int column, const QString &format, double value) override
    {
        requireInside(row - 1, column - 1);
        Sheet &sheet = *m_sheet;
        putCell(sheet, row - 1, [&](lxw_worksheet *ws) {
            return worksheet_write_number(
                ws, lxw_row_t(row - 1), lxw_col_t(column - 1), value, sheet.book->format(format, 0));
        });
    }

private:
    void rename(const QString &name)
    {
        // The library takes a sheet's name when it creates the worksheet, so a name can change
        // only before then.
        if (m_sheet->ws)
            fail(QStringLiteral("The sheet's name cannot change once it holds cells"));
        Workbook &book = *m_sheet->book;
        book.requireOpen();
        const QByteArray utf8 = name.toUtf8();
        if (name.isEmpty() || workbook_validate_sheet_name(book.wb, utf8.constData()) != LXW_NO_ERROR)
            fail(QStringLiteral("The sheet name %1 is not allowed").arg(name));
        for (const auto &s : book.sheets) {
            // Names must be unique within the book, compared without regard to case.
            if (s != m_sheet && s->name.compare(name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("The sheet name %1 is taken").arg(name));
        }
        m_sheet->name = name;
    }

    std::shared_ptr<Sheet> m_sheet;
};

class WorkbookObject : public DispatchObject
{
public:
    explicit WorkbookObject(std::shared_ptr<Workbook> book)
        : m_book(std::move(book))
    {
        addProperty(QStringLiteral("ActiveSheet"), [this]() -> Variant {
            // The active sheet is the last one in the list, not the one written last; there is
            // none when the list is empty.
            if (m_book->sheets.empty())
                return Variant::null();
            return Variant(AutomationRef(std::make_shared<SheetObject>(m_book->sheets.back())));
        });
        addProperty(QStringLiteral("FullName"), [this] { return Variant(m_book->path); });
        addMethod(QStringLiteral("AddSheet"), [this](VariantList &args) {
            m_book->requireOpen();
            auto sheet = std::make_shared<Sheet>();
            sheet->book = m_book.get();
            // The default name counts the sheets already there: a book with three sheets adds
            // Sheet4.
            sheet->name = QStringLiteral("Sheet%1").arg(m_book->sheets.size() + 1);
            m_book->sheets.push_back(sheet);
            auto object = std::make_shared<SheetObject>(sheet);
            // If the given name is refused, the exception propagates, with the sheet already added
            // under its default name.
            if (!args.isEmpty() && !args[0].toString().isEmpty())
                object->setProperty(QStringLiteral("Name"), args[0]);
            return Variant(AutomationRef(object));
        });
        addMethod(QStringLiteral("SaveAs"), [this](VariantList &args) {
            requireArgs(QStringLiteral("SaveAs"), args, 1);
            m_book->saveAs(args[0].toString());
            return Variant();
        });
        addMethod(QStringLiteral("Close"), [this](VariantList &) {
            m_book->discard();
            return Variant();
        });
    }

private:
    std::shared_ptr<Workbook> m_book;
};

class Application : public DispatchObject
{
public:
    Application()
    {
        addProperty(
            QStringLiteral("Visible"), [this] { return Variant(m_visible); },
            [this](const Variant &v) { setVisible(v.toBool()); });
        addProperty(
            QStringLiteral("SheetsInNewWorkbook"), [this] { return Variant(qint64(m_sheetsInNew)); },
            [this](const Variant &v) { m_sheetsInNew = qMax(1, v.toInt()); });
        addProperty(QStringLiteral("ActiveWorkbook"), [this]() -> Variant {
            return m_books.empty() ? Variant::null()
                                   : Variant(AutomationRef(std::make_shared<WorkbookObject>(m_books.back())));
        });
        addProperty(QStringLiteral("Workbooks"), [this] { return Variant(AutomationRef(workbooks())); });
        addMethod(QStringLiteral("Quit"), [this](VariantList &) {
            // Dropping the list lets each workbook that nothing else holds be destroyed, which
            // deletes its temporary file.
            m_books.clear();
            m_visible = false;
            return Variant();
        });
    }

private:
    std::shared_ptr<DispatchObject> workbooks()
    {
        struct Books : DispatchObject {
            explicit Books(Application *app)
            {
                addMethod(QStringLiteral("Add"), [app](VariantList &) { return app->add(); });
                addMethod(QStringLiteral("Open"), [app](VariantList &args) {
                    requireArgs(QStringLiteral("Open"), args, 1);
                    return app->open(args[0].toString());
                });
                // Count reads the application's live list each time it is asked.
                addProperty(QStringLiteral("Count"), [app] { return Variant(qint64(app->m_books.size())); });
            }
        };
        return std::make_shared<Books>(this);
    }

    Variant add()
    {
        auto book = std::make_shared<Workbook>();
        {
            // The temporary file only reserves a unique name. It is deleted when the block ends,
            // and the library creates the file again on close.
            QTemporaryFile probe(QDir::temp().filePath(QStringLiteral("tessaro-sheet-XXXXXX.xlsx")));
            if (!probe.open())
                fail(QStringLiteral("No temporary file for the workbook"));
            book->tempPath = probe.fileName();
        }
        const QByteArray file = QFile::encodeName(book->tempPath);
        const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
        lxw_workbook_options options {};
        // Constant-memory mode flushes each row to files in tmpdir as it is written, which keeps
        // memory flat and is why rows must come in order.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char *>(tmpdir.constData());
        book->wb = workbook_new_opt(file.constData(), &options);
        if (!book->wb) {
            QFile::remove(book->tempPath);
            fail(QStringLiteral("The workbook cannot be created"));
        }
        for (int i = 0; i < m_sheetsInNew; ++i) {
            auto sheet = std::make_shared<Sheet>();
            sheet->book = book.get();
            sheet->name = QStringLiteral("Sheet%1").arg(i + 1);
            book->sheets.push_back(sheet);
        }
        m_books.push_back(book);
        return Variant(AutomationRef(std::make_shared<WorkbookObject>(book)));
    }

    Variant open(const QString &path)
    {
        // Opening only records the path: nothing is read, and the book cannot gain sheets or be
        // saved.
        if (!QFileInfo(path).isFile())
            fail(QStringLiteral("%1 cannot be found").arg(path));
        auto book = std::make_shared<Workbook>();
        book->path = path;
        book->opened = true;
        m_books.push_back(book);
        return Variant(AutomationRef(std::make_shared<WorkbookObject>(book)));
    }

    void setVisible(bool visible)
    {
        // Acts only on a change from hidden to visible, searching from the newest workbook back to
        // the first one with a path.
        if (visible && !m_visible) {
            // The program shows the workbook saved or opened last.
            for (auto it = m_books.rbegin(); it != m_books.rend(); ++it) {
                if (!(*it)->path.isEmpty()) {
                    OpenWithDesktop((*it)->path);
                    break;
                }
            }
        }
        m_visible = visible;
    }

    bool m_visible = false;
    int m_sheetsInNew = 3;
    std::vector<std::shared_ptr<Workbook>> m_books;
};

} // namespace

DirectCells::~DirectCells() = default;

void RegisterExcelApplication()
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    if (!IsOleFactoryRegistered(QLatin1String(ProgId)))
        RegisterOleFactory(QLatin1String(ProgId), [] { return AutomationRef(std::make_shared<Application>()); });
}

bool OpenWithDesktop(const QString &path)
{
    // An installed opener replaces the desktop call entirely.
    if (opener())
        return opener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

DesktopOpener SetDesktopOpener(DesktopOpener replacement)
{
    // The replaced opener is returned so a caller can restore it.
    DesktopOpener previous = opener();
    opener() = std::move(replacement);
    return previous;
}

} // namespace tessaro::sheets
