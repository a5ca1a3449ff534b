/*
 * Provides the text helpers that layout application shares: case-insensitive name matching,
 * integer parsing and flag parsing. It also applies layout settings to dataset fields.
 * SetFieldProperty validates and writes one field property. ApplyGridFields applies a grid's
 * settings but holds back the "Index" settings, so the column order is set last, after all other
 * properties. ApplyBodyDefaults writes default texts into user-defined combo fields of a body
 * dataset.
 */
#include "settings/LayoutFields.h"

#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/FieldWriter.h"
#include "settings/LayoutDoc.h"

#include <algorithm>
#include <optional>

using tessaro::ClientDataSet;
using tessaro::Field;

namespace Layout {

namespace {

// Display widths of fields, in characters.
constexpr int MaxDisplayWidth = 1000;

} // namespace

bool NameIs(const QString &name, const char *candidate)
{
    return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
}

std::optional<int> NumberOf(const QString &text)
{
    bool ok = false;
    // Surrounding spaces are ignored, so " 12 " gives 12. Non-integers and values outside the int
    // range give nullopt.
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

bool FlagOf(const QString &value)
{
    // An empty value counts as true. "N", "false" or "0" in any case give false, and "Y", "1" or
    // "True" give true.
    if (value.isEmpty())
        return true;
    return !QStringLiteral("N||FALSE||0").contains(value.toUpper());
}

bool SetFieldProperty(Field &field, const QString &name, const QString &value)
{
    const QString n = name.trimmed();
    if (NameIs(n, "DisplayLabel")) {
        field.setDisplayLabel(value);
        return true;
    }
    if (NameIs(n, "DisplayWidth")) {
        const auto width = NumberOf(value);
        // Widths must be 1..1000 characters.
        if (!width || *width <= 0 || *width > MaxDisplayWidth)
            return false;
        field.setDisplayWidth(*width);
        return true;
    }
    if (NameIs(n, "Index")) {
        const auto index = NumberOf(value);
        if (!index || *index < 0)
            return false;
        field.setIndex(*index);
        return true;
    }
    if (NameIs(n, "Visible")) {
        field.setVisible(FlagOf(value));
        return true;
    }
    if (NameIs(n, "ReadOnly")) {
        field.setReadOnly(FlagOf(value));
        return true;
    }
    if (NameIs(n, "DisplayFormat") || NameIs(n, "EditFormat")) {
        // Display and edit formats are refused for non-numeric fields.
        if (!tessaro::FieldTypes::isNumeric(field.dataType()))
            return false;
        NameIs(n, "DisplayFormat") ? field.setDisplayFormat(value) : field.setEditFormat(value);
        return true;
    }
    if (NameIs(n, "EditMask")) {
        field.setEditMask(value);
        return true;
    }
    return false;
}

void ApplyBodyDefaults(ClientDataSet &body, const QString &gridName, const TMT_Doc &doc)
{
    const QList<TMT_Doc::Entry> entries = doc.GridFields(gridName);
    for (const TMT_Doc::Entry &entry : entries) {
        // Only fields whose ID contains "UDF" get defaults from the document.
        if (!entry.id.contains(QLatin1String("UDF")))
            continue;
        QString controlType, defaultText;
        for (const TMT_Doc::Setting &setting : entry.settings) {
            // These names compare with case, unlike NameIs. A repeated setting overwrites an
            // earlier one.
            if (setting.name == QLatin1String("ControlType"))
                controlType = setting.value;
            else if (setting.name == QLatin1String("DefaultText"))
                defaultText = setting.value;
        }
        Field *field = body.findField(entry.id);
        // The default applies only when the control type is "Combo", the text is not blank, and
        // the field exists and is visible.
        if (controlType != QLatin1String("Combo") || defaultText.trimmed().isEmpty() || !field || !field->isVisible())
            continue;
        try {
            SetFieldText(field, defaultText, true);
        } catch (const std::exception &) {
            // A default the field refuses is left out.
        }
    }
}

void ApplyGridFields(ClientDataSet &dataSet, const QString &gridName, const TMT_Doc &doc)
{
    const QList<TMT_Doc::Entry> entries = doc.GridFields(gridName);
    if (entries.isEmpty())
        return;
    auto entryOf = [&entries](const Field *field) -> const TMT_Doc::Entry * {
        for (const TMT_Doc::Entry &entry : entries) {
            // IDs match field names in any case. When IDs repeat, the first entry wins.
            if (entry.id.compare(field->fieldName(), Qt::CaseInsensitive) == 0)
                return &entry;
        }
        return nullptr;
    };
    QList<QPair<Field *, QString>> ordered;
    const QList<Field *> fields = dataSet.fields();
    for (Field *field : fields) {
        const TMT_Doc::Entry *entry = entryOf(field);
        // Memo fields take no settings at all.
        if (!entry || field->dataType() == tessaro::FieldType::Memo)
            continue;
        for (const TMT_Doc::Setting &setting : entry->settings) {
            if (NameIs(setting.name, "Index"))
                ordered.append({ field, setting.value });
            else
                SetFieldProperty(*field, setting.name, setting.value);
        }
    }
    // The order texts compare as texts: "10" comes before "2".
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    // Indexes are applied in ascending text order. For example, A with "2" and B with "10" sort as
    // B then A, so B is set to 10 first and A to 2 after.
    for (const auto &[field, index] : std::as_const(ordered))
        SetFieldProperty(*field, QStringLiteral("Index"), index);
}

} // namespace Layout
