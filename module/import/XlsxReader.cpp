/*
 * Reads the rows of one sheet of an .xlsx workbook straight from its zip archive through minizip.
 * The constructor reads the workbook part for sheet names and the 1904 flag and finds the chosen
 * sheet's path through the relationships part. It then loads the shared texts and date styles, and
 * only after that opens the sheet entry as a sequential device behind the pull XML reader, because
 * one entry is open at a time. next() walks the row elements through readRow, readCell and
 * decodeCell. Every failure goes through fail(), which keeps the first message and ends the rows.
 */
#include "import/XlsxReader.h"

#include <QDate>
#include <QFile>
#include <QIODevice>

#include <cmath>

#include <unzip.h>

namespace CndImport {

// The archive, through minizip. One entry is open at a time.
class ZipArchive
{
public:
    // unzOpen64 gives null when the file is not a readable archive; isOpen() reports that.
    explicit ZipArchive(const QString &path)
        : m_zip(unzOpen64(QFile::encodeName(path).constData()))
    {
    }
    ~ZipArchive()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    bool isOpen() const { return m_zip != nullptr; }
    unzFile handle() const { return m_zip; }

private:
    unzFile m_zip;
};

// One entry of the archive as a sequential device, so that the XML reader
// pulls the unpacked bytes as it needs them.
class ZipEntryDevice : public QIODevice
{
public:
    // Holds a reference to the archive, which must outlive the device; nothing is unpacked until
    // openEntry is called.
    ZipEntryDevice(ZipArchive &zip, QString name)
        : m_zip(zip)
        , m_name(std::move(name))
    {
    }
    ~ZipEntryDevice() override { close(); }

    // Opens the entry; false with a message when it is missing, encrypted,
    // damaged or too large for what it packs to.
    bool openEntry(QString &message)
    {
        unzFile zf = m_zip.handle();
        // The argument 2 asks minizip to match the entry name without regard to case.
        if (unzLocateFile(zf, m_name.toUtf8().constData(), 2) != UNZ_OK) {
            message = QStringLiteral("The workbook has no part %1").arg(m_name);
            return false;
        }
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            message = QStringLiteral("The workbook is damaged (part %1)").arg(m_name);
            return false;
        }
        // Bit 0 of the zip entry's flags marks it as encrypted.
        if (info.flag & 1) {
            message = QStringLiteral("The workbook is encrypted; save it without a password first");
            return false;
        }
        m_size = qint64(info.uncompressed_size);
        // Kept at least 1 so the ratio below never divides by zero.
        const qint64 packed = qMax<qint64>(1, qint64(info.compressed_size));
        // Refused when the declared size exceeds MaxEntryBytes, or when it exceeds 64 MiB and
        // unpacks to more than MaxRatio times its packed size; 200 MiB from 100 KiB is a ratio of
        // 2048.
        if (m_size > XlsxReader::MaxEntryBytes
            || (m_size > (qint64(64) << 20) && m_size / packed > XlsxReader::MaxRatio)) {
            message = QStringLiteral("The workbook's part %1 unpacks to %2 bytes from %3; it is not read")
                          .arg(m_name)
                          .arg(m_size)
                          .arg(packed);
            return false;
        }
        if (unzOpenCurrentFile(zf) != UNZ_OK) {
            message = QStringLiteral("The workbook is damaged (part %1)").arg(m_name);
            return false;
        }
        // Set before the device opens, so close() also releases the minizip entry if opening the
        // device fails.
        m_entryOpen = true;
        return QIODevice::open(QIODevice::ReadOnly);
    }

