#pragma once

#include <QByteArray>
#include <QString>

namespace pugi {
class xml_document;
}

// Reading a language package: the text is decoded by the encoding its XML
// declaration names (GB2312, GBK, Big5, ... through the system's converters),
// UTF-8 when it names none. A package whose encoding is unknown, or whose
// bytes are not text of its encoding, is refused rather than read as
// something else.
namespace PackageText {

enum class Status { Loaded, Malformed, Refused };

struct Result {
    Status status = Status::Refused;
    QString reason; // the parser's or the decoder's, when not loaded
    explicit operator bool() const { return status == Status::Loaded; }
};

// Packages are small; anything larger is refused unread.
constexpr qint64 MaxSize = 16 * 1024 * 1024;

Result Load(pugi::xml_document &document, const QByteArray &bytes);
Result LoadFile(pugi::xml_document &document, const QString &fileName);

// The encoding named by the declaration at the start of the bytes; empty when
// there is none.
QByteArray DeclaredEncoding(const QByteArray &bytes);

// Writes a refused package to the alert log.
void ReportRefused(const QString &fileName, const QString &reason);

} // namespace PackageText
