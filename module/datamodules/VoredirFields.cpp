// Field kinds of TdmVoredir: dates, months, times and the like kept as
// fixed-width text, shown and typed by the company's date settings.
#include "datamodules/VoredirCD.h"

#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "datamodules/FieldTexts.h"
#include "session/Brokers.h"

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::FieldType;
namespace FieldTypes = tessaro::FieldTypes;
using tessaro::Variant;

namespace {

// Date and DateTime columns hold real dates; every other type keeps the date as text.
bool isNativeDate(const Field &field)
{
    return field.dataType() == FieldType::Date || field.dataType() == FieldType::DateTime;
}

// A part typed with more digits than its place holds makes the text longer
// than the column, which would cut it into another value.
bool overflows(const QString &stored, int width)
{
    // Callers pass the column widths: 8 for dates, 6 for year-months, 4 for month-days, years and
    // times, and 2 for days and months.
    return stored.size() > width;
}

} // namespace

// Abort does not return, so a refused entry never reaches the setAsString after it and the field
// is not written. Without brokers, only the abort happens.
void TdmVoredir::RefuseValue(const QString &messageId)
{
    if (m_brokers)
        m_brokers->ShowMessageId(QStringLiteral("E"), messageId, { QString() });
    tessaro::Abort();
}

// Validators use this to skip datasets that are only browsing; only the Edit and Insert states
// count.
bool TdmVoredir::IsEditing(const Field &field) const
{
    const DataSetState state = field.dataSet().state();
    return state == DataSetState::Edit || state == DataSetState::Insert;
}

// ---- date

void TdmVoredir::DateFieldGetText(Field &field, QString &text, bool)
{
    // Text is cleared first, so a null value, or a native date that is not shown, ends up as
    // empty.
    text.clear();
    const Variant value = field.value();
    if (value.isNull())
        return;
    if (isNativeDate(field)) {
        const QDate d = field.asDateTime().date();
        // An invalid date and 1899-12-30 both show as empty.
        if (d.isValid() && d != QDate(1899, 12, 30))
            text = FieldTexts::formatDate(m_dateKind, m_dateSeparator, d.year(), d.month(), d.day());
        return;
    }
    // Text-stored dates are reformatted from the stored string under the current order and
    // separator.
    text = FieldTexts::showDate(m_dateKind, m_dateSeparator, value.toString());
}

void TdmVoredir::DateFieldSetText(Field &field, const QString &text)
{
    // A native date column gets a QDateTime at midnight, or null when the entry doesn't parse. So
    // an unreadable entry clears the field rather than being refused.
    if (isNativeDate(field)) {
        const QDate d = FieldTexts::enterNativeDate(m_dateKind, m_dateSeparator, text);
        field.setValue(d.isValid() ? Variant(QDateTime(d, QTime(0, 0))) : Variant::null());
        return;
    }
    // Text columns are refused here only when the stored text exceeds 8 characters; other faults
    // are left to DateFieldValidate.
    const QString stored = FieldTexts::enterDate(m_dateKind, m_dateSeparator, text);
    if (overflows(stored, 8))
        RefuseValue(QStringLiteral("000005"));
    field.setAsString(stored);
}

void TdmVoredir::DateFieldValidate(Field &field)
{
    // Null values and fields not being edited pass.
    if (!IsEditing(field) || field.isNull())
        return;
    // Native dates are put into the same eight-digit yyyyMMdd form as text columns, so one check
    // serves both.
    const QString stored
        = isNativeDate(field) ? field.asDateTime().date().toString(QStringLiteral("yyyyMMdd")) : field.asString();
    if (!FieldTexts::isValidStoredDate(stored))
        RefuseValue(QStringLiteral("000005"));
}

QString TdmVoredir::DateFieldEditMask() const
{
    return FieldTexts::dateEditMask(m_dateKind, m_dateSeparator);
}

// ---- year-month

void TdmVoredir::YMFieldGetText(Field &field, QString &text, bool)
{
    text = field.isNull() ? QString() : FieldTexts::showYearMonth(m_dateKind, m_dateSeparator, field.asString());
}