    void close() override
    {
        // Closes the minizip entry only once and before the base device; the destructor calls this
        // too.
        if (m_entryOpen) {
            unzCloseCurrentFile(m_zip.handle());
            m_entryOpen = false;
        }
        QIODevice::close();
    }
    bool isSequential() const override { return true; }
    // The XML reader asks whether more is coming: so much as the entry says it holds.
    // After a failure nothing more is coming, or the reader would ask forever.
    qint64 bytesAvailable() const override
    {
        return (m_failure.isEmpty() ? qMax<qint64>(0, m_size - m_read) : 0) + QIODevice::bytesAvailable();
    }
    bool atEnd() const override
    {
        return !m_entryOpen || ((m_read >= m_size || !m_failure.isEmpty()) && QIODevice::bytesAvailable() == 0);
    }
    qint64 unpacked() const { return m_read; }
    qint64 declaredSize() const { return m_size; }
    const QString &failure() const { return m_failure; }

protected:
    // Reads at most 1 MiB per call, so the count fits minizip's unsigned length. Each failure is
    // kept in m_failure and answered with -1, and every read after it also gives -1.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_entryOpen || !m_failure.isEmpty())
            return -1;
        const int n = unzReadCurrentFile(m_zip.handle(), data, unsigned(qMin<qint64>(maxSize, 1 << 20)));
        if (n < 0) {
            m_failure = QStringLiteral("The workbook is damaged (part %1 cannot be unpacked)").arg(m_name);
            return -1;
        }
        // An entry that ends before its declared size is cut short.
        if (n == 0 && maxSize > 0 && m_read < m_size) {
            m_failure = QStringLiteral("The workbook is damaged (part %1 is shorter than declared)").arg(m_name);
            return -1;
        }
        m_read += n;
        // An entry longer than it says it is lies about its size.
        if (m_read > m_size) {
            m_failure = QStringLiteral("The workbook is damaged (part %1 is longer than declared)").arg(m_name);
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    ZipArchive &m_zip;
    QString m_name;
    qint64 m_size = 0;
    qint64 m_read = 0;
    bool m_entryOpen = false;
    QString m_failure;
};

namespace {

// Drops quoted text, backslash-escaped characters and bracketed sections such as [Red], and
// lowercases the rest. The format is a date when y or d remains, or m with neither h nor s, since
// beside those m means minutes: "yyyy-mm-dd" is a date, while "mm:ss" and "0.00" are not.
bool isDateFormatCode(QString code)
{
    QString plain;
    bool inQuote = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"')) {
            inQuote = !inQuote;
        } else if (inQuote) {
            continue;
        } else if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            ++bracket;
        } else if (c == QLatin1Char(']')) {
            bracket = qMax(0, bracket - 1);
        } else if (!bracket) {
            plain += c.toLower();
        }
    }
    if (plain.contains(QLatin1Char('y')) || plain.contains(QLatin1Char('d')))
        return true;
    return plain.contains(QLatin1Char('m')) && !plain.contains(QLatin1Char('h')) && !plain.contains(QLatin1Char('s'));
}

// The built-in format ids taken as dates, for styles that refer to no numFmt of their own.
bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || (id >= 34 && id <= 36)
        || (id >= 50 && id <= 58);
}

// Reads the letters of a cell reference in base 26 with A as 1, stops at the first digit, then
// makes the result 0-based: "C5" gives 2 and "AB12" gives 27 (1×26+2, minus 1). A reference past
// MaxColumns, or one without letters, gives -1.
int columnOf(QStringView reference)
{
    int column = 0;
    for (const QChar c : reference) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            column = column * 26 + (c.unicode() - 'A' + 1);
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            column = column * 26 + (c.unicode() - 'a' + 1);
        else
            break;
        if (column > XlsxReader::MaxColumns)
            return -1;
    }
    return column - 1;
}

QString numberText(double v)
{
    // Whole values below 1e15 are printed as integers, so a day number or an eight-digit code
    // keeps all its digits: 20240305 gives "20240305".
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString dateOfSerial(double serial, bool from1904)
{
    const qint64 days = qint64(std::floor(serial));
    if (from1904)
        return QDate(1904, 1, 1).addDays(days).toString(Qt::ISODate);
    // The 1900 system counts a 29 February 1900 that never was.
    if (days < 60)
        return QDate(1899, 12, 31).addDays(days).toString(Qt::ISODate);
    // Below 60 the count starts one day later, so 1 gives 1900-01-01, 59 and 60 both give
    // 1900-02-28, and 61 gives 1900-03-01; floor drops any time of day.
    return QDate(1899, 12, 30).addDays(days).toString(Qt::ISODate);
}

// On any failure the constructor returns early with m_error and m_done set, so next() returns
// false at once and openTable hands back the message.
XlsxReader::XlsxReader(const QString &path, const ReadOptions &options)
    : m_zip(std::make_unique<ZipArchive>(path))
{
    if (!m_zip->isOpen()) {
        fail(QStringLiteral("%1 is not a readable .xlsx workbook (the archive is damaged)").arg(path));
        return;
    }
    // Shared texts and styles are read before the sheet entry opens, because only one entry is
    // open at a time and the sheet stays open while rows are read.
    if (!readWorkbook(options.sheet) || !readSharedStrings() || !readStyles())
        return;
    m_sheet = std::make_unique<ZipEntryDevice>(*m_zip, m_sheetPath);
    QString message;
    if (!m_sheet->openEntry(message)) {
        fail(message);
        return;
    }
    m_xml.setDevice(m_sheet.get());
}

XlsxReader::~XlsxReader()
{
    // The XML reader is detached before its device is destroyed, so it never points at a freed
    // device.
    m_xml.setDevice(nullptr);
    m_sheet.reset();
}

// Keeps only the first message, so a later failure does not hide the cause; it returns false so
// callers can write return fail(...).
bool XlsxReader::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    m_done = true;
    return false;
}

