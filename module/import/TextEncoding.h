#pragma once

#include "import/TableReader.h"

#include <QByteArray>

// Which encoding the bytes of a text file are in: a byte-order mark says
// UTF-8; bytes that are valid UTF-8 are UTF-8; otherwise GB18030 or Big5,
// whichever reads the bytes without error, Big5 when the second bytes of
// the double-byte pairs fall in the range only Big5 uses for common
// characters. Auto when none fits (binary data, another encoding).
namespace CndImport::TextEncoding {

Encoding detect(const QByteArray &sample, bool sampleIsWholeFile);
// Bytes of a UTF-8 byte-order mark at the start.
bool hasUtf8Bom(const QByteArray &bytes);
// Whether the bytes decode in `encoding` without error; an incomplete
// character at the very end counts as fine unless `complete`.
bool decodesCleanly(const QByteArray &bytes, Encoding encoding, bool complete);
// The converter's name for the encoding.
const char *converterName(Encoding encoding);

} // namespace CndImport::TextEncoding
