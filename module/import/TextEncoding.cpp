#include "import/TextEncoding.h"

#include <QStringDecoder>

namespace CndImport::TextEncoding {

const char *converterName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Gb18030:
        return "GB18030";
    case Encoding::Big5:
        return "Big5";
    case Encoding::Utf8:
    case Encoding::Auto:
        break;
    }
    return "UTF-8";
}

bool hasUtf8Bom(const QByteArray &bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}

namespace {

// Length of a sequence that starts well but is cut by the end of the sample.
qsizetype cutTail(const QByteArray &bytes, Encoding encoding)
{
    const qsizetype n = bytes.size();
    if (encoding == Encoding::Utf8) {
        for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
            const uchar c = uchar(bytes.at(n - back));
            if ((c & 0xC0) != 0x80) {
                const int need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                return need > back ? back : 0;
            }
        }
        return 0;
    }
    // Double-byte code pages: a last lead byte without its partner; GB18030
    // four-byte sequences may leave up to three.
    qsizetype i = 0;
    qsizetype lastStart = n;
    while (i < n) {
        lastStart = i;
        const uchar c = uchar(bytes.at(i));
        if (c < 0x80) {
            ++i;
        } else if (encoding == Encoding::Gb18030 && i + 1 < n && uchar(bytes.at(i + 1)) >= 0x30
            && uchar(bytes.at(i + 1)) <= 0x39) {
            i += 4;
        } else {
            i += 2;
        }
    }
    return i > n ? n - lastStart : 0;
}

} // namespace

bool decodesCleanly(const QByteArray &bytes, Encoding encoding, bool complete)
{
    QStringDecoder decoder(converterName(encoding));
    if (!decoder.isValid())
        return false;
    const QByteArray body = complete ? bytes : bytes.left(bytes.size() - cutTail(bytes, encoding));
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return false;
    // A converter may also answer with replacement characters.
    return !text.contains(QChar(QChar::ReplacementCharacter));
}

Encoding detect(const QByteArray &sample, bool whole)
{
    if (hasUtf8Bom(sample))
        return Encoding::Utf8;
    // Text files carry no NUL bytes; a file that does is no text of ours.
    if (sample.contains('\0'))
        return Encoding::Auto;
    if (decodesCleanly(sample, Encoding::Utf8, whole))
        return Encoding::Utf8;
    const bool gb = decodesCleanly(sample, Encoding::Gb18030, whole);
    const bool big5 = decodesCleanly(sample, Encoding::Big5, whole);
    if (gb != big5)
        return gb ? Encoding::Gb18030 : Encoding::Big5;
    if (!gb)
        return Encoding::Auto;
    // Both read: common simplified characters have both bytes in A1-FE,
    // common traditional ones often a second byte in 40-7E.
    qsizetype pairs = 0, lowTrail = 0;
    for (qsizetype i = 0; i + 1 < sample.size(); ++i) {
        const uchar c = uchar(sample.at(i));
        if (c < 0x81)
            continue;
        const uchar t = uchar(sample.at(i + 1));
        ++pairs;
        if (t >= 0x40 && t <= 0x7E)
            ++lowTrail;
        ++i;
    }
    return pairs > 0 && lowTrail * 5 > pairs ? Encoding::Big5 : Encoding::Gb18030;
}

} // namespace CndImport::TextEncoding
