// TdmVoredir: code fast input, text conversion of string fields, and the
// reference and uniqueness checks that field validators call.
#include "datamodules/VoredirCD.h"

#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "datamodules/FieldWriter.h"
#include "localisation/CodeConverter.h"
#include "localisation/ScreenText.h"
#include "session/Brokers.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;
using tessaro::VariantList;

// Stored text is the screen text passed through the window's converter; with no converter set, the
// text comes back unchanged.
QString TdmVoredir::ToData(const QString &text) const
{
    return m_converter ? m_converter->ScreenToDataText(text) : text;
}

// Shown text comes from DataScreenText, which receives the converter pointer even when none is
// set.
QString TdmVoredir::ToScreen(const QString &text) const
{
    return DataScreenText(m_converter, text);
}

// ---- code fast input

void TdmVoredir::fastInput(Field &field, const QString &text, const QString &modeSetting, const QString &table,
    const QString &windowId, const Variant &keyValues)
{
    // An empty entry clears the field without asking the lookup.
    if (text.isEmpty()) {
        field.setAsString(QString());
        return;
    }
    // Without brokers the mode is empty, so the entry takes the lookup path below; with no brokers
    // that path finds nothing and stores the typed text.
    const QString mode = m_brokers ? m_brokers->GetSystemSetting(modeSetting).trimmed() : QString();
    const QString typed = ToData(text);
    // Mode "1" of the given setting stores the converted text as typed, with no lookup.
    if (mode == QLatin1String("1")) {
        field.setAsString(typed);
        return;
    }
    VariantList keys;
    // Key values become the lookup's keys, each converted to stored characters: an array gives one
    // key per element, and a single non-empty value gives one key.
    if (keyValues.isArray()) {
        for (const Variant &v : keyValues.toList())
            keys.append(Variant(ToData(v.toString())));
    } else if (!keyValues.isEmptyOrNull()) {
        keys.append(Variant(ToData(keyValues.toString())));
    }
    // With no key values, the typed text itself is the only key.
    if (keys.isEmpty())
        keys.append(Variant(typed));
    Variant rows;
    // The lookup may show a window of its own: the field's editor gets the focus back.
    const QPointer<QWidget> editor = QApplication::focusWidget();
    if (m_brokers) {
        // A lookup that throws counts as finding nothing, so the typed text is stored below.
        try {
            m_brokers->LookupData(table, windowId, rows, {}, {}, {}, 0, false, false, typed, Variant::fromList(keys));
        } catch (const std::exception &) {
            rows = Variant();
        }
    }
    if (editor && QApplication::focusWidget() != editor)
        editor->setFocus();
    // The code is the first column of the first row. For example, rows [["A001","Name"]] store
    // "A001", while an empty or malformed answer stores the typed text.
    if (rows.isArray() && rows.length() > 0 && rows.at(0).isArray() && rows.at(0).length() > 0)
        field.setAsString(rows.at(0).at(0).toString());
    else
        field.setAsString(typed);
}

namespace {

// Gives the following window id: "66" becomes "67". An id that is not a number, such as "6A", is
// returned unchanged.
QString nextWindow(const QString &windowId)
{
    bool ok = false;
    const int n = windowId.trimmed().toInt(&ok);
    return ok ? QString::number(n + 1) : windowId;
}

} // namespace

// With SYS056 set to "2" the lookup uses the next window, so the default "66" becomes "67"; any
// other value keeps the given id.
void TdmVoredir::CostFieldSetText(
    Field &field, const QString &text, const QString &table, const QString &windowId, const Variant &keyValues)
{
    const bool second
        = m_brokers && m_brokers->GetSystemSetting(QStringLiteral("SYS056")).trimmed() == QLatin1String("2");
    fastInput(field, text, QStringLiteral("SYS056"), table, second ? nextWindow(windowId) : windowId, keyValues);
}

// Customers are looked up in COPMA, in window "62" when SYS054 is "2" and in "61" otherwise.
void TdmVoredir::CustomerFieldSetText(Field &field, const QString &text)
{
    const bool second
        = m_brokers && m_brokers->GetSystemSetting(QStringLiteral("SYS054")).trimmed() == QLatin1String("2");
    fastInput(field, text, QStringLiteral("SYS054"), QStringLiteral("COPMA"),
        second ? QStringLiteral("62") : QStringLiteral("61"), {});
}

void TdmVoredir::ProviderFieldSetText(Field &field, const QString &text, const QString &windowId)
{
    const bool second
        = m_brokers && m_brokers->GetSystemSetting(QStringLiteral("SYS055")).trimmed() == QLatin1String("2");
    fastInput(
        field, text, QStringLiteral("SYS055"), QStringLiteral("PURMA"), second ? nextWindow(windowId) : windowId, {});
}

// An empty text still reaches fastInput, which clears the field whatever the mode. Mode "2" moves
// to the next window, for example "63" to "64".
void TdmVoredir::BarCodeFieldSetText(
    Field &field, const QString &text, const QString &table, const QString &windowId, const Variant &keyValues)
{
    const QString mode = m_brokers ? m_brokers->GetSystemSetting(QStringLiteral("SYS053")).trimmed() : QString();
    // Bar codes are read only in the three known modes; any other keeps the field.
    if (!text.isEmpty() && mode != QLatin1String("1") && mode != QLatin1String("2") && mode != QLatin1String("3"))
        return;
    fastInput(field, text, QStringLiteral("SYS053"), table,
        mode == QLatin1String("2") ? nextWindow(windowId) : windowId, keyValues);
}

