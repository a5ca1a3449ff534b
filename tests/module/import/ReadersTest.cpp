// The import's file readers: text files by RFC 4180 in the encodings a
// clerk's files come in, workbooks with their shared and inline texts and
// date styles, and damaged or encrypted files refused with a message.
#include "import/CsvReader.h"
#include "import/TextEncoding.h"
#include "import/XlsxReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <minizip/zip.h>

using namespace CndImport;

namespace {

// Tests the import readers through the TableReader interface: textsOf calls next() until it
// returns false and keeps only each cell's text, and csv wraps a CsvReader and expects no error.
// QStringEncoder produces real GB18030 and Big5 input for detection and decoding. Workbook writes
// zip archives with minizip into a temporary directory, either from raw parts or as a one-sheet
// workbook, and damaged copies of a good file are made by editing its bytes. Each refusal is
// checked by searching the reader's error for a key phrase.
QList<QStringList> textsOf(TableReader &reader)
{
    QList<QStringList> rows;
    Row row;
    while (reader.next(row)) {
        QStringList texts;
        for (const Cell &c : std::as_const(row))
            texts.append(c.text);
        rows.append(texts);
    }
    return rows;
}

// An empty separator leaves the choice to the reader. The error is checked only after every row
// has been read, so any fault found while reading is caught.
QList<QStringList> csv(const QByteArray &bytes, QChar separator = {})
{
    ReadOptions options;
    options.separator = separator;
    CsvReader reader(bytes, options);
    QList<QStringList> rows = textsOf(reader);
    EXPECT_EQ(QString(), reader.error());
    return rows;
}

// Produces the bytes a file saved in the named encoding would hold, so the reader sees real
// encoded input rather than UTF-8.
QByteArray encoded(const QString &text, const char *encoding)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

struct CsvCase {
    const char *name;
    QByteArray bytes;
    QList<QStringList> rows;
};

// Each case passes ',' so that only field splitting is tested. CRLF, LF and bare CR all end a row,
// and a missing final line end still yields the last row. Quotes protect separators and line
// breaks, and a doubled quote yields one quote. Blank lines give no row, while ',x,' gives three
// fields, two of them empty.
TEST(CsvReader, FieldsByRfc4180)
{
    using L = QStringList;
    const CsvCase cases[] = {
        { "plain", "a,b\r\nc,d\r\n", { L { "a", "b" }, L { "c", "d" } } },
        { "no final line end", "a,b\nc,d", { L { "a", "b" }, L { "c", "d" } } },
        { "bare CR line ends", "a,b\rc,d\r", { L { "a", "b" }, L { "c", "d" } } },
        { "separator in quotes", "\"8,000\",x\n", { L { "8,000", "x" } } },
        { "doubled quote", "\"say \"\"hi\"\"\",x\n", { L { "say \"hi\"", "x" } } },
        { "line break in quotes", "\"one\r\ntwo\",x\nnext,y\n", { L { "one\r\ntwo", "x" }, L { "next", "y" } } },
        { "empty fields", ",x,\n", { L { "", "x", "" } } },
        { "empty lines skipped", "a\n\n\nb\n", { L { "a" }, L { "b" } } },
        { "quoted empty field", "\"\",x\n", { L { "", "x" } } },
    };
    for (const CsvCase &c : cases)
        EXPECT_EQ(c.rows, csv(c.bytes, QLatin1Char(','))) << c.name;
}

// In 'a,1;b;c' two semicolons beat one comma, so ';' wins and 'a,1' stays one field. In
// 'a\tb;c\td' two tabs beat one semicolon, and the last line has only semicolons.
TEST(CsvReader, SeparatorIsTheMostFrequentOfTheFirstLine)
{
    using L = QStringList;
    EXPECT_EQ((QList<L> { L { "a,1", "b", "c" } }), csv("a,1;b;c\n"));
    EXPECT_EQ((QList<L> { L { "a", "b;c", "d" } }), csv("a\tb;c\td\n"));
    EXPECT_EQ((QList<L> { L { "a", "b", "c" } }), csv("a;b;c\n"));
}

// The quote opened on row two never closes, so the reader must stop with an error rather than keep
// reading; textsOf returns once next() gives false.
TEST(CsvReader, AnUnclosedQuoteIsAMessageNotAHang)
{
    ReadOptions options;
    options.separator = QLatin1Char(',');
    CsvReader reader(QByteArray("a,b\n\"open,c\nd\n"), options);
    textsOf(reader);
    EXPECT_TRUE(reader.error().contains(QStringLiteral("never closed"))) << reader.error().toStdString();
}

struct EncodingCase {
    const char *name;
    QByteArray bytes;
    Encoding expected;
};

// The binary case, with NUL and invalid bytes, yields Encoding::Auto; CsvReader refuses such input
// with a message.
TEST(TextEncoding, DetectsWhatTheBytesAre)
{
    const QString chinese = QStringLiteral("姓名,身份证号,期望工资\r\n赵敏,11010519491231002X,8000\r\n");
    const QString traditional = QStringLiteral("姓名,身份證號,應聘項目,備註\r\n陳國華,A123456789,會計\r\n");
    const EncodingCase cases[] = {
        { "plain ASCII", "a,b\r\n", Encoding::Utf8 },
        { "UTF-8", chinese.toUtf8(), Encoding::Utf8 },
        { "UTF-8 with BOM", "\xEF\xBB\xBF" + chinese.toUtf8(), Encoding::Utf8 },
        { "GB18030", encoded(chinese, "GB18030"), Encoding::Gb18030 },
        { "Big5", encoded(traditional, "Big5"), Encoding::Big5 },
        { "binary", QByteArray("\x00\x01\xFF\xFE\x80\x81\x00\x7F\xFF\xFF", 10), Encoding::Auto },
    };
    for (const EncodingCase &c : cases)
        EXPECT_EQ(c.expected, TextEncoding::detect(c.bytes, true)) << c.name;
}

// The same text in three encodings must give identical cells, and the UTF-8 byte-order mark must
// not end up in the first field.
TEST(CsvReader, DecodesEachEncodingAndDropsTheBom)
{
    const QString text = QStringLiteral("姓名,備註\r\n陳國華,會計\r\n");
    const QList<QStringList> expected { { QStringLiteral("姓名"), QStringLiteral("備註") },
        { QStringLiteral("陳國華"), QStringLiteral("會計") } };
    EXPECT_EQ(expected, csv("\xEF\xBB\xBF" + text.toUtf8()));
    EXPECT_EQ(expected, csv(encoded(text, "GB18030")));
    EXPECT_EQ(expected, csv(encoded(text, "Big5")));
}

// Ten binary bytes plus ',' and a newline make 12 bytes; with default options the very first
// next() must fail and leave the message.
TEST(CsvReader, AFileInAnUnknownEncodingIsRefusedWithAMessage)
{
    CsvReader reader(QByteArray("\x00\x01\xFF\xFE\x80\x81\x00\x7F\xFF\xFF,\n", 12), ReadOptions {});
    Row row;
    EXPECT_FALSE(reader.next(row));
    EXPECT_TRUE(reader.error().contains(QStringLiteral("not text in UTF-8"))) << reader.error().toStdString();
}

// A workbook of the given parts, written with the zip library.
class Workbook
{
public:
    // QTemporaryDir removes the directory and every workbook written into it when the Workbook is
    // destroyed; a failure to create it is recorded but does not stop the test.
    Workbook() { EXPECT_TRUE(m_dir.isValid()); }

