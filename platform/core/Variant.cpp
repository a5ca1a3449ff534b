/*
 * Implements the automation variant as a std::variant holding empty, null, integer, float,
 * boolean, text, date, object or array. kind() is the alternative's index, so the Kind enum order
 * must match the std::variant order. Each conversion switches on kind and raises EVariantError
 * through conversionError when a kind cannot convert; the Or variants catch that error and return
 * a fallback. Arrays live in a shared ArrayData reached through arrayData(), whose non-const
 * overload copies shared data first, so copies stay independent. Dates map to day numbers counted
 * from 1899-12-30, and objects and arrays cross to QVariant wrapped as the Variant metatype.
 */
#include "core/Variant.h"

#include "core/Automation.h"
#include "core/Exception.h"

#include <QTimeZone>

#include <cmath>
#include <ostream>

namespace tessaro {

// Elements are stored flat: a 1-D array holds rows elements, and a 2-D array holds rows*columns
// elements in row-major order, so element (i, j) sits at i*columns + j.
struct Variant::ArrayData {
    int rows = 0;    // length of dimension 1
    int columns = 0; // length of dimension 2
    // Either 1 or 2; array() and fromList() keep the default 1, and only array2() sets 2.
    int dims = 1;
    VariantList items;
};

// Compares contents, not pointers, so two separately built arrays with equal shape and equal
// elements are equal; the elements compare through Variant::operator==.
bool Variant::ArrayRef::operator==(const ArrayRef &other) const
{
    return d->dims == other.d->dims && d->rows == other.d->rows && d->columns == other.d->columns
            && d->items == other.d->items;
}

Variant::Variant(AutomationRef v)
{
    // A null pointer becomes Empty rather than an Object holding nullptr, so an Object variant
    // always holds a non-null reference.
    if (v)
        m_value = std::move(v);
    else
        m_value = std::monostate{};
}

Variant Variant::null()
{
    Variant v;
    v.m_value = NullTag{};
    return v;
}

Variant Variant::array(int count)
{
    Variant v;
    ArrayRef ref{std::make_shared<ArrayData>()};
    // A negative count is clamped to 0, giving an empty array whose highBound() is -1.
    ref.d->rows = qMax(0, count);
    ref.d->items.resize(ref.d->rows);
    v.m_value = std::move(ref);
    return v;
}

Variant Variant::array2(int rows, int columns)
{
    Variant v;
    ArrayRef ref{std::make_shared<ArrayData>()};
    ref.d->rows = qMax(0, rows);
    ref.d->columns = qMax(0, columns);
    ref.d->dims = 2;
    // The product is taken in qsizetype so rows*columns is not limited to int range; array2(3, 4)
    // holds 12 empty elements.
    ref.d->items.resize(qsizetype(ref.d->rows) * ref.d->columns);
    v.m_value = std::move(ref);
    return v;
}

Variant Variant::fromList(const VariantList &items)
{
    Variant v;
    ArrayRef ref{std::make_shared<ArrayData>()};
    // The list becomes a 1-D array with bounds 0..size-1, and its elements are kept as they are,
    // so nested arrays stay nested.
    ref.d->rows = int(items.size());
    ref.d->items = items;
    v.m_value = std::move(ref);
    return v;
}

QString Variant::kindName() const
{
    // Type names for error messages: Float reports as Double and Object as Dispatch.
    switch (kind()) {
    case Kind::Empty: return QStringLiteral("Empty");
    case Kind::Null: return QStringLiteral("Null");
    case Kind::Integer: return QStringLiteral("Integer");
    case Kind::Float: return QStringLiteral("Double");
    case Kind::Boolean: return QStringLiteral("Boolean");
    case Kind::Text: return QStringLiteral("String");
    case Kind::Date: return QStringLiteral("Date");
    case Kind::Object: return QStringLiteral("Dispatch");
    case Kind::Array: return QStringLiteral("Array");
    }
    return {};
}

void Variant::conversionError(const char *target) const
{
    // Null gets a generic message. Any other kind names its own type and the target, so Text to
    // Int64 reads "Could not convert variant of type (String) into type (Int64)".
    if (isNull())
        throw EVariantError(QStringLiteral("Invalid variant type conversion"));
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                .arg(kindName(), QLatin1String(target)));
}

static bool parseNumber(const QString &text, double *out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok)
        *out = d;
    return ok;
}

