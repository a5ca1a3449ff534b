/*
 * Converts between GB and BIG5 byte pairs through a process-wide pair of lookup tables read from
 * the "Language" file, falling back to the system code-page conversion wherever the table has no
 * entry. Index functions map a two-byte pair to its position in a table and back, and Parse and
 * Render move the tables to and from the file's line format by position. The state() singleton
 * holds the tables, their folder and the loaded flag; in this file only LoadFile and Unload write
 * it. The QString converters encode each character, run it through the byte converters and decode
 * the result, keeping the character wherever a step fails.
 */
#include "localisation/CharTable.h"

#include "core/CodePage.h"
#include "core/Dialogs.h"
#include "environment/StewardIni.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace tcp = tessaro::CodePage;

namespace CharTable {

namespace {

// Tables, folder and flag are replaced together; loaded stays false after a failed Load, so the
// next ensureLoaded call searches again.
struct State {
    Tables tables;
    QString folder;
    bool loaded = false;
};

State &state()
{
    // Built on the first call rather than at program start.
    static State s;
    return s;
}

// Only the low byte of each int survives the char casts.
QByteArray twoBytes(int first, int second)
{
    const char bytes[2] = {char(first), char(second)};
    return QByteArray(bytes, 2);
}

bool blank(quint16 code)
{
    // A code with both bytes at or below 0x20 counts as no entry; codeOf's 0 for unreadable lines
    // lands here, so such lines leave the system conversion in force.
    return (code >> 8) <= 0x20 && (code & 0xFF) <= 0x20;
}

QByteArray pairOf(quint16 code)
{
    return twoBytes(code >> 8, code & 0xFF);
}

// The entry for an index, or nullopt when the system converts instead.
std::optional<QByteArray> entry(const QList<quint16> &table, int index)
{
    // Negative indexes and indexes past a short table also give nullopt, e.g. Big5Index(0xFA,
    // 0x40) = 250*157+64-25341 = 13973, which equals Big5Count.
    if (index < 0 || index >= table.size() || blank(table.at(index)))
        return std::nullopt;
    return pairOf(table.at(index));
}

bool ensureLoaded()
{
    // Callers ignore the result and convert with whatever tables are in place.
    return IsLoaded() || Load();
}

} // namespace

// Lays the GB regions end to end: A1-A9 and B0-F7 share one 94-wide numbering with rows AA-AF
// skipped, then 81-A0 at 191 per row, AA-FE and A8-A9 at 97 per row. A1A1 gives 161*94+161-15295 =
// 0, B0A1 gives 1410, 8140 gives 8178, AA40 gives 14290.
int GbIndex(uchar first, uchar second)
{
    if (((first >= 0xA1 && first <= 0xA9) || (first >= 0xB0 && first <= 0xF7)) && second >= 0xA1
        && second <= 0xFE)
        return first * 94 + second - 15295;
    if (first >= 0x81 && first <= 0xA0 && second >= 0x40 && second <= 0xFE)
        return (second - 0x40) + first * 191 - 16461;
    if (first >= 0xAA && first <= 0xFE && second >= 0x40 && second <= 0xA0)
        return (second - 0x40) + first * 97 - 2200;
    // The AA-FE branch does not reach rows A8-A9, so they take the last 194 indexes: A840 gives
    // 22535 and A9A0 gives 22728, the last below GbCount.
    if (first >= 0xA8 && first <= 0xA9 && second >= 0x40 && second <= 0xA0)
        return (second - 0x40) + first * 97 + 6239;
    return -1;
}

// Rows of 157: trails 40-7E take positions 0-62 and trails A1-FE positions 63-156, so A140 gives
// 161*157+64-25341 = 0 and A1A1 gives 63. The upper end is not checked here; entry() does it.
int Big5Index(uchar first, uchar second)
{
    int index = -1;
    if (first >= 0x80 && second >= 0x40 && second <= 0x7E)
        index = first * 157 + second - 25341;
    else if (first >= 0x80 && second >= 0xA1 && second <= 0xFE)
        index = first * 157 + second - 25375;
    return index >= 0 ? index : -1; // lead bytes below A1 fall before the table
}

// Inverse of GbIndex: each index range is turned back into row and trail by division and remainder
// with that region's row width. Indexes 846-1409 and from GbCount on give an empty array.
QByteArray GbPairAt(int index)
{
    const auto pair = twoBytes;
    if (index < 0)
        return {};
    if (index < 846) // rows A1-A9
        return pair(0xA1 + index / 94, 0xA1 + index % 94);
    if (index < 1410) // rows AA-AF have no index of their own
        return {};
    if (index < 8178) // rows B0-F7
        return pair(0xB0 + (index - 1410) / 94, 0xA1 + (index - 1410) % 94);
    if (index < 14290) // rows 81-A0
        return pair(0x81 + (index - 8178) / 191, 0x40 + (index - 8178) % 191);
    if (index < 22535) // rows AA-FE, trail 40-A0
        return pair(0xAA + (index - 14290) / 97, 0x40 + (index - 14290) % 97);
    if (index < GbCount) // rows A8-A9, trail 40-A0
        return pair(0xA8 + (index - 22535) / 97, 0x40 + (index - 22535) % 97);
    return {};
}

// index / 157 is the row after A1 and the remainder picks the trail, so 62 gives A17E and 63 gives
// A1A1.
QByteArray Big5PairAt(int index)
{
    if (index < 0 || index >= Big5Count)
        return {};
    const int rest = index % 157;
    return twoBytes(0xA1 + index / 157, rest < 63 ? 0x40 + rest : 0xA1 + rest - 63);
}

// Tables are filled by position, not by prefix: the first traditionalCount kept lines go to
// traditional and the next simplifiedCount to simplified. The pair written before '=' is never
// read, so a line's index is its order in the file.
Tables Parse(const QByteArray &text)
{
    QList<QByteArray> kept;
    int traditionalCount = 0;
    int simplifiedCount = 0;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        // Section headers and blank lines are dropped before counting, so they shift no index.
        if (line.isEmpty() || line.startsWith('['))
            continue;
        kept.append(line);
        if (line.startsWith("BIG5"))
            ++traditionalCount;
        else if (line.startsWith("GB"))
            ++simplifiedCount;
    }
    auto codeOf = [](const QByteArray &line) -> quint16 {
        const qsizetype equals = line.indexOf('=');
        // Skips the '=' and the character after it (Render writes "=$"), then takes four
        // characters: "GBA1A1=$1234" gives 0x1234.
        const QByteArray digits = equals < 0 ? QByteArray() : line.mid(equals + 2, 4);
        quint16 code = 0;
        for (char c : digits) {
            int digit = -1;
            // Only uppercase hexadecimal digits are read; a lowercase digit makes the whole code
            // 0.
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return 0; // read as no entry
            code = quint16(code * 16 + digit);
        }
        // Fewer than four characters after '=', or no '=' at all, also give 0.
        return digits.size() == 4 ? code : 0;
    };
    Tables tables;
    for (int i = 0; i < kept.size(); ++i) {
        if (i < traditionalCount)
            tables.traditional.append(codeOf(kept.at(i)));
        else if (i < traditionalCount + simplifiedCount)
            tables.simplified.append(codeOf(kept.at(i)));
    }
    return tables;
}

