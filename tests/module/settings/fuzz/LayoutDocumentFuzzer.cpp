// libFuzzer target for layout documents: whatever the server answers is read
// as a layout document, queried as the window and its user-defined fields
// query it, and its grid settings and body defaults are applied to datasets.
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "settings/LayoutDoc.h"
#include "settings/LayoutFields.h"

#include <cstddef>
#include <cstdint>

using tessaro::ClientDataSet;
using tessaro::FieldType;

namespace {

// Gives each dataset the same fields: eight 10-character strings, one float and one memo, so the
// layout's grid settings have named columns of each kind to act on.
void addFields(ClientDataSet &dataSet)
{
    for (const char *name : { "TA001", "TA002", "TA003", "TA004", "TA005", "UDF01", "UDF02", "TH004" })
        dataSet.addField(QLatin1String(name), FieldType::String, 10);
    dataSet.addField(QStringLiteral("UDF51"), FieldType::Float);
    dataSet.addField(QStringLiteral("TA031"), FieldType::Memo);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Invalid UTF-8 is converted with replacement characters instead of being rejected, so every
    // input reaches Load.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TMT_Doc doc;
    doc.Load(text);
    // The result is discarded; the call only runs the document's text output over whatever Load
    // kept.
    doc.Text();
    for (const char *grid : { "gdHead", "gdBody1" }) {
        const QList<TMT_Doc::Entry> fields = doc.GridFields(QLatin1String(grid));
        for (const TMT_Doc::Entry &entry : fields)
            doc.GridFieldSetting(QLatin1String(grid), entry.id, QStringLiteral("F2Field"));
    }
    const QList<TMT_Doc::Entry> components = doc.Components();
    for (const TMT_Doc::Entry &entry : components) {
        doc.ComponentSetting(entry.id, QStringLiteral("DataSource"));
        for (const TMT_Doc::Setting &setting : entry.settings)
            Layout::FlagOf(setting.value);
    }
    doc.RequiredList(QStringLiteral("Components/*[Required='-1']"));
    doc.RequiredList(QStringLiteral("gdBody1/*[Required='-1']"));

    ClientDataSet master;
    addFields(master);
    Layout::ApplyGridFields(master, QStringLiteral("gdHead"), doc);
    ClientDataSet body;
    addFields(body);
    // Unlike master, body is created and given one appended record before the layout functions run
    // on it.
    body.createDataSet();
    body.append();
    Layout::ApplyGridFields(body, QStringLiteral("gdBody1"), doc);
    Layout::ApplyBodyDefaults(body, QStringLiteral("gdBody1"), doc);
    return 0;
}
