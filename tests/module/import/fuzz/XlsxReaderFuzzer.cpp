// libFuzzer target for the workbook reader: whatever an archive holds is
// read to its last row or to a message, never a crash or a hang.
#include "import/XlsxReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QString path = dir.filePath(QStringLiteral("input.xlsx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    CndImport::XlsxReader reader(path, CndImport::ReadOptions {});
    CndImport::Row row;
    while (reader.next(row))
        (void)reader.progress();
    (void)reader.error();
    (void)reader.sheets();
    return 0;
}