QByteArray Render(const Tables &tables)
{
    QByteArray text;
    // About 16 bytes per line: "BIG5", four hex digits, "=$", four more and CRLF.
    text.reserve((tables.traditional.size() + tables.simplified.size()) * 16 + 16);
    auto line = [&](const char *prefix, const QByteArray &pair, quint16 code) {
        // A GB index in 846-1409 has no pair, so its line carries only prefix and code; Parse
        // still reads it back by position.
        text += prefix + pair.toHex().toUpper() + "=$"
                + QByteArray::number(code, 16).toUpper().rightJustified(4, '0') + "\r\n";
    };
    text += "[BIG5]\r\n";
    for (int i = 0; i < tables.traditional.size(); ++i)
        line("BIG5", Big5PairAt(i), tables.traditional.at(i));
    text += "[GB]\r\n";
    for (int i = 0; i < tables.simplified.size(); ++i)
        line("GB", GbPairAt(i), tables.simplified.at(i));
    return text;
}

bool LoadFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    State &s = state();
    s.tables = Parse(file.readAll());
    // Folder() returns it with a trailing slash.
    s.folder = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    // A file that opens but holds no entries still counts as loaded, and every pair then goes to
    // the system conversion.
    s.loaded = true;
    return true;
}

bool Load()
{
    const QString name = QStringLiteral("Language");
    const TStewardIniC ini;
    // Client path first, then the program's folder; an empty client path is skipped below.
    const QStringList folders{ini.ClientPath(), QCoreApplication::applicationDirPath() + QLatin1Char('/')};
    for (const QString &folder : folders) {
        // A file that exists but cannot be opened falls through to the next folder.
        if (!folder.isEmpty() && QFileInfo::exists(folder + name) && LoadFile(folder + name))
            return true;
    }
    // Shown on every failed call, because loaded stays false and each later ensureLoaded tries
    // again.
    tessaro::Dialogs::message(tessaro::DialogKind::Plain, QStringLiteral("Can't find file Language !!"));
    return false;
}

