/*
 * Sends the process's Qt log messages to one file or standard error through a single process-wide
 * Log guarded by a mutex. The constructor opens the target and installs the handler; the
 * destructor restores the previous handler, writes the pending "left out" summaries and closes.
 * write() classifies each message with kindOf(), rate-limits each kind per window, and append()
 * writes the line and rotates by size. Every change to the shared Log happens under its mutex.
 */
#include "DaemonLog.h"

#include "core/Exception.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

namespace tessaro::transport {

namespace {

struct Kind {
    QElapsedTimer windowStarted;
    int written = 0;
    int suppressed = 0;
};

struct Log {
    QMutex mutex;
    std::unique_ptr<QFile> file;
    QString fileName; // empty for standard error
    qint64 maxBytes = 0;
    int keepFiles = 0;
    QHash<QString, Kind> kinds;
};

Log &log()
{
    // Initialised once and shared by every DaemonLog and every logging thread.
    static Log l;
    return l;
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    // Reached only for a value outside the listed types; the line then carries an empty level.
    return "";
}

std::unique_ptr<QFile> openFile(const QString &fileName)
{
    auto file = std::make_unique<QFile>();
    if (fileName.isEmpty()) {
        // Standard error is wrapped, not owned by name: no permissions are set and, with an empty
        // fileName, append() never rotates.
        file->open(stderr, QIODevice::WriteOnly | QIODevice::Text);
        return file;
    }
    file->setFileName(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw Exception(QStringLiteral("Cannot open the log file %1: %2").arg(fileName, file->errorString()));
    // Applied after opening, so it narrows an existing file's permissions too.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file;
}

// Under the lock.
void rotate(Log &l)
{
    // The file is closed before the renames. With keepFiles 3: NAME.3 is removed, NAME.2 becomes
    // NAME.3, NAME.1 NAME.2, NAME NAME.1, and a fresh NAME is opened. Failed renames are ignored.
    l.file.reset();
    QFile::remove(QStringLiteral("%1.%2").arg(l.fileName).arg(l.keepFiles));
    for (int i = l.keepFiles - 1; i >= 1; --i)
        QFile::rename(QStringLiteral("%1.%2").arg(l.fileName).arg(i), QStringLiteral("%1.%2").arg(l.fileName).arg(i + 1));
    QFile::rename(l.fileName, l.fileName + QStringLiteral(".1"));
    try {
        l.file = openFile(l.fileName);
    } catch (const Exception &) {
        l.file.reset(); // nowhere to write until the next rotation attempt
    }
}

// The kind of a line: its text with every run of digits as one "#", but
// IPv4 addresses kept, so that one client's flood is held back without
// hiding the everyday lines of all the others.
QString kindOf(const char *category, const QString &message)
{
    static const QRegularExpression ipv4(QStringLiteral("\\b\\d{1,3}(\\.\\d{1,3}){3}\\b"));
    QString kind = QLatin1String(category) + QLatin1Char(' ');
    kind.reserve(kind.size() + message.size());
    qsizetype keepUntil = -1;
    QRegularExpressionMatchIterator addresses = ipv4.globalMatch(message);
    QRegularExpressionMatch next = addresses.hasNext() ? addresses.next() : QRegularExpressionMatch();
    bool inNumber = false;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        if (next.hasMatch() && i == next.capturedStart()) {
            keepUntil = next.capturedEnd();
            next = addresses.hasNext() ? addresses.next() : QRegularExpressionMatch();
        }
        // Characters before keepUntil belong to a matched address and are copied digits and all;
        // elsewhere each run of digits collapses into one '#'.
        if (i < keepUntil || !c.isDigit()) {
            kind += c;
            inNumber = false;
        } else if (!inNumber) {
            kind += QLatin1Char('#');
            inNumber = true;
        }
    }
    return kind;
}

QString lineOf(QtMsgType type, const char *category, const QString &message)
{
    return QStringLiteral("%1 %2 %3: %4\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                 QLatin1String(levelName(type)), QLatin1String(category), message);
}

// Under the lock.
void append(Log &l, const QString &line)
{
    // When the last reopen failed, each new line tries again by rotating once more.
    if (!l.file && !l.fileName.isEmpty())
        rotate(l);
    if (!l.file)
        return;
    l.file->write(line.toUtf8());
    l.file->flush();
    // Size is checked after writing, so a file can pass maxBytes by its last line; maxBytes 0
    // turns rotation off.
    if (!l.fileName.isEmpty() && l.maxBytes > 0 && l.file->size() >= l.maxBytes)
        rotate(l);
}

} // namespace

DaemonLog::DaemonLog(const QString &fileName, qint64 maxBytes, int keepFiles)
{
    auto file = openFile(fileName);
    {
        Log &l = log();
        QMutexLocker lock(&l.mutex);
        l.file = std::move(file);
        l.fileName = fileName;
        l.maxBytes = maxBytes;
        // At least one old file is always kept.
        l.keepFiles = qMax(1, keepFiles);
        l.kinds.clear();
    }
    // The previous handler is kept so the destructor can put it back.
    m_previous = qInstallMessageHandler(&DaemonLog::handler);
}

DaemonLog::~DaemonLog()
{
    qInstallMessageHandler(m_previous);
    Log &l = log();
    QMutexLocker lock(&l.mutex);
    for (auto it = l.kinds.cbegin(); it != l.kinds.cend(); ++it)
        if (it->suppressed > 0)
            append(l, lineOf(QtInfoMsg, "default",
                             QStringLiteral("%1 more lines like \"%2\" were left out").arg(it->suppressed).arg(it.key().left(200))));
    l.file.reset();
    l.kinds.clear();
}

void DaemonLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    write(type, context.category ? context.category : "default", message);
}

void DaemonLog::write(QtMsgType type, const char *category, const QString &message)
{
    const QString kind = kindOf(category, message);
    Log &l = log();
    QMutexLocker lock(&l.mutex);
    // Past 10000 kinds every count is dropped, including suppressed counts not yet reported.
    if (l.kinds.size() > 10'000)
        l.kinds.clear(); // a flood of distinct kinds: start counting afresh
    Kind &k = l.kinds[kind];
    // Each kind's window starts at its first line; the first line after 60 s writes the summary,
    // quoting this new message, before its own line.
    if (!k.windowStarted.isValid() || k.windowStarted.elapsed() >= BurstWindowMs) {
        if (k.suppressed > 0)
            append(l, lineOf(QtInfoMsg, category,
                             QStringLiteral("%1 more lines like \"%2\" were left out").arg(k.suppressed).arg(message.left(200))));
        k.windowStarted.start();
        k.written = 0;
        k.suppressed = 0;
    }
    // The first 20 lines of a kind in a window are written and later ones only counted; fatal
    // messages are always written.
    if (k.written >= BurstLines && type != QtFatalMsg) {
        ++k.suppressed;
        return;
    }
    ++k.written;
    append(l, lineOf(type, category, message));
}

} // namespace tessaro::transport
