/*
 * Reads delimited text one record at a time, from a file or from bytes in memory. Construction
 * picks the encoding from a sample, steps past a UTF-8 byte order mark and guesses the separator
 * from the first decoded line. fill() then decodes 256 KiB chunks into m_buffer, which
 * readRecord() walks with m_pos and skipIf(), so quotes and line ends split across chunks still
 * pair up. Every fault goes through fail(), which keeps the first message and stops all further
 * reading.
 */
#include "import/CsvReader.h"
#include "import/TextEncoding.h"

namespace CndImport {

namespace {

constexpr qint64 ChunkBytes = 256 * 1024;

// Counts each candidate on the first line only, skipping characters inside quotes. The highest
// count wins and a tie goes to the earlier candidate, so "a;b;c,d" gives ';' (2 against 1), and a
// line with none of them gives ','.
QChar guessSeparator(const QString &text)
{
    int counts[3] = { 0, 0, 0 };
    const QChar candidates[3] = { QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t') };
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (quoted)
            continue;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        for (int i = 0; i < 3; ++i)
            counts[i] += c == candidates[i];
    }
    int best = 0;
    for (int i = 1; i < 3; ++i) {
        if (counts[i] > counts[best])
            best = i;
    }
    return candidates[best];
}

} // namespace

CsvReader::CsvReader(const QString &path, const ReadOptions &options)
    : m_file(path)
{
    // When the open fails, start() never runs, so the encoding stays Auto and every later next()
    // returns false.
    if (!m_file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Cannot open %1: %2").arg(path, m_file.errorString()));
        return;
    }
    m_total = m_file.size();
    // peek() leaves the file position alone, so fill() reads these bytes again. The sample is the
    // whole file when it is at least as long as the file's size.
    const QByteArray sample = m_file.peek(ChunkBytes);
    start(sample, sample.size() >= m_total, options);
}

CsvReader::CsvReader(const QByteArray &bytes, const ReadOptions &options)
    : m_bytes(bytes)
{
    m_total = bytes.size();
    start(bytes.left(ChunkBytes), bytes.size() <= ChunkBytes, options);
}

void CsvReader::start(const QByteArray &sample, bool whole, const ReadOptions &options)
{
    // An Auto result from detection means no encoding fitted the sample.
    m_encoding = options.encoding == Encoding::Auto ? TextEncoding::detect(sample, whole) : options.encoding;
    if (m_encoding == Encoding::Auto) {
        fail(QStringLiteral("The file is not text in UTF-8, GB18030 or Big5; choose its encoding or save it "
                            "as UTF-8"));
        return;
    }
    m_decoder = QStringDecoder(TextEncoding::converterName(m_encoding));
    if (!m_decoder.isValid()) {
        fail(QStringLiteral("This system cannot read %1 text").arg(encodingName(m_encoding)));
        return;
    }
    // Both paths step past the three mark bytes: a file by reading them, memory input through
    // m_consumed, which fill() uses as its offset. Either way progress() counts them.
    if (TextEncoding::hasUtf8Bom(sample)) {
        if (m_bytes.isEmpty())
            m_file.read(3);
        m_consumed = 3;
    }
    // The first chunk has to be decoded before the separator can be guessed from it.
    fill();
    m_separator = options.separator.isNull() ? guessSeparator(m_buffer) : options.separator;
}

bool CsvReader::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    m_atEnd = true;
    return false;
}

double CsvReader::progress() const
{
    // An empty input counts as fully read; otherwise, for example, 1 MiB consumed of 4 MiB gives
    // 0.25.
    return m_total > 0 ? double(m_consumed) / double(m_total) : 1.0;
}