    // Each call writes a new numbered file, book1.xlsx, book2.xlsx and so on, so paths returned
    // earlier stay valid. Parts are deflated as raw streams with negative window bits. The CRC is
    // computed up front because minizip's traditional encryption needs it when a password is
    // given; with a null password the entries are not encrypted.
    QString write(const QList<std::pair<const char *, QByteArray>> &parts, const char *password = nullptr)
    {
        const QString path = m_dir.filePath(QStringLiteral("book%1.xlsx").arg(++m_count));
        zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
        EXPECT_NE(nullptr, zip);
        for (const auto &[name, data] : parts) {
            zip_fileinfo info {};
            const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
            EXPECT_EQ(ZIP_OK,
                zipOpenNewFileInZip3_64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc, 0));
            zipWriteInFileInZip(zip, data.constData(), unsigned(data.size()));
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
        return path;
    }

    // A one-sheet workbook with the given sheet rows, shared texts and cell formats.
    QString sheet(const QByteArray &rows, const QByteArray &shared = {}, const QByteArray &cellXfs = {})
    {
        // The workbook names one sheet, and its relationship points to worksheets/sheet1.xml; rows
        // are spliced into sheetData as given, so callers write raw row XML.
        QList<std::pair<const char *, QByteArray>> parts {
            { "xl/workbook.xml",
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<sheets><sheet name=\"List\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>" },
            { "xl/_rels/workbook.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>" },
            { "xl/worksheets/sheet1.xml",
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows
                    + "</sheetData></worksheet>" },
        };
        // Shared texts and styles are added only when given, so the reader must cope when either
        // part is absent.
        if (!shared.isEmpty())
            parts.append({ "xl/sharedStrings.xml",
                "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + shared + "</sst>" });
        // The style sheet always declares format 164 as a date pattern and 165 as a number
        // pattern; cellXfs entries refer to them, or to built-in ids, by numFmtId.
        if (!cellXfs.isEmpty())
            parts.append({ "xl/styles.xml",
                "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd\"/>"
                "<numFmt numFmtId=\"165\" formatCode=\"#,##0.00\"/></numFmts><cellXfs>"
                    + cellXfs + "</cellXfs></styleSheet>" });
        return write(parts);
    }

private:
    QTemporaryDir m_dir;
    // Numbers the files written; it only grows, so names never collide.
    int m_count = 0;
};

// In this test, shared index 1 is the second si, '姓名', and index 0 is rich text whose runs are
// joined with the preserved space kept: '陈' plus '国 华'. The missing B1 comes back as an Empty
// cell, so C1 stays third. No rows appear between row 1 and row 4, and rowNumber reports 4. In row
// 4, column A is Empty and a t="str" cell gives its value text directly.
TEST(XlsxReader, SharedRichAndInlineTexts)
{
    Workbook book;
    XlsxReader reader(
        book.sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"inlineStr\">"
                   "<is><t>内联</t></is></c></row>"
                   "<row r=\"4\"><c r=\"B4\" t=\"s\"><v>0</v></c><c r=\"C4\" t=\"str\"><v>公式</v></c></row>",
            "<si><r><t>陈</t></r><r><t xml:space=\"preserve\">国 华</t></r></si><si><t>姓名</t></si>"),
        ReadOptions {});
    Row row;
    ASSERT_TRUE(reader.next(row)) << reader.error().toStdString();
    ASSERT_EQ(3, row.size());
    EXPECT_EQ(QStringLiteral("姓名"), row.at(0).text);
    EXPECT_EQ(Cell::Empty, row.at(1).kind);
    EXPECT_EQ(QStringLiteral("内联"), row.at(2).text);
    ASSERT_TRUE(reader.next(row));
    EXPECT_EQ(4, reader.rowNumber());
    EXPECT_EQ(Cell::Empty, row.value(0).kind);
    EXPECT_EQ(QStringLiteral("陈国 华"), row.value(1).text);
    EXPECT_EQ(QStringLiteral("公式"), row.value(2).text);
    EXPECT_FALSE(reader.next(row));
    EXPECT_EQ(QString(), reader.error());
}

// A workbook of two sheets: each can be chosen, by its place in the workbook.
TEST(XlsxReader, TheChosenSheetIsRead)
{
    // The relationships list rId2 before rId1, and the second sheet's part is sheet9.xml, so the
    // reader must follow r:id to the part instead of relying on order or file names. Sheet index 0
    // yields '旧' and index 1 yields '新'.
    Workbook book;
    const QString path = book.write({
        { "xl/workbook.xml",
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
            "<sheet name=\"去年\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"今年\" sheetId=\"2\" r:id=\"rId2\"/>"
            "</sheets></workbook>" },
        { "xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/worksheet\" Target=\"worksheets/sheet9.xml\"/>"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>" },
        { "xl/worksheets/sheet1.xml",
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
            "<row r=\"1\"><c t=\"inlineStr\"><is><t>旧</t></is></c></row></sheetData></worksheet>" },
        { "xl/worksheets/sheet9.xml",
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
            "<row r=\"1\"><c t=\"inlineStr\"><is><t>新</t></is></c></row></sheetData></worksheet>" },
    });
    const struct {
        int sheet;
        const char *first;
    } cases[] = { { 0, "旧" }, { 1, "新" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sheet);
        ReadOptions options;
        options.sheet = c.sheet;
        XlsxReader reader(path, options);
        EXPECT_EQ((QStringList { QStringLiteral("去年"), QStringLiteral("今年") }), reader.sheets());
        Row row;
        ASSERT_TRUE(reader.next(row)) << reader.error().toStdString();
        ASSERT_EQ(1, row.size());
        EXPECT_EQ(QString::fromUtf8(c.first), row.at(0).text);
    }
}

// Serial 45292 under the general or money style stays a Number with its digits as text. Under
// built-in format 14 or own format 164 it becomes a Date, 2024-01-01, while number still holds the
// serial. With the 1904 base, serial 1 is 1904-01-02; with the 1900 base, serials 59 and 61 are
// two apart but their dates only one day apart.
TEST(XlsxReader, ANumberIsADateByItsStyle)
{
    struct Case {
        const char *name;
        const char *style;
        Cell::Kind kind;
        const char *text;
    };
    // Styles: 0 general, 1 built-in date 14, 2 own date format 164, 3 own money format 165.
    const Case cases[] = {
        { "general", "0", Cell::Number, "45292" },
        { "built-in date format", "1", Cell::Date, "2024-01-01" },
        { "own date format", "2", Cell::Date, "2024-01-01" },
        { "own number format", "3", Cell::Number, "45292" },
    };
    Workbook book;
    for (const Case &c : cases) {
        XlsxReader reader(
            book.sheet(QByteArray("<row r=\"1\"><c r=\"A1\" s=\"") + c.style + "\"><v>45292</v></c></row>", {},
                "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"),
            ReadOptions {});
        Row row;
        ASSERT_TRUE(reader.next(row)) << c.name << reader.error().toStdString();
        EXPECT_EQ(c.kind, row.at(0).kind) << c.name;
        EXPECT_EQ(QLatin1String(c.text), row.at(0).text) << c.name;
        EXPECT_EQ(45292, row.at(0).number) << c.name;
    }
    EXPECT_EQ(QStringLiteral("1900-02-28"), dateOfSerial(59, false));
    EXPECT_EQ(QStringLiteral("1900-03-01"), dateOfSerial(61, false));
    EXPECT_EQ(QStringLiteral("1904-01-02"), dateOfSerial(1, true));
}

TEST(XlsxReader, DamagedOrEncryptedWorkbooksAreRefusedWithAMessage)
{
    Workbook book;
    const QString good = book.sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>");
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Keeps the bytes of a workbook that reads correctly, so each damaged copy differs from a good
    // file only by the change made to it.
    const QByteArray bytes = file.readAll();
    file.close();

    struct Case {
        const char *name;
        QString path;
        const char *message;
    };
    // Writes a damaged copy next to the good file; the QFile closes when out leaves scope, so the
    // bytes are on disk before any reader opens the path.
    auto saved = [&](const char *name, const QByteArray &data) {
        const QString path = QFileInfo(good).dir().filePath(QLatin1String(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return path;
    };
    // XOR with 0x5A from byte 60 to the middle of the file changes stored data and headers in
    // place while keeping the file's length.
    QByteArray flipped = bytes;
    for (qsizetype i = 60; i < flipped.size() / 2; ++i)
        flipped[i] = char(flipped.at(i) ^ 0x5A);
    // Every part says it unpacks to more than it does.
    QByteArray longer = bytes;
    // Each central directory record starts with the PK 01 02 signature, and offset 25 is the
    // second byte of its four-byte uncompressed size, so adding one raises each recorded size by
    // 256.
    for (qsizetype at = longer.indexOf("PK\x01\x02"); at >= 0; at = longer.indexOf("PK\x01\x02", at + 4))
        longer[at + 25] = char(longer.at(at + 25) + 1);
    // The truncated copy keeps only the first half of the bytes. The encrypted case passes write a
    // password, and the last case has a workbook part but no worksheet.
    const Case cases[] = {
        { "sizes larger than the contents", saved("longer.xlsx", longer), "damaged" },
        { "truncated archive", saved("cut.xlsx", bytes.left(bytes.size() / 2)), "damaged" },
        { "bytes changed inside", saved("flipped.xlsx", flipped), "damaged" },
        { "encrypted entries",
            book.write(
                { { "xl/workbook.xml", "<workbook/>" }, { "xl/worksheets/sheet1.xml", "<worksheet/>" } }, "secret"),
            "encrypted" },
        { "no sheet part", book.write({ { "xl/workbook.xml", "<workbook/>" } }), "no sheet" },
    };
    // Reading stops after 1000 rows, so a reader that never ends fails the check instead of
    // hanging; the message match ignores case.
    for (const Case &c : cases) {
        XlsxReader reader(c.path, ReadOptions {});
        Row row;
        qint64 rows = 0;
        while (reader.next(row) && ++rows < 1000) { }
        EXPECT_LT(rows, 1000) << c.name << ": rows without end";
        EXPECT_TRUE(reader.error().contains(QLatin1String(c.message), Qt::CaseInsensitive))
            << c.name << ": " << reader.error().toStdString();
    }
}

// The file holds only an eight-byte signature followed by zeros up to 512 bytes. openTable must
// return null at once, and the refusal's reason comes back through error.
TEST(TableReader, AnOldOrPasswordProtectedWorkbookIsRefusedWhenOpened)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.xls"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    file.close();
    QString error;
    EXPECT_EQ(nullptr, openTable(path, ReadOptions {}, error));
    EXPECT_TRUE(error.contains(QStringLiteral("password-protected"))) << error.toStdString();
}

} // namespace
