/*
 * Picks a table reader for a file by its first bytes, and names the text encodings.
 */
#include "import/TableReader.h"
#include "import/CsvReader.h"
#include "import/XlsxReader.h"

#include <QFile>

namespace CndImport {

TableReader::~TableReader() = default;

QString encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Gb18030:
        return QStringLiteral("GB18030");
    case Encoding::Big5:
        return QStringLiteral("Big5");
    case Encoding::Auto:
        break;
    }
    return QStringLiteral("auto");
}

std::unique_ptr<TableReader> openTable(const QString &path, const ReadOptions &options, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    // Eight bytes are enough to tell the kinds apart, so the file is closed again before the
    // chosen reader opens it itself.
    const QByteArray magic = file.read(8);
    file.close();
    // Password-protected workbooks and the old binary format are compound files.
    if (magic.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        error = QStringLiteral("%1 is a password-protected workbook or one in the old binary format; "
                               "save it as an unprotected .xlsx or as text first")
                    .arg(path);
        return nullptr;
    }
    std::unique_ptr<TableReader> reader;
    // The two zip signatures mark a workbook; everything else, an empty file included, goes to the
    // text reader.
    if (magic.startsWith("PK\x03\x04") || magic.startsWith("PK\x05\x06"))
        reader = std::make_unique<XlsxReader>(path, options);
    else
        reader = std::make_unique<CsvReader>(path, options);
    // A reader that fails while it is being built reports through error(); it is dropped here, so
    // callers get null together with the message.
    if (!reader->error().isEmpty()) {
        error = reader->error();
        return nullptr;
    }
    return reader;
}

} // namespace CndImport
