/*
 * Lets one column read and write the dataset's current row by passing its value calls to the
 * dataset, and turns values into text and back. converted coerces a value to the field's type: it
 * cuts text to the field size and parses text with helpers that throw an Exception naming the bad
 * input. formatted builds edit or display text from the number patterns and fixed date patterns,
 * unless a get-text or set-text handler takes over that path.
 */
#include "data/Field.h"

#include "data/ClientDataSetPrivate.h"
#include "data/NumberFormat.h"

#include "core/CodePage.h"
#include "core/Exception.h"

#include <QLocale>
#include <cmath>

namespace tessaro {

namespace {

[[noreturn]] void invalid(const QString &text, const char *kind)
{
    throw Exception(QStringLiteral("'%1' is not a valid %2 value").arg(text, QLatin1String(kind)));
}

Variant parseInteger(const QString &raw)
{
    bool ok = false;
    const qint64 v = raw.trimmed().toLongLong(&ok);
    if (!ok)
        invalid(raw, "integer");
    return Variant(v);
}

Variant parseFloat(const QString &raw)
{
    QString t = raw.trimmed();
    // Commas are dropped as thousands separators before parsing, so "1,234.5" reads as 1234.5;
    // infinities and NaN are refused.
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        invalid(raw, "floating point");
    return Variant(v);
}

Variant parseBoolean(const QString &raw)
{
    const QString t = raw.trimmed().toLower();
    // Matching is on trimmed, lower-cased text, so " Yes " is true and "N" is false; anything else
    // raises.
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("t"), QStringLiteral("yes"),
                                    QStringLiteral("y"), QStringLiteral("1")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("f"), QStringLiteral("no"),
                                   QStringLiteral("n"), QStringLiteral("0")};
    if (yes.contains(t))
        return Variant(true);
    if (no.contains(t))
        return Variant(false);
    invalid(raw, "boolean");
}

Variant parseDateTime(const QString &raw, FieldType type)
{
    const QString t = raw.trimmed();
    static const char *formats[] = {"yyyy/MM/dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss", "yyyy/MM/dd hh:mm",
                                    "yyyy-MM-ddThh:mm:ss", "yyyy/MM/dd", "yyyy-MM-dd", "yyyyMMdd",
                                    "hh:mm:ss", "hh:mm"};
    // Formats are tried in order and the first valid parse wins. For a format without a year, a
    // failed date-time parse is retried as a bare time placed on a fixed date.
    for (const char *f : formats) {
        const QString format = QLatin1String(f);
        QDateTime dt = QDateTime::fromString(t, format);
        if (!dt.isValid() && !format.contains(QLatin1Char('y'))) {
            const QTime time = QTime::fromString(t, format);
            if (time.isValid())
                dt = QDateTime(QDate(1899, 12, 30), time);
        }
        if (dt.isValid()) {
            // A Date field keeps only the day, so its time is reset to midnight.
            if (type == FieldType::Date)
                dt.setTime(QTime(0, 0));
            return Variant(dt);
        }
    }
    invalid(raw, "date and time");
}

} // namespace

Field::Field(ClientDataSet &dataSet, const QString &name, FieldType type, int size, FieldKind kind)
    : m_dataSet(dataSet), m_name(name), m_type(type), m_size(size), m_kind(kind)
{
}

Field::~Field() = default;

int Field::index() const
{
    const auto &fields = m_dataSet.d->fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].get() == this)
            return int(i);
    }
    return -1;
}

void Field::setIndex(int index)
{
    auto &fields = m_dataSet.d->fields;
    const int from = this->index();
    // The target is clamped to the field range: with five fields, setIndex(9) moves the field to
    // position 4 and setIndex(-1) to position 0.
    const int to = qBound(0, index, int(fields.size()) - 1);
    if (from < 0 || from == to)
        return;
    // The owning pointer is moved out and back in, so the Field object itself keeps its address.
    auto self = std::move(fields[size_t(from)]);
    fields.erase(fields.begin() + from);
    fields.insert(fields.begin() + to, std::move(self));
    m_dataSet.d->notifyChanged();
}

int Field::displayWidth() const
{
    if (m_displayWidth > 0)
        return m_displayWidth;
    if (FieldTypes::isText(m_type))
        return m_size > 0 ? m_size : 10;
    switch (m_type) {
    case FieldType::Boolean:
        return 5;
    case FieldType::DateTime:
        return 19;
    default:
        return 10;
    }
}

void Field::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    m_dataSet.d->notifyChanged();
}

Variant Field::value() const
{
    return m_dataSet.fieldValue(*this);
}