double XlsxReader::progress() const
{
    // The unpacked share of the sheet's declared size; without a sheet or a size it is 0 until
    // reading ends, then 1.
    if (!m_sheet || m_sheet->declaredSize() <= 0)
        return m_done ? 1.0 : 0.0;
    return qMin(1.0, double(m_sheet->unpacked()) / double(m_sheet->declaredSize()));
}

namespace {

// Reads a small part whole through the XML reader; `visit` sees each start element.
template <typename Visit>
bool readPart(ZipArchive &zip, const QString &name, bool required, QString &error, Visit visit)
{
    ZipEntryDevice device(zip, name);
    QString message;
    if (!device.openEntry(message)) {
        // A missing optional part counts as success with nothing visited, but an optional part
        // that is present and is encrypted, damaged or too large still fails.
        if (required || !message.startsWith(QLatin1String("The workbook has no part")))
            error = message;
        return !required && error.isEmpty();
    }
    QXmlStreamReader xml(&device);
    while (!xml.atEnd()) {
        // visit returns false to stop early, either after finding what it needs or after setting
        // error itself.
        if (xml.readNext() == QXmlStreamReader::StartElement && !visit(xml))
            break;
    }
    if (!error.isEmpty())
        return false;
    if (xml.hasError()) {
        // A device failure also shows up as an XML error, and the device's own message names the
        // cause more exactly, so it wins.
        error = device.failure().isEmpty()
            ? QStringLiteral("The workbook is damaged (%1: %2)").arg(name, xml.errorString())
            : device.failure();
        return false;
    }
    return true;
}

} // namespace

bool XlsxReader::readWorkbook(int sheet)
{
    QStringList ids;
    bool from1904 = false;
    QString error;
    // Attributes are compared by local name, so each sheet's namespaced r:id is found as "id"; a
    // sheet without one gets an empty id, which keeps ids aligned with m_sheetNames.
    if (!readPart(*m_zip, QStringLiteral("xl/workbook.xml"), true, error, [&](QXmlStreamReader &xml) {
            if (xml.name() == QLatin1String("sheet")) {
                m_sheetNames.append(xml.attributes().value(QLatin1String("name")).toString());
                QString id;
                for (const QXmlStreamAttribute &a : xml.attributes()) {
                    if (a.name() == QLatin1String("id"))
                        id = a.value().toString();
                }
                ids.append(id);
            } else if (xml.name() == QLatin1String("workbookPr")) {
                const QStringView v = xml.attributes().value(QLatin1String("date1904"));
                from1904 = v == QLatin1String("1") || v == QLatin1String("true");
            }
            return true;
        }))
        return fail(error);
    m_from1904 = from1904;
    // sheet counts from 0, while the message counts from 1.
    if (sheet < 0 || sheet >= ids.size())
        return fail(QStringLiteral("The workbook has no sheet %1").arg(sheet + 1));
    const QString id = ids.at(sheet);
    if (!readPart(*m_zip, QStringLiteral("xl/_rels/workbook.xml.rels"), true, error, [&](QXmlStreamReader &xml) {
            if (xml.name() == QLatin1String("Relationship") && xml.attributes().value(QLatin1String("Id")) == id) {
                QString target = xml.attributes().value(QLatin1String("Target")).toString();
                // A target starting with / is taken from the archive root, any other as relative
                // to xl/, so "worksheets/a.xml" becomes "xl/worksheets/a.xml"; returning false
                // stops at the first matching relationship.
                m_sheetPath = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
                return false;
            }
            return true;
        }))
        return fail(error);
    // No matching relationship leaves the path empty, and a path containing .. is refused rather
    // than followed.
    if (m_sheetPath.isEmpty() || m_sheetPath.contains(QLatin1String("..")))
        return fail(QStringLiteral("The workbook's sheet %1 cannot be found").arg(sheet + 1));
    return true;
}

