// libFuzzer target for grid view files: whatever a ".ugs" file holds is read
// into the datasets of a window, as loading grid views does.
#include "core/IniFile.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "settings/GridViews.h"

#include <cstddef>
#include <cstdint>

using tessaro::ClientDataSet;
using tessaro::FieldType;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tessaro::IniFile file;
    file.parse(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    ClientDataSet master;
    master.setObjectName(QStringLiteral("cdsMain"));
    for (const char *name : { "TA001", "TA002", "TA003" })
        master.addField(QLatin1String(name), FieldType::String, 10);
    master.addField(QStringLiteral("TA050"), FieldType::Float);
    master.addField(QStringLiteral("TA051"), FieldType::Integer);
    ClientDataSet body;
    body.setObjectName(QStringLiteral("cdsBody1"));
    body.addField(QStringLiteral("TH001"), FieldType::String, 10);
    body.addField(QStringLiteral("TH010"), FieldType::Currency);
    GridViews::Read(file, GridViews::SectionName(master.objectName()), master);
    GridViews::Read(file, GridViews::SectionName(body.objectName(), 1), body);
    tessaro::IniFile written;
    GridViews::Write(written, QStringLiteral("cdsMain"), master);
    return 0;
}