// ---- text conversion

void TdmVoredir::DOGetText(Field &field, QString &text, bool)
{
    text = ToScreen(field.asString());
}

void TdmVoredir::DOSetText(Field &field, const QString &text)
{
    field.setAsString(ToData(text));
}

// Every field's display label is converted, but only text fields that have no display handler yet
// get the conversion handlers. So a field bound with BindFieldKind beforehand keeps its kind's
// handlers, and a later BindFieldKind replaces these. A second call converts each label again.
void TdmVoredir::InstallTextConversion()
{
    for (ClientDataSet *dataSet : DataSets()) {
        ControlsHeldBack held(*dataSet);
        for (Field *field : dataSet->fields()) {
            field->setDisplayLabel(ScreenText(m_converter, field->displayLabel()));
            const FieldType type = field->dataType();
            const bool text = type == FieldType::String || type == FieldType::FixedChar || type == FieldType::WideString
                || type == FieldType::Memo;
            if (!text || field->onGetText())
                continue;
            field->setOnGetText([this](Field &f, QString &t, bool d) { DOGetText(f, t, d); });
            // An existing entry handler is kept even when the display handler is installed.
            if (!field->onSetText())
                field->setOnSetText([this](Field &f, const QString &t) { DOSetText(f, t); });
        }
    }
}

// ---- reference checks

bool TdmVoredir::CheckReference(Field *field, const QString &table, const QString &checkId, const Variant &values,
    Variant &row, const QString &checkType)
{
    // A missing, null or empty field passes without a server call.
    if (!field || field->isNull() || field->asString().isEmpty())
        return true;
    // Blank values fall back to the field's own text, and a single value is wrapped into a
    // one-element array, so CheckValue always gets a list.
    Variant keys = values;
    if (keys.isEmptyOrNull() || (keys.isText() && keys.toString().trimmed().isEmpty()))
        keys = Variant(field->asString());
    if (!keys.isArray())
        keys = Variant::fromList({ keys });
    // A found row returns true, with row filled by CheckValue; without brokers nothing is found.
    if (m_brokers && m_brokers->CheckValue(table, checkId, keys, row))
        return true;
    const QString type = checkType.trimmed().toUpper();
    // Type "E" shows the error with the field's label and aborts, so it never returns false. "W"
    // warns and returns false, and any other type returns false silently.
    if (type == QLatin1String("E")) {
        if (m_brokers)
            m_brokers->ShowMessageId(QStringLiteral("E"), QStringLiteral("000001"), { field->displayLabel() });
        tessaro::Abort();
    }
    if (type == QLatin1String("W") && m_brokers)
        m_brokers->ShowMessageId(QStringLiteral("W"), QStringLiteral("000004"), { field->displayLabel() }, true);
    return false;
}

bool TdmVoredir::FetchReference(
    Field *field, const QString &table, const QString &checkId, const Variant &values, Variant &result)
{
    Variant row;
    // "N" is neither "E" nor "W", so a missing reference never shows a message or aborts here.
    const bool found = CheckReference(field, table, checkId, values, row, QStringLiteral("N"));
    // The result always starts with a count. Not found gives [0], and a plain row ["A","B"]
    // becomes [2,"A","B"].
    VariantList items { Variant(qint64(0)) };
    if (found && row.isArray()) {
        const VariantList columns = row.toList();
        // A counted answer ([n, column, ...]) already has the shape.
        const bool counted
            = !columns.isEmpty() && columns.first().isNumeric() && columns.first().toInt64() == columns.size() - 1;
        if (counted) {
            items = columns;
        } else {
            items[0] = Variant(qint64(columns.size()));
            items.append(columns);
        }
    }
    result = Variant::fromList(items);
    return found;
}

bool TdmVoredir::CheckKeyUnique(
    Field *field, const QString &table, const QString &checkId, const QString &keyFields, const QString &checkType)
{
    // Only records being edited or inserted are checked, and an empty field passes.
    if (!field || !IsEditing(*field) || field->asString().isEmpty())
        return true;
    VariantList values;
    // Key fields are a comma list such as "COMP, CODE", with each name trimmed; with none given,
    // the field itself is the key. A name the dataset lacks contributes an empty string.
    const QStringList names = keyFields.trimmed().isEmpty() ? QStringList { field->fieldName() }
                                                            : keyFields.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        const Field *key = field->dataSet().findField(name.trimmed());
        values.append(key ? Variant(key->asString()) : Variant(QString()));
    }
    Variant row;
    // Here a found row means the key already exists. No brokers, or no row found, means the key is
    // unique, and the method returns true.
    if (!m_brokers || !m_brokers->CheckValue(table, checkId, Variant::fromList(values), row))
        return true;
    const QString type = checkType.trimmed().toUpper();
    // As in CheckReference, "E" shows its message and aborts, "W" warns and returns false, and
    // other types return false silently.
    if (type == QLatin1String("E")) {
        m_brokers->ShowMessageId(QStringLiteral("E"), QStringLiteral("000002"), { field->displayLabel() });
        tessaro::Abort();
    }
    if (type == QLatin1String("W"))
        m_brokers->ShowMessageId(QStringLiteral("W"), QStringLiteral("000005"), { field->displayLabel() }, true);
    return false;
}