void Unload()
{
    // The next converting call then loads the file afresh.
    state() = State();
}

bool IsLoaded()
{
    return state().loaded;
}

QString Folder()
{
    return state().folder;
}

QByteArray ToTraditionalBytes(const QByteArray &gb)
{
    ensureLoaded();
    return TraditionalBytesLoaded(gb);
}

QByteArray TraditionalBytesLoaded(const QByteArray &gb)
{
    const QList<quint16> &table = state().tables.simplified;
    QByteArray out;
    out.reserve(gb.size());
    for (qsizetype i = 0; i < gb.size(); ++i) {
        const uchar first = uchar(gb.at(i));
        // A lone 0x80 byte becomes the pair A3 E1, and SimplifiedBytesLoaded turns that pair back
        // into 0x80.
        if (first == 0x80) {
            out += "\xA3\xE1";
            continue;
        }
        // Single-byte characters, a lead byte at the very end, and a lead followed by 0x7F are
        // copied alone, so the next byte starts a fresh character.
        if (first < 0x81 || i + 1 >= gb.size() || uchar(gb.at(i + 1)) == 0x7F) {
            out += char(first);
            continue;
        }
        const uchar second = uchar(gb.at(++i));
        const QByteArray pair = twoBytes(first, second);
        // value_or evaluates its argument first, so the GBK-to-Big5 system conversion runs for
        // every pair even when the table answers.
        out += entry(table, GbIndex(first, second))
                       .value_or(tcp::encode(tcp::decode(pair, tcp::GBK), tcp::Big5));
    }
    return out;
}

QByteArray ToSimplifiedBytes(const QByteArray &big5)
{
    ensureLoaded();
    return SimplifiedBytesLoaded(big5);
}

QByteArray SimplifiedBytesLoaded(const QByteArray &big5)
{
    const QList<quint16> &table = state().tables.traditional;
    QByteArray out;
    out.reserve(big5.size());
    for (qsizetype i = 0; i < big5.size(); ++i) {
        const uchar first = uchar(big5.at(i));
        // A missing trail reads as 0, which no trail range admits, so a final lead byte is copied
        // alone.
        const uchar second = i + 1 < big5.size() ? uchar(big5.at(i + 1)) : 0;
        // Leads 80-A0 also count as pairs here; Big5Index gives -1 for them, so they take the
        // system conversion.
        const bool pair = first >= 0x80
                && ((second >= 0x40 && second <= 0x7E) || (second >= 0xA1 && second <= 0xFE));
        if (!pair) {
            out += char(first);
            continue;
        }
        ++i;
        if (first == 0xA3 && second == 0xE1) {
            out += char(0x80);
            continue;
        }
        const QByteArray bytes = twoBytes(first, second);
        out += entry(table, Big5Index(first, second))
                       .value_or(tcp::encode(tcp::decode(bytes, tcp::Big5), tcp::GBK));
    }
    return out;
}

} // namespace CharTable

namespace {

// Per character, so that characters outside both code pages pass unchanged.
QString convertByTable(const QString &text, int from, int to,
                       QByteArray (*convert)(const QByteArray &))
{
    // One attempt to load per call, so a missing file is reported once.
    if (!CharTable::IsLoaded())
        CharTable::Load();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate with a following unit is taken as one two-unit character; one at the
        // very end is taken alone.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, width);
        i += width;
        const QByteArray bytes = tcp::encode(character, from);
        // ASCII and characters the source code page cannot encode (the encoder gives "?") are kept
        // as they are.
        if (character.at(0).unicode() < 0x80 || bytes == "?") {
            out += character;
            continue;
        }
        const QString converted = tcp::decode(convert(bytes), to);
        // A "?" anywhere in the result marks a failed conversion and keeps the original character.
        out += converted.contains(QLatin1Char('?')) ? character : converted;
    }
    return out;
}

} // namespace

// GBK bytes through the simplified table to Big5.
QString ToTraditional(const QString &text)
{
    return convertByTable(text, tcp::GBK, tcp::Big5, &CharTable::TraditionalBytesLoaded);
}

// Big5 bytes through the traditional table to GBK.
QString ToSimplified(const QString &text)
{
    return convertByTable(text, tcp::Big5, tcp::GBK, &CharTable::SimplifiedBytesLoaded);
}
