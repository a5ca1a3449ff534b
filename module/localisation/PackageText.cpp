/*
 * Turns the bytes of a language package into a parsed pugixml document. Load hands text that opens
 * with a UTF-16 or UTF-32 byte-order mark straight to the parser. Otherwise it takes the encoding
 * named in the XML declaration. Text with no declared encoding, a UTF-8 name or a UTF-8 mark is
 * checked as UTF-8; any other declared encoding is converted to UTF-8 through iconv before
 * parsing. Each path returns a Result whose status separates a parser error (Malformed) from text
 * that could not be decoded (Refused). ReportRefused is how a caller logs the latter.
 */
#include "localisation/PackageText.h"

#include "environment/Alerts.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <pugixml.hpp>

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <optional>

namespace PackageText {

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool startsWithOtherBom(const QByteArray &bytes)
{
    // The four-byte mark is built with an explicit length because it begins with NUL bytes, where
    // a plain C string literal would end.
    return bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4));
}

bool isUtf8Name(const QByteArray &name)
{
    // Case is ignored, so "utf-8" and "Utf8" both count; no other spelling does.
    const QByteArray upper = name.toUpper();
    return upper == "UTF-8" || upper == "UTF8";
}

// The labels in use for the two Chinese code pages name their widest form,
// as the product's own code pages are (936 is GBK, 950 Microsoft's Big5).
QByteArray converterName(const QByteArray &declared)
{
    // Matching ignores case. A name in neither list goes to iconv exactly as declared, so
    // "Shift_JIS" stays "Shift_JIS".
    const QByteArray upper = declared.toUpper();
    for (const char *gb : {"GB2312", "GBK", "CP936", "X-GBK", "EUC-CN", "GB_2312-80", "CSGB2312"}) {
        if (upper == gb)
            return "GB18030";
    }
    for (const char *big5 : {"BIG5", "BIG-5", "CP950", "X-BIG5", "CSBIG5", "CN-BIG5"}) {
        if (upper == big5)
            return "CP950";
    }
    return declared;
}

// Names the system's converters can be asked for; nothing that reads as a
// path or a conversion option.
bool isPlainEncodingName(const QByteArray &name)
{
    // A letter followed by at most 39 letters, digits or "._:-". "ISO-8859-1" passes, while
    // "GBK//IGNORE" or "/tmp/x" fails on the slash.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9._:-]{0,39}$"));
    return plain.match(QString::fromLatin1(name)).hasMatch();
}

// The bytes in UTF-8, every sequence valid in `encoding`, or an error text.
std::optional<QByteArray> toUtf8(const QByteArray &bytes, const QByteArray &encoding, QString *error)
{
    // iconv_open returns iconv_t(-1) when it cannot convert from that encoding to UTF-8.
    iconv_t handle = iconv_open("UTF-8", encoding.constData());
    if (handle == iconv_t(-1)) {
        *error = QStringLiteral("the encoding \"%1\" is not known").arg(QString::fromLatin1(encoding));
        return std::nullopt;
    }
    // Closes the handle on every return below, including the failure returns.
    std::unique_ptr<void, int (*)(iconv_t)> closer(handle, iconv_close);
    // Leaves room for four output bytes per input byte, plus 16. The buffer is cut back to what
    // was actually written before it is returned.
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    // The second call has no input and flushes any pending shift state. On failure the reported
    // offset is the number of bytes consumed: with 10 input bytes and 3 left, it is byte 7.
    if (iconv(handle, &in, &inLeft, &outPtr, &outLeft) == size_t(-1)
        || iconv(handle, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1)) {
        *error = QStringLiteral("the text is not valid %1 at byte %2")
                         .arg(QString::fromLatin1(encoding))
                         .arg(bytes.size() - qsizetype(inLeft));
        return std::nullopt;
    }
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

bool validUtf8(const QByteArray &bytes)
{
    // The decoder is stateless and gets the whole text in one call, so hasError covers every
    // invalid sequence in it, including one cut off at the end.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

Result parse(pugi::xml_document &document, const QByteArray &utf8)
{
    // The encoding is forced to UTF-8, so a declaration in the converted text that still names the
    // original encoding is not acted on.
    const pugi::xml_parse_result parsed = document.load_buffer(utf8.constData(), size_t(utf8.size()),
                                                               pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return {Status::Malformed, QString::fromUtf8(parsed.description())};
    return {Status::Loaded, {}};
}

} // namespace

QByteArray DeclaredEncoding(const QByteArray &bytes)
{
    // Only the first 1024 bytes after any UTF-8 mark are examined. The declaration must start them
    // exactly, with no whitespace before it.
    const QByteArray start = bytes.startsWith(Utf8Bom) ? bytes.mid(3, 1024) : bytes.left(1024);
    if (!start.startsWith("<?xml"))
        return {};
    const qsizetype end = start.indexOf("?>");
    if (end < 0)
        return {};
    // The quote that opens the value must also close it: <?xml version="1.0" encoding='GBK'?>
    // yields GBK, and surrounding spaces are trimmed.
    static const QRegularExpression encoding(QStringLiteral("\\sencoding\\s*=\\s*(['\"])([^'\"]*)\\1"));
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(start.left(end)));
    return match.hasMatch() ? match.captured(2).trimmed().toLatin1() : QByteArray();
}

Result Load(pugi::xml_document &document, const QByteArray &bytes)
{
    // Cleared first, so a package that fails to load leaves an empty document rather than the one
    // loaded before it.
    document.reset();
    // Byte-order marks of UTF-16 and UTF-32 say it all; the parser reads those.
    if (startsWithOtherBom(bytes)) {
        const pugi::xml_parse_result parsed =
                document.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_auto);
        if (!parsed)
            return {Status::Malformed, QString::fromUtf8(parsed.description())};
        return {Status::Loaded, {}};
    }
    // The mark is stripped only from the body; DeclaredEncoding skips it on its own.
    const QByteArray body = bytes.startsWith(Utf8Bom) ? bytes.mid(3) : bytes;
    const QByteArray declared = DeclaredEncoding(bytes);
    // A UTF-8 mark takes precedence over the declaration: marked text is always checked as UTF-8,
    // even when it declares GBK.
    if (declared.isEmpty() || isUtf8Name(declared) || bytes.startsWith(Utf8Bom)) {
        if (!validUtf8(body))
            return {Status::Refused, QStringLiteral("the text is not valid UTF-8")};
        return parse(document, body);
    }
    // Checked before the name ever reaches iconv_open.
    if (!isPlainEncodingName(declared))
        return {Status::Refused, QStringLiteral("the encoding \"%1\" is not known").arg(QString::fromLatin1(declared))};
    QString error;
    const std::optional<QByteArray> utf8 = toUtf8(body, converterName(declared), &error);
    if (!utf8)
        return {Status::Refused, error};
    return parse(document, *utf8);
}

Result LoadFile(pugi::xml_document &document, const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened counts as Malformed, not Refused.
    if (!file.open(QIODevice::ReadOnly))
        return {Status::Malformed, QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString())};
    // The size is checked before anything is read.
    if (file.size() > MaxSize)
        return {Status::Refused, QStringLiteral("the package is larger than %1 bytes").arg(MaxSize)};
    return Load(document, file.readAll());
}

void ReportRefused(const QString &fileName, const QString &reason)
{
    WriteAlert(QStringLiteral("LanguagePackage"),
               QStringLiteral("%1 is not read: %2").arg(fileName, reason));
}

} // namespace PackageText