void Field::setValue(const Variant &value)
{
    m_dataSet.setFieldValue(*this, value);
}

Variant Field::oldValue() const
{
    return m_dataSet.fieldOldValue(*this);
}

QString Field::asString() const
{
    const Variant v = value();
    if (v.isNull())
        return {};
    // Floating kinds bypass the number patterns here, and temporal kinds get the fixed patterns of
    // formatted(false).
    if (m_type == FieldType::Float || m_type == FieldType::Currency || m_type == FieldType::BCD)
        return Variant::floatToText(v.toDouble());
    if (FieldTypes::isTemporal(m_type))
        return formatted(false);
    if (m_type == FieldType::Boolean)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

void Field::setAsString(const QString &text)
{
    setValue(Variant(text));
}

qint64 Field::asInteger() const
{
    const Variant v = value();
    return v.isNull() ? 0 : v.toInt64();
}

double Field::asFloat() const
{
    const Variant v = value();
    return v.isNull() ? 0.0 : v.toDouble();
}

bool Field::asBoolean() const
{
    const Variant v = value();
    return !v.isNull() && v.toBool();
}

QDateTime Field::asDateTime() const
{
    const Variant v = value();
    return v.isNull() ? QDateTime() : v.toDateTime();
}

Variant Field::converted(const Variant &v) const
{
    // A null or empty value becomes null for every type, text included.
    if (v.isEmptyOrNull())
        return Variant::null();
    const bool text = v.isText();
    if (FieldTypes::isText(m_type) || FieldTypes::isBinary(m_type)) {
        QString s = v.toString();
        // Sized text is cut by bytes of the dataset's data code page. Binary kinds hold one
        // character per byte, so they are cut by characters. Memo keeps its whole text.
        if (FieldTypes::isSized(m_type) && m_size > 0)
            s = CodePage::truncateToBytes(s, m_size, m_dataSet.dataCodePage());
        else if (FieldTypes::isBinary(m_type) && m_size > 0)
            s.truncate(m_size);
        return Variant(s);
    }
    // Blank text in a non-text field clears it instead of failing to parse.
    if (text && v.toString().trimmed().isEmpty())
        return Variant::null();
    if (FieldTypes::isInteger(m_type)) {
        if (text)
            return parseInteger(v.toString());
        // Floats round to the nearest integer, halves away from zero: 2.5 becomes 3 and -2.5
        // becomes -3.
        if (v.kind() == Variant::Kind::Float)
            return Variant(qint64(std::llround(v.toDouble())));
        return Variant(v.toInt64());
    }
    if (FieldTypes::isNumeric(m_type))
        return text ? parseFloat(v.toString()) : Variant(v.toDouble());
    if (m_type == FieldType::Boolean)
        return text ? parseBoolean(v.toString()) : Variant(v.toBool());
    if (FieldTypes::isTemporal(m_type)) {
        if (text)
            return parseDateTime(v.toString(), m_type);
        return Variant(v.toDateTime());
    }
    // DataSet and Unknown fields take the value unchanged.
    return v;
}

QString Field::formatted(bool display) const
{
    const Variant v = value();
    if (v.isNull())
        return {};
    if (FieldTypes::isNumeric(m_type)) {
        // The edit format is used only for edit text and only when set. Otherwise the display
        // format serves both, so "#,##0.00" with no edit format also shapes edit text.
        const QString &pattern = display || m_editFormat.isEmpty() ? m_displayFormat : m_editFormat;
        if (!pattern.isEmpty())
            return formatNumber(v.toDouble(), pattern);
        return FieldTypes::isInteger(m_type) ? QString::number(v.toInt64()) : Variant::floatToText(v.toDouble());
    }
    switch (m_type) {
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date:
        return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd"));
    case FieldType::Time:
        return v.toDateTime().toString(QStringLiteral("hh:mm:ss"));
    case FieldType::DateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    case FieldType::DataSet:
        return QStringLiteral("(DATASET)");
    default:
        return v.toString();
    }
}

QString Field::text() const
{
    if (m_onGetText) {
        QString t;
        // The handler starts from an empty string and writes the text into it; it takes a
        // non-const field, hence the cast.
        m_onGetText(const_cast<Field &>(*this), t, false);
        return t;
    }
    return formatted(false);
}

QString Field::displayText() const
{
    if (m_onGetText) {
        QString t;
        m_onGetText(const_cast<Field &>(*this), t, true);
        return t;
    }
    return formatted(true);
}

void Field::setText(const QString &text)
{
    if (m_onSetText)
        m_onSetText(*this, text);
    else
        setAsString(text);
}

} // namespace tessaro