void TdmVoredir::YMFieldSetText(Field &field, const QString &text)
{
    const QString stored = FieldTexts::enterYearMonth(m_dateKind, m_dateSeparator, text);
    // The message id is the one yearMonthError gives for the overlong text, not a fixed id.
    if (overflows(stored, 6))
        RefuseValue(FieldTexts::yearMonthError(stored));
    field.setAsString(stored);
}

void TdmVoredir::YMFieldValidate(Field &field)
{
    if (!IsEditing(field) || field.isNull())
        return;
    // An empty id means a valid year-month; any other id is the message to refuse with.
    const QString error = FieldTexts::yearMonthError(field.asString());
    if (!error.isEmpty())
        RefuseValue(error);
}

QString TdmVoredir::YMFieldEditMask() const
{
    return FieldTexts::yearMonthEditMask(m_dateKind, m_dateSeparator);
}

// ---- month-day

void TdmVoredir::MDFieldGetText(Field &field, QString &text, bool)
{
    text = field.isNull() ? QString() : FieldTexts::showMonthDay(m_dateKind, m_dateSeparator, field.asString());
}

void TdmVoredir::MDFieldSetText(Field &field, const QString &text)
{
    const QString stored = FieldTexts::enterMonthDay(m_dateKind, m_dateSeparator, text);
    if (overflows(stored, 4))
        RefuseValue(QStringLiteral("000005"));
    field.setAsString(stored);
}

void TdmVoredir::MDFieldValidate(Field &field)
{
    if (!IsEditing(field) || field.isNull())
        return;
    // The current year is passed along, so the check is made against the year in which the record
    // is edited.
    if (!FieldTexts::isValidMonthDay(field.asString(), QDate::currentDate().year()))
        RefuseValue(QStringLiteral("000005"));
}

QString TdmVoredir::MDFieldEditMask() const
{
    // The month-day mask depends only on the separator, not on the date order.
    return FieldTexts::monthDayEditMask(m_dateSeparator);
}

// ---- year

void TdmVoredir::YearFieldGetText(Field &field, QString &text, bool)
{
    text = field.isNull() ? QString() : FieldTexts::showYear(m_dateKind, field.asString());
}

void TdmVoredir::YearFieldSetText(Field &field, const QString &text)
{
    // Year entry and display depend on the date order but not on the separator.
    const QString stored = FieldTexts::enterYear(m_dateKind, text);
    if (overflows(stored, 4))
        RefuseValue(QStringLiteral("200820"));
    field.setAsString(stored);
}

QString TdmVoredir::YearFieldEditMask() const
{
    return FieldTexts::yearEditMask(m_dateKind);
}

// ---- time of day, day, month

void TdmVoredir::TimeFieldGetText(Field &field, QString &text, bool)
{
    // Time display and entry go through FieldTexts without the date settings.
    text = field.isNull() ? QString() : FieldTexts::showTime(field.asString());
}

void TdmVoredir::TimeFieldSetText(Field &field, const QString &text)
{
    const QString stored = FieldTexts::enterTime(text);
    if (overflows(stored, 4))
        RefuseValue(QStringLiteral("100187"));
    field.setAsString(stored);
}

void TdmVoredir::TimeFieldValidate(Field &field)
{
    if (!IsEditing(field) || field.isNull())
        return;
    if (!FieldTexts::isValidTime(field.asString()))
        RefuseValue(QStringLiteral("100187"));
}

QString TdmVoredir::TimeFieldEditMask() const
{
    return FieldTexts::timeEditMask();
}

void TdmVoredir::DayFieldSetText(Field &field, const QString &text)
{
    // Day and month share the two-digit entry; they differ only in range (1 to 31 against 1 to 12)
    // and in message id.
    const QString stored = FieldTexts::enterTwoDigits(text);
    if (overflows(stored, 2))
        RefuseValue(QStringLiteral("000005"));
    field.setAsString(stored);
}

