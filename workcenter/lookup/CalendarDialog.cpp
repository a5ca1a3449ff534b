/*
 * Wraps a QCalendarWidget in an OK/Cancel window whose selected date falls back to today whenever
 * the given date is invalid. dateOf gives the same fallback for text in eight-digit year, month,
 * day form.
 */
#include "lookup/CalendarDialog.h"

#include "ui/HostTexts.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QVBoxLayout>

CalendarDialog::CalendarDialog(const QDate &date, QWidget *parent)
    : QDialog(parent)
    , m_calendar(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("dlgInputDay"));
    setWindowTitle(HostTexts::text("Date"));
    m_calendar->setObjectName(QStringLiteral("calDate"));
    m_calendar->setGridVisible(true);
    setSelectedDate(date);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_calendar);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // activated comes from Enter or a double click on a day and accepts at once.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate CalendarDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

void CalendarDialog::setSelectedDate(const QDate &date)
{
    m_calendar->setSelectedDate(date.isValid() ? date : QDate::currentDate());
}

QDate CalendarDialog::dateOf(const QString &text)
{
    // Surrounding spaces are dropped, and any text that is not a real calendar day in this form
    // becomes today.
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("yyyyMMdd"));
    return date.isValid() ? date : QDate::currentDate();
}
