/*
 * Converts between QString and the byte encodings of the code pages in CodePage.h through iconv,
 * and measures and cuts text by its encoded byte count. Encoding goes one code point at a time
 * through forEachCharacter, which uses a per-thread Encoder and falls back to the Big5 extension
 * tables when iconv rejects a character. decode opens its own iconv handle and uses the reverse
 * table. The forced code page and the extension switch are globals read by every call, so changing
 * either alters all later encodes, decodes and byte counts.
 */
#include "core/CodePage.h"

#include <QHash>
#include <QLocale>

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tessaro::CodePage {

namespace {

// Zero means not forced; setSystem sets it and system() checks it first.
int g_forced = 0;
// Atomic because any thread may encode or decode while the module switches it.
std::atomic<bool> g_big5Extension = false;

QByteArray twoBytes(uint first, uint second)
{
    const char bytes[2] = {char(first), char(second)};
    return QByteArray(bytes, 2);
}

// The extension's pair for a wide character, or empty.
QByteArray big5ExtensionPair(char32_t wide)
{
    // Worked example: U+A512 has high 0xA5 and low 0x12, so the second branch gives lead 0x12+0x80
    // = 0x92 and trail 0xA5-0x20 = 0x85, which big5ExtensionWide maps back to U+A512. The first
    // branch skips low 0x21 because it would give trail 0xE0, which the decoder does not accept.
    const uint high = wide >> 8;
    const uint low = wide & 0xFF;
    if (high == 0xC1 && low >= 0x01 && low <= 0x3F && low != 0x21)
        return twoBytes(0xA3, low + 0xBF);
    if (high >= 0xA0 && high <= 0xC0 && low >= 0x01 && low <= 0x7E)
        return twoBytes(low + 0x80, high - 0x20);
    return {};
}

// The extension's wide character for a pair, or 0.
char16_t big5ExtensionWide(uchar first, uchar second)
{
    // Inverse of big5ExtensionPair: for example A3 C4 gives 0xC100 + (0xC4-0xBF) = U+C105, and
    // U+C105 encodes back to A3 C4.
    if (first >= 0x81 && second >= 0x80 && second <= 0xA0)
        return char16_t(((second + 0x20) << 8) + (first - 0x80));
    if (first == 0xA3 && ((second >= 0xC0 && second <= 0xDF) || second >= 0xE1))
        return char16_t(0xC100 + (second - 0xBF));
    return 0;
}

const char *iconvName(int codePage)
{
    // Latin and any unlisted number fall to CP437, so every other code page is treated as
    // single-byte.
    switch (codePage) {
    case GBK: return "GBK";
    case GB18030: return "GB18030";
    case Big5: return "CP950";
    default: return "CP437";
    }
}

bool isDoubleByte(int codePage)
{
    // GB18030 is not counted here, so a character it cannot encode is measured as one byte.
    return codePage == GBK || codePage == Big5;
}

// One converter per code page and thread; iconv_open is too costly per call.
class Encoder
{
public:
    // A failed iconv_open leaves the handle at -1; encodeOne then returns empty on every call and
    // each non-ASCII character becomes "?".
    explicit Encoder(int codePage)
        : m_handle(iconv_open(iconvName(codePage), "UTF-8"))
    {
    }
    ~Encoder()
    {
        if (m_handle != iconv_t(-1))
            iconv_close(m_handle);
    }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // Bytes of one code point (UTF-8 in `utf8`), or 0 when it cannot be encoded.
    QByteArray encodeOne(const QByteArray &utf8)
    {
        if (m_handle == iconv_t(-1))
            return {};
        // Resets the converter's shift state so a previous failed conversion cannot affect this
        // one.
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        // Sixteen bytes is more than any single code point needs in these encodings.
        char out[16];
        char *in = const_cast<char *>(utf8.constData());
        size_t inLeft = size_t(utf8.size());
        char *outPtr = out;
        size_t outLeft = sizeof out;
        if (iconv(m_handle, &in, &inLeft, &outPtr, &outLeft) == size_t(-1))
            return {};
        return QByteArray(out, int(outPtr - out));
    }

private:
    iconv_t m_handle;
};

Encoder &encoderFor(int codePage)
{
    // Each thread opens its own converters on its first call, because an iconv handle keeps
    // conversion state between calls.
    thread_local Encoder gbk(GBK);
    thread_local Encoder big5(Big5);
    thread_local Encoder latin(Latin);
    // The GB18030 converter is opened only in threads that ask for it.
    if (codePage == GB18030) {
        thread_local Encoder gb18030(GB18030);
        return gb18030;
    }
    return codePage == GBK ? gbk : codePage == Big5 ? big5 : latin;
}

// Calls f(characterText, encodedBytes) for each code point of text.
template <typename F>
void forEachCharacter(const QString &text, int codePage, F f)
{
    Encoder &encoder = encoderFor(codePage);
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate followed by another unit is taken as a pair; a high surrogate at the
        // very end is handled alone.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, width);
        QByteArray bytes;
        // ASCII skips iconv; every code page here encodes it as itself.
        if (width == 1 && text.at(i).unicode() < 0x80)
            bytes = QByteArray(1, char(text.at(i).unicode()));
        else
            bytes = encoder.encodeOne(character.toUtf8());
        // The extension covers only single UTF-16 units, so surrogate pairs never use it.
        if (bytes.isEmpty() && codePage == Big5 && g_big5Extension && width == 1)
            bytes = big5ExtensionPair(text.at(i).unicode());
        // A false return stops the walk; truncateToBytes uses this to end at the first character
        // that does not fit.
        if (!f(character, bytes))
            return;
        i += width;
    }
}

} // namespace

