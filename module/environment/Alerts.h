#pragma once

#include <QDate>
#include <QString>

#include <exception>

// Alert logs: errors the module catches and does not show in full are
// appended to daily files in the installation's "Log" folder. Writing never
// raises; the result only says whether the line reached the file.

// Appends "[YYYY/MM/DD hh:nn:ss:zzz] message" to Alert_<name>_<period>.log.
// Period letter "M" gives a monthly file, "Y" a yearly one, anything else
// (lower-case letters included) daily.
bool WriteAlert(const QString &name, const QString &message, QChar period = QLatin1Char('D'));

// Appends to the fixed daily file Alert_VelmorGenerator_<YYYYMMDD>.log.
bool WriteGeneratorAlert(const QString &message);

// A block of lines through WriteGeneratorAlert: a header naming `where`, the
// error's lines when one is given, and the programmer's message.
bool WriteExceptionReport(const std::exception *error, const QString &where,
                          const QString &programmerMessage);

// The "Log" folder of WriteAlert: under "ClientPath", else "ServerPath", else
// the folder of the running program.
QString AlertLogFolder();
// Full path of an alert file in `folder` for `date`.
QString AlertFileName(const QString &folder, const QString &name, QChar period, const QDate &date);