double Variant::dateToNumber(const QDateTime &dt)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime local = dt.toLocalTime();
    const qint64 days = epoch.date().daysTo(local.date());
    const double fraction = local.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the time of day is subtracted, so the fraction stays the distance into the
    // day: 1899-12-29 06:00 gives days -1 and fraction 0.25, hence -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime Variant::numberToDate(double days)
{
    // trunc rather than floor mirrors dateToNumber: -1.25 splits into whole -1 and fraction 0.25,
    // giving 1899-12-29 06:00 again.
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    const int msecs = int(std::llround(fraction * 86400000.0));
    // A fraction just below 1 can round to 86400000 ms, which is not a valid time of day, so the
    // value is clamped to the day's last millisecond.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(qMin(msecs, 86399999)));
}

QString Variant::floatToText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The 'g' format switches to exponent form for very large or very small magnitudes, and the
    // steps below rewrite that exponent.
    QString s = QString::number(v, 'g', 15);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e < 0)
        return s;
    // 1e+20 -> 1E20, 1.5e-07 -> 1.5E-7
    QString mantissa = s.left(e);
    QString exponent = s.mid(e + 1);
    const bool negative = exponent.startsWith(QLatin1Char('-'));
    if (exponent.startsWith(QLatin1Char('+')) || negative)
        exponent.remove(0, 1);
    // Leading zeros of the exponent are dropped, but at least one digit is kept, so "07" becomes
    // "7" and "0" stays "0".
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
}

qint64 Variant::toInt64() const
{
    switch (kind()) {
    case Kind::Empty: return 0;
    case Kind::Integer: return std::get<qint64>(m_value);
    case Kind::Float: {
        const double d = std::get<double>(m_value);
        // 9.2e18 stays below the qint64 maximum of about 9.22e18, so the cast after rounding
        // cannot overflow; NaN and infinities are rejected outright.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            conversionError("Int64");
        return qint64(std::nearbyint(d)); // round half to even, as the platform does
    }
    case Kind::Boolean: return std::get<bool>(m_value) ? -1 : 0;
    case Kind::Text: {
        const QString t = std::get<QString>(m_value).trimmed();
        bool ok = false;
        // The integer parse comes first so texts beyond 2^53 keep full precision. Only when it
        // fails is the text read as a double, so "2.5" gives 2 and "1e3" gives 1000.
        const qint64 i = t.toLongLong(&ok);
        if (ok)
            return i;
        double d = 0;
        if (parseNumber(t, &d) && std::isfinite(d) && std::fabs(d) < 9.2e18)
            return qint64(std::nearbyint(d));
        conversionError("Int64");
    }
    // A date converts to its rounded day number: 1900-01-01 12:00 is 2.5 days and rounds to 2.
    case Kind::Date: return qint64(std::nearbyint(dateToNumber(std::get<QDateTime>(m_value))));
    default: conversionError("Int64");
    }
}

int Variant::toInt() const
{
    // Going through the 64-bit path applies the same rounding and errors. The range check then
    // makes an Integer of 3000000000 raise an overflow error instead of wrapping.
    const qint64 v = toInt64();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EVariantError(QStringLiteral("Overflow while converting variant of type (%1) into type (Integer)")
                                    .arg(kindName()));
    return int(v);
}

double Variant::toDouble() const
{
    switch (kind()) {
    case Kind::Empty: return 0;
    case Kind::Integer: return double(std::get<qint64>(m_value));
    case Kind::Float: return std::get<double>(m_value);
    case Kind::Boolean: return std::get<bool>(m_value) ? -1 : 0;
    case Kind::Text: {
        double d = 0;
        if (parseNumber(std::get<QString>(m_value), &d))
            return d;
        conversionError("Double");
    }
    case Kind::Date: return dateToNumber(std::get<QDateTime>(m_value));
    default: conversionError("Double");
    }
}

bool Variant::toBool() const
{
    switch (kind()) {
    case Kind::Empty: return false;
    case Kind::Integer: return std::get<qint64>(m_value) != 0;
    case Kind::Float: return std::get<double>(m_value) != 0;
    case Kind::Boolean: return std::get<bool>(m_value);
    case Kind::Text: {
        const QString t = std::get<QString>(m_value).trimmed();
        // Text "true" and "false" in any case are matched first. Any other text must be a number,
        // so " 0 " is false and "yes" raises.
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (parseNumber(t, &d))
            return d != 0;
        conversionError("Boolean");
    }
    // Only the epoch itself, 1899-12-30 midnight, converts to false.
    case Kind::Date: return dateToNumber(std::get<QDateTime>(m_value)) != 0;
    default: conversionError("Boolean");
    }
}

