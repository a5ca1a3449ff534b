#pragma once

#include "platform_export.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <variant>

namespace tessaro {

class AutomationObject;
using AutomationRef = std::shared_ptr<AutomationObject>;

class Variant;
using VariantList = QList<Variant>;

// The automation variant that crosses every boundary with the host and the
// servers. Arrays have one or two dimensions, lower bound 0 in each, and are
// values: a copy is independent of the original (copy on write).
class TESSARO_PLATFORM_EXPORT Variant
{
public:
    enum class Kind : quint8 { Empty, Null, Integer, Float, Boolean, Text, Date, Object, Array };

    Variant() noexcept = default;
    Variant(int v) : m_value(qint64(v)) {}
    Variant(unsigned v) : m_value(qint64(v)) {}
    Variant(long v) : m_value(qint64(v)) {}
    Variant(long long v) : m_value(qint64(v)) {}
    Variant(double v) : m_value(v) {}
    Variant(bool v) : m_value(v) {}
    Variant(const QString &v) : m_value(v) {}
    Variant(QString &&v) : m_value(std::move(v)) {}
    Variant(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
    Variant(const QDateTime &v) : m_value(v) {}
    Variant(AutomationRef v);

    static Variant null();
    // A one-dimensional array of `count` empty elements, bounds 0..count-1.
    static Variant array(int count);
    // A two-dimensional array, bounds 0..rows-1 and 0..columns-1.
    static Variant array2(int rows, int columns);
    static Variant fromList(const VariantList &items);

    Kind kind() const { return Kind(m_value.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isEmptyOrNull() const { return isEmpty() || isNull(); }
    bool isNumeric() const { return kind() == Kind::Integer || kind() == Kind::Float; }
    bool isText() const { return kind() == Kind::Text; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isArray() const { return kind() == Kind::Array; }

    // Conversions as the automation platform does them. Empty gives 0, "",
    // false; null gives "" as text and raises EVariantError as a number;
    // a text that is not a number raises EVariantError.
    qint64 toInt64() const;
    int toInt() const;
    double toDouble() const;
    bool toBool() const;
    QString toString() const;
    QDateTime toDateTime() const;
    AutomationRef toObject() const;
    // The object held, or nullptr for any other value (never raises).
    AutomationRef objectOrNull() const;

    // Conversions that never raise: `fallback` when the value does not convert.
    qint64 toInt64Or(qint64 fallback) const;
    double toDoubleOr(double fallback) const;

    // Arrays. Dimensions are counted from 1; element access is checked and
    // raises EVariantError outside the bounds.
    int dimCount() const;
    int lowBound(int dim = 1) const;
    int highBound(int dim = 1) const;
    int length(int dim = 1) const { return highBound(dim) - lowBound(dim) + 1; }
    const Variant &at(int i) const;
    Variant &operator[](int i);
    const Variant &at(int i, int j) const;
    Variant &at(int i, int j);
    VariantList toList() const; // elements of a 1-D array; a scalar gives a one-element list
    void resize(int count);     // 1-D arrays only; new elements are empty

    bool operator==(const Variant &other) const;
    bool operator!=(const Variant &other) const { return !(*this == other); }

    // A readable rendering for logs and test failures: [1, "a", Null].
    QString debugString() const;

    QVariant toQVariant() const;
    static Variant fromQVariant(const QVariant &v);

    // Days since 1899-12-30, the automation platform's date number.
    static double dateToNumber(const QDateTime &dt);
    static QDateTime numberToDate(double days);
    // Text of a float as the platform writes it: 15 significant digits, "1E20".
    static QString floatToText(double v);

private:
    struct NullTag {
        bool operator==(const NullTag &) const { return true; }
    };
    struct ArrayData;
    struct ArrayRef {
        std::shared_ptr<ArrayData> d; // shared until written (copy on write)
        bool operator==(const ArrayRef &) const;
    };

    ArrayData &arrayData();
    const ArrayData &arrayData() const;
    [[noreturn]] void conversionError(const char *target) const;
    QString kindName() const;

    std::variant<std::monostate, NullTag, qint64, double, bool, QString, QDateTime, AutomationRef,
                 ArrayRef>
            m_value;
};

TESSARO_PLATFORM_EXPORT void PrintTo(const Variant &v, std::ostream *os);

} // namespace tessaro

Q_DECLARE_METATYPE(tessaro::Variant)
