#pragma once

#include <QList>
#include <QString>

#include <memory>

// Rows of a spreadsheet or a text file, read one at a time so that a file of
// any size costs the memory of one row. Readers never throw: a file they
// cannot read ends the rows and leaves a message in error().
namespace CndImport {

struct Cell {
    enum Kind { Empty, Text, Number, Date, Boolean };
    Kind kind = Empty;
    QString text; // as written; ISO yyyy-MM-dd for a date, "1"/"0" for a boolean
    double number = 0; // for numbers and dates (the spreadsheet's day number)
};
using Row = QList<Cell>;

// Encodings of text files; Auto looks at the bytes.
enum class Encoding { Auto, Utf8, Gb18030, Big5 };
QString encodingName(Encoding encoding);

struct ReadOptions {
    Encoding encoding = Encoding::Auto;
    QChar separator; // null: the most frequent of , ; TAB in the first line
    int sheet = 0; // workbooks: the sheet, counted from 0
};

class TableReader
{
public:
    virtual ~TableReader();
    // The next row that holds anything; false at the end or on a failure.
    virtual bool next(Row &row) = 0;
    // The file's own number of the row last read (1 for the first line).
    virtual qint64 rowNumber() const = 0;
    // How far through the file, 0 to 1.
    virtual double progress() const = 0;
    // Why reading stopped early; empty when the file was read to its end.
    virtual QString error() const = 0;
    // What the reader took the file for: the encoding and separator of a
    // text file, the sheet names of a workbook.
    virtual Encoding encoding() const { return Encoding::Auto; }
    virtual QChar separator() const { return {}; }
    virtual QStringList sheets() const { return {}; }
};

// A reader for `path`, chosen by the file's first bytes (a zip archive is a
// workbook, anything else text); null with `error` set when it cannot be
// opened at all.
std::unique_ptr<TableReader> openTable(const QString &path, const ReadOptions &options, QString &error);

} // namespace CndImport