QString Variant::toString() const
{
    switch (kind()) {
    case Kind::Empty:
    case Kind::Null: return QString();
    case Kind::Integer: return QString::number(std::get<qint64>(m_value));
    case Kind::Float: return floatToText(std::get<double>(m_value));
    case Kind::Boolean: return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Text: return std::get<QString>(m_value);
    case Kind::Date: {
        const QDateTime &dt = std::get<QDateTime>(m_value);
        // A date at exactly midnight prints without a time: numberToDate(2) prints as 1900-01-01,
        // and numberToDate(2.5) as 1900-01-01 12:00:00.
        if (dt.time().msecsSinceStartOfDay() == 0)
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    default: conversionError("String");
    }
}

QDateTime Variant::toDateTime() const
{
    switch (kind()) {
    case Kind::Date: return std::get<QDateTime>(m_value);
    case Kind::Empty:
    case Kind::Integer:
    case Kind::Float: return numberToDate(toDouble());
    case Kind::Text: {
        const QString t = std::get<QString>(m_value).trimmed();
        // Formats are tried in order and the first valid parse wins; text matching none raises.
        // Booleans, null, objects and arrays reach the default branch and raise.
        for (const char *format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd", "yyyyMMdd",
                                   "yyyy/MM/dd", "yyyy/MM/dd hh:mm:ss"}) {
            const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
            if (dt.isValid())
                return dt;
        }
        conversionError("Date");
    }
    default: conversionError("Date");
    }
}

AutomationRef Variant::toObject() const
{
    if (kind() == Kind::Object)
        return std::get<AutomationRef>(m_value);
    // Empty converts to a null reference; every other non-object kind raises.
    if (isEmpty())
        return {};
    conversionError("Dispatch");
}

AutomationRef Variant::objectOrNull() const
{
    return kind() == Kind::Object ? std::get<AutomationRef>(m_value) : nullptr;
}

qint64 Variant::toInt64Or(qint64 fallback) const
{
    // Only EVariantError is caught, so any other exception still propagates.
    try {
        return toInt64();
    } catch (const EVariantError &) {
        return fallback;
    }
}

double Variant::toDoubleOr(double fallback) const
{
    try {
        return toDouble();
    } catch (const EVariantError &) {
        return fallback;
    }
}

Variant::ArrayData &Variant::arrayData()
{
    if (!isArray())
        throw EVariantError(QStringLiteral("Variant is not an array"));
    auto &ref = std::get<ArrayRef>(m_value);
    // When another Variant shares this ArrayData, it is copied before a writable reference is
    // handed out, so writes never show through copies. Every non-const array accessor comes
    // through here, so even reading via operator[] or at(i, j) detaches.
    if (ref.d.use_count() > 1)
        ref.d = std::make_shared<ArrayData>(*ref.d);
    return *ref.d;
}

const Variant::ArrayData &Variant::arrayData() const
{
    if (!isArray())
        throw EVariantError(QStringLiteral("Variant is not an array"));
    // The const overload never copies, so reads keep sharing the data.
    return *std::get<ArrayRef>(m_value).d;
}

int Variant::dimCount() const
{
    if (!isArray())
        return 0;
    return arrayData().dims;
}

int Variant::lowBound(int dim) const
{
    if (dim < 1 || dim > dimCount())
        throw EVariantError(QStringLiteral("Variant array bounds error"));
    // Every valid dimension starts at 0; the check makes an invalid dim raise the same bounds
    // error as highBound.
    return 0;
}

int Variant::highBound(int dim) const
{
    if (dim < 1 || dim > dimCount())
        throw EVariantError(QStringLiteral("Variant array bounds error"));
    const ArrayData &a = arrayData();
    // For array2(3, 4), highBound(1) is 2 and highBound(2) is 3. A 1-D array rejects dim 2 above,
    // because its dimCount() is 1.
    return (dim == 1 ? a.rows : a.columns) - 1;
}

static void checkIndex(qsizetype i, qsizetype size)
{
    if (i < 0 || i >= size)
        throw EVariantError(QStringLiteral("Variant array index out of bounds"));
}

const Variant &Variant::at(int i) const
{
    const ArrayData &a = arrayData();
    // Single-index access on a 2-D array raises instead of reading the flat storage.
    if (a.dims == 2)
        throw EVariantError(QStringLiteral("Variant array has two dimensions"));
    checkIndex(i, a.items.size());
    return a.items.at(i);
}

Variant &Variant::operator[](int i)
{
    ArrayData &a = arrayData();
    if (a.dims == 2)
        throw EVariantError(QStringLiteral("Variant array has two dimensions"));
    checkIndex(i, a.items.size());
    return a.items[i];
}

