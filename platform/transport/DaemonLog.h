#pragma once

#include "transport_export.h"

#include <QString>
#include <QtGlobal>

namespace tessaro::transport {

// Routes the process's Qt log output (qInfo, qWarning and the
// "tessaro.transport" category) into one file, a time-stamped line per
// message, while it is alive. Nothing secret is ever passed to the log by
// the transport; the file is created readable by its owner only.
class TESSARO_TRANSPORT_EXPORT DaemonLog
{
public:
    // Empty file name: standard error. Raises tessaro::Exception when the
    // file cannot be opened.
    explicit DaemonLog(const QString &fileName);
    ~DaemonLog();

    DaemonLog(const DaemonLog &) = delete;
    DaemonLog &operator=(const DaemonLog &) = delete;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous = nullptr;
};

} // namespace tessaro::transport
