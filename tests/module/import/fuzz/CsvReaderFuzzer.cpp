// libFuzzer target for the text file reader: any bytes, in every encoding
// and with the separator found or given, end in rows or a message.
#include "import/CsvReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const CndImport::Encoding encodings[] = { CndImport::Encoding::Auto, CndImport::Encoding::Utf8,
        CndImport::Encoding::Gb18030, CndImport::Encoding::Big5 };
    for (const CndImport::Encoding encoding : encodings) {
        CndImport::ReadOptions options;
        options.encoding = encoding;
        if (encoding == CndImport::Encoding::Utf8)
            options.separator = QLatin1Char(';');
        CndImport::CsvReader reader(bytes, options);
        CndImport::Row row;
        while (reader.next(row))
            (void)reader.progress();
        (void)reader.error();
    }
    return 0;
}