bool CsvReader::fill()
{
    if (m_atEnd)
        return false;
    QByteArray chunk;
    // Memory input, or a file that never opened, takes the next slice of m_bytes at m_consumed; an
    // empty slice ends the input.
    if (!m_bytes.isEmpty() || !m_file.isOpen()) {
        chunk = m_bytes.mid(m_consumed, ChunkBytes);
    } else {
        chunk = m_file.read(ChunkBytes);
        if (chunk.isEmpty() && m_file.error() != QFileDevice::NoError)
            return fail(QStringLiteral("Cannot read the file: %1").arg(m_file.errorString()));
    }
    m_consumed += chunk.size();
    if (chunk.isEmpty()) {
        m_atEnd = true;
        return false;
    }
    // Text before m_pos is already parsed, so it is dropped before appending; the buffer holds
    // about one chunk plus an unfinished record.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    // The decoder keeps its state between calls, so a character whose bytes straddle two chunks
    // still decodes whole.
    m_buffer += m_decoder.decode(chunk);
    // m_consumed is the end of the chunk at this point, so the byte number in the message is only
    // near the fault.
    if (m_decoder.hasError())
        return fail(QStringLiteral("The text near byte %1 is not %2").arg(m_consumed).arg(encodingName(m_encoding)));
    return true;
}

bool CsvReader::skipIf(QChar c)
{
    // Refilling here lets a CR at the end of one chunk meet its LF, or a quote meet its doubling
    // quote, at the start of the next chunk.
    if (m_pos >= m_buffer.size())
        fill();
    if (m_pos < m_buffer.size() && m_buffer.at(m_pos) == c) {
        ++m_pos;
        return true;
    }
    return false;
}

bool CsvReader::next(Row &row)
{
    // After any fault the reader stays stopped.
    if (!m_error.isEmpty())
        return false;
    for (;;) {
        const qint64 startLine = m_line;
        if (!readRecord(row, startLine))
            return false;
        // The row number is the line the record began on, because a quoted field can span several
        // lines.
        m_rowNumber = startLine;
        // A record whose cells are all empty, such as a blank line or a line of separators only,
        // is skipped and the loop reads on.
        for (const Cell &cell : std::as_const(row)) {
            if (cell.kind != Cell::Empty)
                return true;
        }
        // Blank lines hold no candidate.
    }
}

bool CsvReader::readRecord(Row &row, qint64 startLine)
{
    row.clear();
    QString field;
    bool quoted = false; // inside quotes
    bool wasQuoted = false; // the field began with a quote
    bool any = false; // the record has begun
    // An empty field, quoted or not, appends a default cell with no text. wasQuoted resets so the
    // next field may open a quote.
    auto endField = [&] {
        Cell cell;
        if (!field.isEmpty()) {
            cell.kind = Cell::Text;
            cell.text = field;
        }
        row.append(cell);
        field.clear();
        wasQuoted = false;
    };
    for (;;) {
        if (m_pos >= m_buffer.size() && !fill()) {
            if (!m_error.isEmpty())
                return false;
            if (quoted)
                return fail(QStringLiteral("A quoted field that begins on line %1 is never closed").arg(startLine));
            // Input that ends right after a line break gives no extra empty record; a last line
            // without a break still yields its fields.
            if (!any)
                return false;
            endField();
            return true;
        }
        const QChar c = m_buffer.at(m_pos++);
        any = true;
        if (quoted) {
            if (c != QLatin1Char('"')) {
                // A line break inside quotes stays in the field but is counted, so later records
                // report their true line.
                if (c == QLatin1Char('\n'))
                    ++m_line;
                field += c;
            } else if (skipIf(QLatin1Char('"'))) {
                field += c;
            } else {
                quoted = false;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == m_separator) {
            endField();
            // The field count is checked at each separator, so an over-wide line fails before the
            // rest of it is read.
            if (row.size() > MaxFields)
                return fail(QStringLiteral("Line %1 has more than %2 fields").arg(startLine).arg(MaxFields));
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r'))
                skipIf(QLatin1Char('\n'));
            ++m_line;
            endField();
            return true;
        } else {
            field += c;
        }
        // This check runs after every character, inside quotes too, so an unclosed quote cannot
        // grow a field without bound.
        if (field.size() > MaxFieldChars)
            return fail(
                QStringLiteral("A field on line %1 is longer than %2 characters").arg(startLine).arg(MaxFieldChars));
    }
}

} // namespace CndImport
