#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;

// The date window: a calendar on the given date; Enter or a double click
// takes the date, Esc cancels.
class CalendarDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CalendarDialog(const QDate &date, QWidget *parent = nullptr);

    QDate selectedDate() const;
    void setSelectedDate(const QDate &date);
    QCalendarWidget *calendar() const { return m_calendar; }

    // "YYYYMMDD" to a date; today for an empty or unreadable text.
    static QDate dateOf(const QString &text);

private:
    QCalendarWidget *m_calendar;
};