void TdmVoredir::DayFieldValidate(Field &field)
{
    if (!IsEditing(field) || field.isNull())
        return;
    // The day range doesn't depend on the month, so 31 passes for any month.
    if (!FieldTexts::isInRange(field.asString(), 1, 31))
        RefuseValue(QStringLiteral("000005"));
}

QString TdmVoredir::DayFieldEditMask() const
{
    return FieldTexts::twoDigitEditMask();
}

void TdmVoredir::MonthFieldSetText(Field &field, const QString &text)
{
    const QString stored = FieldTexts::enterTwoDigits(text);
    if (overflows(stored, 2))
        RefuseValue(QStringLiteral("100002"));
    field.setAsString(stored);
}

void TdmVoredir::MonthFieldValidate(Field &field)
{
    if (!IsEditing(field) || field.isNull())
        return;
    if (!FieldTexts::isInRange(field.asString(), 1, 12))
        RefuseValue(QStringLiteral("100002"));
}

QString TdmVoredir::MonthFieldEditMask() const
{
    return FieldTexts::twoDigitEditMask();
}

// ---- percent, seconds, time stamps, numbers

void TdmVoredir::PercentFieldGetText(Field &field, QString &text, bool)
{
    // Percent is kept as a float, not text, so there is no width check on entry.
    text = field.isNull() ? QString() : FieldTexts::showPercent(field.asFloat());
}

void TdmVoredir::PercentFieldSetText(Field &field, const QString &text)
{
    field.setAsFloat(FieldTexts::enterPercent(text));
}

QString TdmVoredir::PercentFieldEditMask() const
{
    return FieldTexts::percentEditMask();
}

void TdmVoredir::SecondFldGetText(Field &field, QString &text, bool)
{
    text = field.isNull() ? QString() : FieldTexts::showSeconds(field.asInteger());
}

void TdmVoredir::SecondFldSetText(Field &field, const QString &text)
{
    const std::optional<qint64> seconds = FieldTexts::enterSeconds(text);
    // An entry FieldTexts can't read as seconds is refused; the integer is written only on
    // success.
    if (!seconds)
        RefuseValue(QStringLiteral("100187"));
    field.setAsInteger(*seconds);
}

QString TdmVoredir::SecondFieldEditMask() const
{
    return FieldTexts::secondsEditMask();
}

void TdmVoredir::DateTimeFieldGetText(Field &field, QString &text, bool)
{
    text.clear();
    if (field.isNull())
        return;
    // Date or time typed columns are formatted from their date-time value; other columns are
    // treated as stored time-stamp text.
    if (FieldTypes::isTemporal(field.dataType()))
        text = FieldTexts::showDateTime(m_dateKind, m_dateSeparator, field.asDateTime());
    else
        text = FieldTexts::showTimeStamp(m_dateKind, m_dateSeparator, field.asString());
}

// The number formats are passed straight to FieldTexts, independent of the date settings.
QString TdmVoredir::NumberFieldDisplayFormat(int decimals, const QString &current) const
{
    return FieldTexts::numberDisplayFormat(decimals, current);
}

QString TdmVoredir::NumberFieldEditFormat() const
{
    return FieldTexts::numberEditFormat();
}

