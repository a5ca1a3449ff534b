#pragma once

#include "import/TableReader.h"

#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>

#include <memory>

namespace CndImport {

class ZipArchive;
class ZipEntryDevice;

// An .xlsx workbook: the sheet's XML is streamed out of the archive and read
// row by row; shared strings, inline strings and rich text give texts, the
// cell's style tells a date from a number. Only the shared strings are held
// in memory, and only up to a limit.
// The ISO date of a spreadsheet day number.
QString dateOfSerial(double serial, bool from1904);

class XlsxReader : public TableReader
{
public:
    // An entry that unpacks to more than this, or far more than it packs
    // to, is refused: no real sheet is like that, a zip bomb is.
    static constexpr qint64 MaxEntryBytes = qint64(8) << 30;
    static constexpr qint64 MaxRatio = 400;
    static constexpr qint64 MaxSharedChars = qint64(64) << 20;
    static constexpr int MaxColumns = 16384;

    XlsxReader(const QString &path, const ReadOptions &options);
    ~XlsxReader() override;

    bool next(Row &row) override;
    qint64 rowNumber() const override { return m_rowNumber; }
    double progress() const override;
    QString error() const override { return m_error; }
    QStringList sheets() const override { return m_sheetNames; }

private:
    bool fail(const QString &message);
    bool readWorkbook(int sheet);
    bool readSharedStrings();
    bool readStyles();
    // The text of an <si> or <is> element, with its rich-text runs.
    QString readStringItem(QXmlStreamReader &xml);
    // The next <row> element's cells; false when the sheet is damaged.
    bool readRow(Row &row, bool &any);
    // The <c> element the reader stands on, and its column.
    bool readCell(int nextColumn, int &column, Cell &cell);
    // A cell's value by its type and style (all types but inline texts).
    bool decodeCell(const QString &type, const QString &value, int style, Cell &cell);
    // At the sheet's end: done, or the reason it ended early.
    bool finish();

    std::unique_ptr<ZipArchive> m_zip;
    std::unique_ptr<ZipEntryDevice> m_sheet;
    QXmlStreamReader m_xml;
    QStringList m_sheetNames;
    QString m_sheetPath;
    QStringList m_shared;
    QList<bool> m_dateStyles; // by cell style index
    qint64 m_rowNumber = 0;
    QString m_error;
    bool m_done = false;
    bool m_from1904 = false;
};

} // namespace CndImport