int system()
{
    // Precedence: setSystem first, then a non-zero numeric TESSARO_CODEPAGE, then the locale.
    if (g_forced)
        return g_forced;
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TESSARO_CODEPAGE", &ok);
    if (ok && fromEnvironment)
        return fromEnvironment;
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::Chinese) {
        if (locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong
            || locale.script() == QLocale::TraditionalChineseScript)
            return Big5;
        return GBK;
    }
    return Latin;
}

void setBig5Extension(bool on)
{
    g_big5Extension = on;
}

bool big5Extension()
{
    return g_big5Extension;
}

void setSystem(int codePage)
{
    g_forced = codePage;
}

QByteArray encode(const QString &text, int codePage)
{
    QByteArray result;
    // Two bytes a character is only a capacity guess; the array grows as needed.
    result.reserve(text.size() * 2);
    forEachCharacter(text, codePage, [&](const QString &, const QByteArray &bytes) {
        result += bytes.isEmpty() ? QByteArray("?") : bytes;
        return true;
    });
    return result;
}

QString decode(const QByteArray &bytes, int codePage)
{
    // A fresh handle per call, unlike encoding, so decoding shares no converter state.
    iconv_t handle = iconv_open("UTF-8", iconvName(codePage));
    // Without a converter the bytes are read as Latin-1, one character per byte.
    if (handle == iconv_t(-1))
        return QString::fromLatin1(bytes);
    // Four output bytes per input byte covers the longest UTF-8 sequence a decoded character
    // needs.
    QByteArray out(bytes.size() * 4 + 4, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        // A successful call has consumed all remaining input, so the loop ends.
        if (iconv(handle, &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        // Only an invalid or incomplete sequence is stepped over; any other error ends decoding
        // with what has been written so far.
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // Worked example: with the extension on, input 92 85 fails in CP950 and is decoded as
        // U+A512.
        if (codePage == Big5 && g_big5Extension && inLeft >= 2) {
            if (const char16_t wide = big5ExtensionWide(uchar(in[0]), uchar(in[1]))) {
                const QByteArray utf8 = QString(QChar(wide)).toUtf8();
                if (size_t(utf8.size()) <= outLeft) {
                    memcpy(outPtr, utf8.constData(), size_t(utf8.size()));
                    outPtr += utf8.size();
                    outLeft -= size_t(utf8.size());
                }
                in += 2;
                inLeft -= 2;
                continue;
            }
        }
        // An undecodable byte becomes "?" and decoding goes on.
        ++in;
        --inLeft;
        if (outLeft > 0) {
            *outPtr++ = '?';
            --outLeft;
        }
    }
    iconv_close(handle);
    // Shrinks the buffer to the bytes actually written before converting to QString.
    out.truncate(int(outPtr - out.data()));
    return QString::fromUtf8(out);
}

int byteLength(const QString &text, int codePage)
{
    // Every code page here keeps ASCII in one byte a character.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return int(text.size());
    // A character's length is looked up once per thread: a column of
    // names asks for the same few thousand characters again and again.
    thread_local QHash<quint64, int> known;
    // Cache key: code page shifted above bit 17, the extension flag in bit 16 and the UTF-16 unit
    // in the low 16 bits, so changing either setting never reuses a length measured under the
    // other. For code page 936 and U+4E2D the key is (936 << 17) | 0x4E2D.
    const quint64 setting = (quint64(quint32(codePage)) << 17) | (quint64(g_big5Extension ? 1 : 0) << 16);
    int total = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            ++total;
            continue;
        }
        // Surrogates are not cached because the 16-bit slot cannot hold a pair.
        if (c.isSurrogate()) {
            // Rare: measured as the rule measures a whole string.
            const qsizetype width = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            forEachCharacter(text.mid(i, width), codePage, [&](const QString &, const QByteArray &bytes) {
                total += bytes.isEmpty() ? (isDoubleByte(codePage) ? 2 : 1) : int(bytes.size());
                return true;
            });
            // Skips the low surrogate already counted with its pair.
            i += width - 1;
            continue;
        }
        const quint64 key = setting | c.unicode();
        auto it = known.constFind(key);
        if (it == known.cend()) {
            int size = 0;
            forEachCharacter(QString(c), codePage, [&](const QString &, const QByteArray &bytes) {
                size = bytes.isEmpty() ? (isDoubleByte(codePage) ? 2 : 1) : int(bytes.size());
                return true;
            });
            it = known.insert(key, size);
        }
        total += *it;
    }
    return total;
}

QString truncateToBytes(const QString &text, int maxBytes, int codePage)
{
    QString result;
    int total = 0;
    forEachCharacter(text, codePage, [&](const QString &character, const QByteArray &bytes) {
        // Same width rule as byteLength, so the result measures at most maxBytes there too. Worked
        // example: in GBK, "a中b" with maxBytes 2 gives "a", since 'a' takes 1 and '中' would bring
        // the total to 3; maxBytes of 0 or less gives an empty string.
        const int size = bytes.isEmpty() ? (isDoubleByte(codePage) ? 2 : 1) : int(bytes.size());
        if (total + size > maxBytes)
            return false;
        total += size;
        result += character;
        return true;
    });
    return result;
}

} // namespace tessaro::CodePage