void TdmVoredir::BindFieldKind(Field &field, TFieldKind kind)
{
    // get, set and check wrap a member function into a callback holding this data module, which
    // must therefore outlive the field.
    auto get = [this](void (TdmVoredir::*m)(Field &, QString &, bool)) {
        return [this, m](Field &f, QString &t, bool d) { (this->*m)(f, t, d); };
    };
    auto set = [this](void (TdmVoredir::*m)(Field &, const QString &)) {
        return [this, m](Field &f, const QString &t) { (this->*m)(f, t); };
    };
    auto check = [this](void (TdmVoredir::*m)(Field &)) { return [this, m](Field &f) { (this->*m)(f); }; };
    // Each kind replaces only the handlers it has. fkDay and fkMonth keep the field's existing
    // display handler, fkYear, fkPercent and fkSeconds keep its validator, and fkTimeStamp sets
    // only display.
    switch (kind) {
    case fkDate:
        field.setOnGetText(get(&TdmVoredir::DateFieldGetText));
        field.setOnSetText(set(&TdmVoredir::DateFieldSetText));
        field.setOnValidate(check(&TdmVoredir::DateFieldValidate));
        break;
    case fkYearMonth:
        field.setOnGetText(get(&TdmVoredir::YMFieldGetText));
        field.setOnSetText(set(&TdmVoredir::YMFieldSetText));
        field.setOnValidate(check(&TdmVoredir::YMFieldValidate));
        break;
    case fkMonthDay:
        field.setOnGetText(get(&TdmVoredir::MDFieldGetText));
        field.setOnSetText(set(&TdmVoredir::MDFieldSetText));
        field.setOnValidate(check(&TdmVoredir::MDFieldValidate));
        break;
    case fkYear:
        field.setOnGetText(get(&TdmVoredir::YearFieldGetText));
        field.setOnSetText(set(&TdmVoredir::YearFieldSetText));
        break;
    case fkTime:
        field.setOnGetText(get(&TdmVoredir::TimeFieldGetText));
        field.setOnSetText(set(&TdmVoredir::TimeFieldSetText));
        field.setOnValidate(check(&TdmVoredir::TimeFieldValidate));
        break;
    case fkDay:
        field.setOnSetText(set(&TdmVoredir::DayFieldSetText));
        field.setOnValidate(check(&TdmVoredir::DayFieldValidate));
        break;
    case fkMonth:
        field.setOnSetText(set(&TdmVoredir::MonthFieldSetText));
        field.setOnValidate(check(&TdmVoredir::MonthFieldValidate));
        break;
    case fkPercent:
        field.setOnGetText(get(&TdmVoredir::PercentFieldGetText));
        field.setOnSetText(set(&TdmVoredir::PercentFieldSetText));
        break;
    case fkSeconds:
        field.setOnGetText(get(&TdmVoredir::SecondFldGetText));
        field.setOnSetText(set(&TdmVoredir::SecondFldSetText));
        break;
    case fkTimeStamp:
        field.setOnGetText(get(&TdmVoredir::DateTimeFieldGetText));
        break;
    }
    // fkTimeStamp has no mask, so its field keeps any mask it already had.
    if (const QString mask = EditMaskOf(kind); !mask.isEmpty())
        field.setEditMask(mask);
    // The binding is remembered by dataset and field name, so refreshKindMasks can re-mask it
    // later. Binding the same field twice records it twice, which only repeats the same mask.
    m_boundKinds.append({ &field.dataSet(), field.fieldName(), kind });
}

// Each mask is built at call time from its kind's EditMask method, so it follows the current date
// order and separator.
QString TdmVoredir::EditMaskOf(TFieldKind kind) const
{
    switch (kind) {
    case fkDate: return DateFieldEditMask();
    case fkYearMonth: return YMFieldEditMask();
    case fkMonthDay: return MDFieldEditMask();
    case fkYear: return YearFieldEditMask();
    case fkTime: return TimeFieldEditMask();
    case fkDay: return DayFieldEditMask();
    case fkMonth: return MonthFieldEditMask();
    case fkPercent: return PercentFieldEditMask();
    case fkSeconds: return SecondFieldEditMask();
    case fkTimeStamp: break;
    }
    return {};
}

void TdmVoredir::SetDateKind(int v)
{
    // The order is stored as given, without a range check, and every bound field is re-masked.
    m_dateKind = v;
    refreshKindMasks();
}

void TdmVoredir::SetDateSeparator(const QString &v)
{
    m_dateSeparator = v;
    refreshKindMasks();
}

void TdmVoredir::refreshKindMasks()
{
    for (const BoundKind &bound : std::as_const(m_boundKinds)) {
        // Fields are looked up again by name; a destroyed dataset or a field that is no longer
        // found is skipped.
        Field *field = bound.dataSet ? bound.dataSet->findField(bound.field) : nullptr;
        const QString mask = EditMaskOf(bound.kind);
        if (field && !mask.isEmpty())
            field->setEditMask(mask);
    }
}