QString XlsxReader::readStringItem(QXmlStreamReader &xml)
{
    // Inside <si> or <is>: the texts of <t>, also those inside runs <r>,
    // but not the phonetic guides <rPh>.
    QString text;
    // The element's own name, si or is, marks where the item ends; rPh elements are counted so
    // that nested guides stay excluded.
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && !phonetic)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (t == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

bool XlsxReader::readSharedStrings()
{
    qint64 chars = 0;
    QString error;
    const bool ok = readPart(*m_zip, QStringLiteral("xl/sharedStrings.xml"), false, error, [&](QXmlStreamReader &xml) {
        if (xml.name() != QLatin1String("si"))
            return true;
        m_shared.append(readStringItem(xml));
        // Each item counts its length plus 16, so a great many tiny texts also reach
        // MaxSharedChars: 1000 empty items count 16000.
        chars += m_shared.constLast().size() + 16;
        if (chars > MaxSharedChars) {
            error = QStringLiteral("The workbook's shared texts are larger than %1 MB; it is not read")
                        .arg(MaxSharedChars >> 20);
            return false;
        }
        return true;
    });
    return ok ? true : fail(error);
}

bool XlsxReader::readStyles()
{
    // Custom formats must come before the cellXfs that use them, since each xf looks up only the
    // numFmt entries seen so far.
    QHash<int, bool> customDates;
    bool inCellXfs = false;
    QString error;
    const bool ok = readPart(*m_zip, QStringLiteral("xl/styles.xml"), false, error, [&](QXmlStreamReader &xml) {
        const QStringView name = xml.name();
        if (name == QLatin1String("numFmt")) {
            customDates.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                isDateFormatCode(xml.attributes().value(QLatin1String("formatCode")).toString()));
        } else if (name == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (name == QLatin1String("cellStyleXfs") || name == QLatin1String("dxfs")) {
            // Only xf elements under cellXfs count; those under cellStyleXfs or dxfs would shift
            // the indexes that a cell's s attribute uses.
            inCellXfs = false;
        } else if (name == QLatin1String("xf") && inCellXfs) {
            const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
            // An id with a custom format uses that code's reading, and any other id the built-in
            // list; m_dateStyles is then indexed by a cell's s attribute.
            m_dateStyles.append(customDates.contains(id) ? customDates.value(id) : isBuiltInDateFormat(id));
        }
        return true;
    });
    return ok ? true : fail(error);
}

bool XlsxReader::next(Row &row)
{
    // Rows whose cells are all empty are skipped, and a false readRow means fail() has already
    // run.
    if (m_done)
        return false;
    while (!m_xml.atEnd()) {
        if (m_xml.readNext() != QXmlStreamReader::StartElement || m_xml.name() != QLatin1String("row"))
            continue;
        bool any = false;
        if (!readRow(row, any))
            return false;
        if (m_xml.hasError())
            break;
        if (any)
            return true;
    }
    return finish();
}

bool XlsxReader::finish()
{
    if (m_xml.hasError()) {
        // A document that ends while fewer bytes were unpacked than declared is reported as a
        // sheet that ends early; otherwise the device's message wins, or else the XML error with
        // the row after the last one read.
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && m_sheet->failure().isEmpty()
            && m_sheet->unpacked() < m_sheet->declaredSize())
            return fail(QStringLiteral("The workbook is damaged (its sheet ends early)"));
        return fail(m_sheet->failure().isEmpty()
                ? QStringLiteral("The workbook is damaged (row %1: %2)").arg(m_rowNumber + 1).arg(m_xml.errorString())
                : m_sheet->failure());
    }
    m_done = true;
    return false;
}