const Variant &Variant::at(int i, int j) const
{
    const ArrayData &a = arrayData();
    if (a.dims == 1)
        throw EVariantError(QStringLiteral("Variant array has one dimension"));
    checkIndex(i, a.rows);
    checkIndex(j, a.columns);
    // Row-major offset: with 4 columns, (1, 2) reads flat element 6.
    return a.items.at(qsizetype(i) * a.columns + j);
}

Variant &Variant::at(int i, int j)
{
    ArrayData &a = arrayData();
    if (a.dims == 1)
        throw EVariantError(QStringLiteral("Variant array has one dimension"));
    checkIndex(i, a.rows);
    checkIndex(j, a.columns);
    return a.items[qsizetype(i) * a.columns + j];
}

VariantList Variant::toList() const
{
    // A non-array value gives a list holding just itself; a 2-D array gives its flat row-major
    // elements.
    if (!isArray())
        return {*this};
    return arrayData().items;
}

void Variant::resize(int count)
{
    ArrayData &a = arrayData();
    if (a.dims == 2)
        throw EVariantError(QStringLiteral("Variant array has two dimensions"));
    // Negative counts clamp to 0. Growing appends empty elements, and shrinking drops elements
    // from the end.
    a.rows = qMax(0, count);
    a.items.resize(a.rows);
}

bool Variant::operator==(const Variant &other) const
{
    // Integer and Float compare by value, so Variant(1) equals Variant(1.0). All other pairs
    // compare through std::variant, where different kinds are never equal, so Text "1" differs
    // from Integer 1.
    if (isNumeric() && other.isNumeric() && kind() != other.kind())
        return toDouble() == other.toDouble();
    return m_value == other.m_value;
}

QString Variant::debugString() const
{
    switch (kind()) {
    case Kind::Empty: return QStringLiteral("Empty");
    case Kind::Null: return QStringLiteral("Null");
    case Kind::Text: return QLatin1Char('"') + std::get<QString>(m_value) + QLatin1Char('"');
    case Kind::Object: return QStringLiteral("<object>");
    case Kind::Array: {
        const ArrayData &a = arrayData();
        QStringList parts;
        if (a.dims == 1) {
            for (const Variant &v : a.items)
                parts << v.debugString();
            return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        // 2-D arrays render as a list of rows, so array2(2, 2) of empties gives [[Empty, Empty],
        // [Empty, Empty]].
        for (int i = 0; i < a.rows; ++i) {
            QStringList row;
            for (int j = 0; j < a.columns; ++j)
                row << at(i, j).debugString();
            parts << QLatin1Char('[') + row.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    default: return toString();
    }
}

QVariant Variant::toQVariant() const
{
    switch (kind()) {
    case Kind::Empty: return QVariant();
    case Kind::Null: return QVariant::fromValue(nullptr);
    case Kind::Integer: return QVariant(std::get<qint64>(m_value));
    case Kind::Float: return QVariant(std::get<double>(m_value));
    case Kind::Boolean: return QVariant(std::get<bool>(m_value));
    case Kind::Text: return QVariant(std::get<QString>(m_value));
    case Kind::Date: return QVariant(std::get<QDateTime>(m_value));
    // Objects and arrays have no native QVariant form, so they travel wrapped as the Variant
    // metatype, which fromQVariant unwraps.
    default: return QVariant::fromValue(*this);
    }
}

Variant Variant::fromQVariant(const QVariant &v)
{
    if (!v.isValid())
        return Variant();
    // This check must precede the isNull test so that a wrapped Variant comes back unchanged.
    if (v.metaType() == QMetaType::fromType<Variant>())
        return v.value<Variant>();
    if (v.isNull())
        return Variant::null();
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::SChar: return qint64(v.toLongLong());
    case QMetaType::ULongLong: return qint64(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QDateTime: return v.toDateTime();
    // A bare date becomes midnight of that day.
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QVariantList: {
        VariantList items;
        // Elements convert recursively, so nested lists become nested 1-D arrays.
        for (const QVariant &item : v.toList())
            items << fromQVariant(item);
        return fromList(items);
    }
    // Any other type is kept as its text.
    default: return v.toString();
    }
}

// GoogleTest finds PrintTo by argument-dependent lookup, so failing assertions on Variant show the
// debugString() rendering.
void PrintTo(const Variant &v, std::ostream *os)
{
    *os << v.debugString().toStdString();
}

} // namespace tessaro
