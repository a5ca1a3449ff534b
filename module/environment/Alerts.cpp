/*
 * Appends timestamped alert lines to text files in a log folder based on the registry's client
 * path, or on its server path when that is empty. WriteAlert writes to a file named by alert name
 * and a daily, monthly or yearly stamp. WriteGeneratorAlert writes to a daily generator file with
 * a locale-formatted stamp. WriteExceptionReport builds a header, the error's lines and an
 * optional note, and writes each line through WriteGeneratorAlert. Every write opens, appends and
 * closes the file, and failures come back as false rather than as exceptions.
 */
#include "environment/Alerts.h"

#include "core/ErrorText.h"
#include "environment/ClientFolders.h"

#include "environment/StewardRegistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cxxabi.h>

#include <cstdlib>
#include <ios>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "core/Exception.h"

namespace {

// Opens, appends one line and closes, so that several programs can share a file.
bool appendLine(const QString &folder, const QString &fileName, const QString &line)
{
    try {
        // mkpath creates any missing parent folders and also succeeds when the folder already
        // exists.
        if (!QDir().mkpath(folder))
            return false;
        QFile file(QDir(folder).filePath(fileName));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return false;
        const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
        // A short write counts as failure, as does an error seen on close.
        const bool written = file.write(bytes) == bytes.size();
        file.close();
        return written && file.error() == QFileDevice::NoError;
    } catch (...) {
        return false;
    }
}

QString installationPath()
{
    const StewardRegistry::Key key;
    // The client path wins, and the server path is the fallback; an empty result is passed on
    // unchanged.
    QString path = key.value(QStringLiteral("ClientPath"));
    if (path.isEmpty())
        path = key.value(QStringLiteral("ServerPath"));
    return path;
}

QString className(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    // The demangled buffer is released with std::free by the unique_ptr; when demangling fails,
    // the mangled name is used.
    std::unique_ptr<char, void (*)(void *)> demangled(
            abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    // Only the last scope part is kept, so "std::runtime_error" gives "runtime_error".
    return scope >= 0 ? name.mid(scope + 2) : name;
}

} // namespace

QString AlertLogFolder()
{
    return ClientFolders::Writable(installationPath(), QStringLiteral("Log"));
}

QString AlertFileName(const QString &folder, const QString &name, QChar period, const QDate &date)
{
    QString stamp;
    // Only the capitals choose: "m" or "y" is any other letter, a daily file.
    switch (period.unicode()) {
    case 'M': stamp = date.toString(QStringLiteral("yyyyMM")); break;
    case 'Y': stamp = date.toString(QStringLiteral("yyyy")); break;
    default: stamp = date.toString(QStringLiteral("yyyyMMdd")); break;
    }
    // The name sits between "Alert_" and the stamp: "Sync" with 'M' gives "Alert_Sync_yyyyMM.log",
    // while a name with a dot such as "Sync.txt" gets no ".log" added.
    QString fileName = QLatin1String("Alert_") + name + QLatin1Char('_') + stamp;
    if (!name.contains(QLatin1Char('.')))
        fileName += QLatin1String(".log");
    return QDir(folder).filePath(fileName);
}

bool WriteAlert(const QString &name, const QString &message, QChar period)
{
    try {
        const QDateTime now = QDateTime::currentDateTime();
        const QString path = AlertFileName(AlertLogFolder(), name, period, now.date());
        const QString line = QLatin1Char('[') + now.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss:zzz"))
                + QLatin1String("] ") + message;
        // The full path is split again at its last slash, since QDir::filePath joins with '/'.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return appendLine(path.left(slash), path.mid(slash + 1), line);
    } catch (...) {
        return false;
    }
}

bool WriteGeneratorAlert(const QString &message)
{
    try {
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale = QLocale::system();
        const QString line = QLatin1Char('[') + locale.toString(now.date(), QLocale::ShortFormat)
                + QLatin1Char(' ') + locale.toString(now.time(), QLocale::LongFormat)
                + QLatin1String("] ") + message;
        // The generator file is always daily, whatever period other alerts use.
        return appendLine(AlertLogFolder(),
                          QLatin1String("Alert_VelmorGenerator_")
                                  + now.toString(QStringLiteral("yyyyMMdd")) + QLatin1String(".log"),
                          line);
    } catch (...) {
        return false;
    }
}

bool WriteExceptionReport(const std::exception *error, const QString &where,
                          const QString &programmerMessage)
{
    // The header is 34 dashes on each side of " on <where> ", or 68 dashes when no place is given.
    const QString dashes(34, QLatin1Char('-'));
    QStringList lines;
    const QString place = where.trimmed();
    lines << (place.isEmpty() ? dashes + dashes
                              : dashes + QLatin1String(" on ") + place + QLatin1Char(' ') + dashes);
    if (error) {
        lines << QStringLiteral("讯息信息:");
        const QString message = tessaro::messageOf(*error);
        auto numbered = [](const char *kind, int code, const QString &text) {
            // Each line numbers the single error as 01, for example "EInOutError Error 01: Code:
            // 5, Message: ".
            return QString::asprintf("%s Error %.2d: Code: %d, Message: ", kind, 1, code) + text;
        };
        // std::ios_base::failure derives from std::system_error, so it must be tested first, or
        // I/O errors would be labelled EWin32Error.
        if (const auto *io = dynamic_cast<const std::ios_base::failure *>(error))
            lines << numbered("EInOutError", io->code().value(), message);
        else if (const auto *system = dynamic_cast<const std::system_error *>(error))
            lines << numbered("EWin32Error", system->code().value(), message);
        else
            // One entry, as the product formats it: the break is inside the line's text.
            lines << QLatin1String("Exception is ") + className(*error) + QLatin1String("\r\n")
                            + QString::asprintf("Message %.2d: ", 1) + message;
        lines << QString::asprintf("ErrorMessage Count: %d", 1);
    }
    if (!programmerMessage.trimmed().isEmpty())
        lines << QLatin1String("Programer Message: ") + programmerMessage;
    bool all = true;
    for (const QString &line : std::as_const(lines))
        all = WriteGeneratorAlert(line) && all;
    return all;
}