bool XlsxReader::readRow(Row &row, bool &any)
{
    row.clear();
    const QStringView r = m_xml.attributes().value(QLatin1String("r"));
    // A row without an r attribute takes the previous row number plus 1.
    m_rowNumber = r.isEmpty() ? m_rowNumber + 1 : r.toLongLong();
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType t = m_xml.readNext();
        if (t == QXmlStreamReader::EndElement && m_xml.name() == QLatin1String("row"))
            break;
        if (t != QXmlStreamReader::StartElement || m_xml.name() != QLatin1String("c"))
            continue;
        int column = 0;
        Cell cell;
        // A cell without an r attribute goes to row.size(), the slot after the highest non-empty
        // cell so far; empty cells are not stored, so they do not move it.
        if (!readCell(int(row.size()), column, cell))
            return false;
        if (cell.kind == Cell::Empty)
            continue;
        // Gaps before the cell's column are filled with Empty cells, so row[i] stays file column
        // i.
        if (column >= row.size())
            row.resize(column + 1);
        row[column] = cell;
        any = true;
    }
    return true;
}

bool XlsxReader::readCell(int nextColumn, int &column, Cell &cell)
{
    const QXmlStreamAttributes attributes = m_xml.attributes();
    const QString type = attributes.value(QLatin1String("t")).toString();
    const QStringView ref = attributes.value(QLatin1String("r"));
    // A missing s attribute reads as style 0.
    const int style = attributes.value(QLatin1String("s")).toInt();
    column = ref.isEmpty() ? nextColumn : columnOf(ref);
    if (column < 0 || column >= MaxColumns)
        return fail(QStringLiteral("Row %1 has a cell beyond column %2").arg(m_rowNumber).arg(MaxColumns));
    QString value;
    QString inlineText;
    bool hasInline = false;
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType ct = m_xml.readNext();
        if (ct == QXmlStreamReader::EndElement && m_xml.name() == QLatin1String("c"))
            break;
        if (ct != QXmlStreamReader::StartElement)
            continue;
        if (m_xml.name() == QLatin1String("v")) {
            value = m_xml.readElementText();
        } else if (m_xml.name() == QLatin1String("is")) {
            inlineText = readStringItem(m_xml);
            hasInline = true;
        } else if (m_xml.name() == QLatin1String("f")) {
            // The formula text is skipped; the cell holds the cached result from <v>.
            m_xml.skipCurrentElement();
        }
    }
    // A shared-string index wins over an inline text.
    if (type != QLatin1String("s") && (type == QLatin1String("inlineStr") || hasInline)) {
        cell.text = inlineText;
        cell.kind = Cell::Text;
    } else if (!decodeCell(type, value, style, cell)) {
        return false;
    }
    // A text cell without text counts as empty, so a row of blank strings is skipped like an empty
    // row.
    if (cell.kind == Cell::Text && cell.text.isEmpty())
        cell.kind = Cell::Empty;
    return true;
}

bool XlsxReader::decodeCell(const QString &type, const QString &value, int style, Cell &cell)
{
    if (type == QLatin1String("s")) {
        bool ok = false;
        const qsizetype i = value.toLongLong(&ok);
        // The index must parse and fall within the loaded texts; without a sharedStrings part,
        // every s cell fails here.
        if (!ok || i < 0 || i >= m_shared.size())
            return fail(
                QStringLiteral("The workbook is damaged (row %1 names a text that is not there)").arg(m_rowNumber));
        cell.text = m_shared.at(i);
        cell.kind = Cell::Text;
    } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
        cell.text = value;
        cell.kind = Cell::Text;
    } else if (type == QLatin1String("b")) {
        cell.kind = Cell::Boolean;
        // Anything other than 1 after trimming reads as false, and number mirrors the text as 1 or
        // 0.
        cell.text = value.trimmed() == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
        cell.number = cell.text.toDouble();
    } else if (type == QLatin1String("d")) {
        cell.kind = Cell::Date;
        // Only the first ten characters, the date part of an ISO timestamp, are kept.
        cell.text = value.left(10);
    } else if (!value.isEmpty()) {
        bool ok = false;
        cell.number = value.toDouble(&ok);
        if (!ok) {
            cell.kind = Cell::Text;
            cell.text = value;
        } else if (style >= 0 && style < m_dateStyles.size() && m_dateStyles.at(style) && cell.number >= 1
            && cell.number < 2958466) {
            // A date style makes a number a date only from 1 up to below 2958466; outside that
            // range it stays a number.
            cell.kind = Cell::Date;
            cell.text = dateOfSerial(cell.number, m_from1904);
        } else {
            cell.kind = Cell::Number;
            cell.text = numberText(cell.number);
        }
    }
    return true;
}

} // namespace CndImport
