#pragma once

#include "transport_export.h"

#include <QString>
#include <QtGlobal>

namespace tessaro::transport {

// Routes the process's Qt log output (qInfo, qWarning and the
// "tessaro.transport" category) into one file, a time-stamped line per
// message, while it is alive. Nothing secret is ever passed to the log by
// the transport; the file is created readable by its owner only.
//
// A file that reaches `maxBytes` is renamed to NAME.1 (NAME.1 to NAME.2 and
// so on, keeping `keepFiles` old ones) and a new one begun. Lines that
// differ only in their numbers (ports, session numbers, sizes; IPv4
// addresses excepted) count as one kind: a kind is written at most
// BurstLines times a minute, and the number left out is written with the
// next line of that kind after the minute, or when the log closes.
class TESSARO_TRANSPORT_EXPORT DaemonLog
{
public:
    static constexpr int BurstLines = 20;
    static constexpr int BurstWindowMs = 60'000;

    // Empty file name: standard error. Raises tessaro::Exception when the
    // file cannot be opened.
    explicit DaemonLog(const QString &fileName, qint64 maxBytes = 10 * 1024 * 1024, int keepFiles = 5);
    ~DaemonLog();

    DaemonLog(const DaemonLog &) = delete;
    DaemonLog &operator=(const DaemonLog &) = delete;

    // Writes a line as the message handler does (for tests and callers
    // that bypass Qt's logging).
    static void write(QtMsgType type, const char *category, const QString &message);

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous = nullptr;
};

} // namespace tessaro::transport
