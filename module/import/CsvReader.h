#pragma once

#include "import/TableReader.h"

#include <QFile>
#include <QStringDecoder>

namespace CndImport {

// Comma, semicolon or tab separated text by RFC 4180: a field in double
// quotes may hold separators, line breaks and doubled quotes; lines end
// with CR LF, LF or CR. The file is decoded as it is read.
class CsvReader : public TableReader
{
public:
    // A field or a row larger than this is a damaged file, not data.
    static constexpr qsizetype MaxFieldChars = 1 << 20;
    static constexpr int MaxFields = 16384;

    CsvReader(const QString &path, const ReadOptions &options);
    // Reads bytes already in memory (fuzzing, tests).
    CsvReader(const QByteArray &bytes, const ReadOptions &options);

    bool next(Row &row) override;
    qint64 rowNumber() const override { return m_rowNumber; }
    double progress() const override;
    QString error() const override { return m_error; }
    Encoding encoding() const override { return m_encoding; }
    QChar separator() const override { return m_separator; }

private:
    void start(const QByteArray &sample, bool whole, const ReadOptions &options);
    // More decoded text into the buffer; false at the end of the file.
    bool fill();
    bool fail(const QString &message);
    // Reads one record into `row`; false at the end of the input or on a fault.
    bool readRecord(Row &row, qint64 startLine);
    // Steps over `c` when it comes next, reading on when the buffer is spent.
    bool skipIf(QChar c);

    QFile m_file;
    QByteArray m_bytes; // the whole input when it came from memory
    qint64 m_total = 0;
    qint64 m_consumed = 0;
    QStringDecoder m_decoder;
    Encoding m_encoding = Encoding::Auto;
    QChar m_separator;
    QString m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    qint64 m_line = 1; // the line the next record starts on
    qint64 m_rowNumber = 0;
    QString m_error;
};

} // namespace CndImport
