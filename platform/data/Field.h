#pragma once

#include "core/Variant.h"
#include "data/FieldType.h"
#include "data_export.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace tessaro {

class ClientDataSet;

// One column of a client dataset. A field has no value of its own: it reads
// and writes the dataset's current row (or the row being edited). Fields
// belong to their dataset and live as long as it does; they keep their
// settings and handlers when the dataset is closed and opened again.
//
// Writing a value (setValue, setAs..., setText) needs the dataset in edit or
// insert state and a field that is not read-only. Text kinds are cut to the
// field size in bytes of the dataset's data code page, never splitting a
// double-byte character. The validate handler runs with the new value in
// place; if it raises (EAbort included) the previous value is restored and
// the exception passes on. The change handler runs after a write that
// passed validation.
class TESSARO_DATA_EXPORT Field
{
public:
    // Display text (displayText = true) or edit text (false) of a field.
    using GetTextHandler = std::function<void(Field &field, QString &text, bool displayText)>;
    // Stores a text the user typed.
    using SetTextHandler = std::function<void(Field &field, const QString &text)>;
    using FieldNotify = std::function<void(Field &field)>;

    Field(ClientDataSet &dataSet, const QString &name, FieldType type, int size = 0,
          FieldKind kind = FieldKind::Data);
    ~Field();
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

    ClientDataSet &dataSet() const { return m_dataSet; }
    const QString &fieldName() const { return m_name; }
    FieldType dataType() const { return m_type; }
    FieldKind fieldKind() const { return m_kind; }
    bool isCalculated() const { return m_kind != FieldKind::Data; }
    int size() const { return m_size; }
    void setSize(int bytes) { m_size = bytes; }

    // Position among the dataset's fields; setting it moves the field.
    int index() const;
    void setIndex(int index);

    QString displayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void setDisplayLabel(const QString &label) { m_label = label; }
    int displayWidth() const;
    void setDisplayWidth(int width) { m_displayWidth = width; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isRequired() const { return m_required; }
    void setRequired(bool required) { m_required = required; }
    bool isKey() const { return m_key; }
    void setKey(bool key) { m_key = key; }
    const QString &editMask() const { return m_editMask; }
    void setEditMask(const QString &mask) { m_editMask = mask; }
    // Number patterns such as "#,##0.00" (numeric fields only).
    const QString &displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &format) { m_displayFormat = format; }
    const QString &editFormat() const { return m_editFormat; }
    void setEditFormat(const QString &format) { m_editFormat = format; }

    const GetTextHandler &onGetText() const { return m_onGetText; }
    void setOnGetText(GetTextHandler handler) { m_onGetText = std::move(handler); }
    const SetTextHandler &onSetText() const { return m_onSetText; }
    void setOnSetText(SetTextHandler handler) { m_onSetText = std::move(handler); }
    const FieldNotify &onValidate() const { return m_onValidate; }
    void setOnValidate(FieldNotify handler) { m_onValidate = std::move(handler); }
    const FieldNotify &onChange() const { return m_onChange; }
    void setOnChange(FieldNotify handler) { m_onChange = std::move(handler); }

    // Values. Reading a null gives "", 0, false or an invalid date-time.
    Variant value() const;
    void setValue(const Variant &value);
    bool isNull() const { return value().isNull(); }
    void clear() { setValue(Variant::null()); }
    QString asString() const;
    void setAsString(const QString &text); // "" clears non-text fields; bad numbers raise
    qint64 asInteger() const;
    void setAsInteger(qint64 v) { setValue(Variant(qint64(v))); }
    double asFloat() const;
    void setAsFloat(double v) { setValue(Variant(v)); }
    bool asBoolean() const;
    void setAsBoolean(bool v) { setValue(Variant(v)); }
    QDateTime asDateTime() const;
    void setAsDateTime(const QDateTime &v) { setValue(Variant(v)); }
    // The value the current row had when it was fetched or last merged;
    // null for a new row.
    Variant oldValue() const;

    // Edit text and display text: through the get-text handler when there
    // is one, else the value formatted by the edit or display format.
    QString text() const;
    QString displayText() const;
    // Stores a typed text: through the set-text handler when there is one,
    // else as setAsString.
    void setText(const QString &text);

    // For a DataSet field: the detail dataset bound to it, if any.
    ClientDataSet *nestedDataSet() const { return m_nested; }

    // Where the value lives: a column of the row store, or of the cursor's
    // calculated values. Set by the dataset.
    int storageIndex() const { return m_storage; }

private:
    friend class ClientDataSet;
    QString formatted(bool display) const;
    Variant converted(const Variant &value) const;

    ClientDataSet &m_dataSet;
    QString m_name;
    FieldType m_type;
    int m_size;
    FieldKind m_kind;
    int m_storage = -1;
    QString m_label;
    int m_displayWidth = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_required = false;
    bool m_key = false;
    QString m_editMask;
    QString m_displayFormat;
    QString m_editFormat;
    GetTextHandler m_onGetText;
    SetTextHandler m_onSetText;
    FieldNotify m_onValidate;
    FieldNotify m_onChange;
    ClientDataSet *m_nested = nullptr;
};

} // namespace tessaro
