#include "DaemonLog.h"

#include "core/Exception.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

#include <cstdio>
#include <memory>

namespace tessaro::transport {

namespace {
QMutex logMutex;
QFile *logFile = nullptr;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    return "";
}
} // namespace

DaemonLog::DaemonLog(const QString &fileName)
{
    auto file = std::make_unique<QFile>();
    if (fileName.isEmpty()) {
        file->open(stderr, QIODevice::WriteOnly | QIODevice::Text);
    } else {
        file->setFileName(fileName);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            throw Exception(QStringLiteral("Cannot open the log file %1: %2").arg(fileName, file->errorString()));
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    {
        QMutexLocker lock(&logMutex);
        delete logFile;
        logFile = file.release();
    }
    m_previous = qInstallMessageHandler(&DaemonLog::handler);
}

DaemonLog::~DaemonLog()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&logMutex);
    delete logFile;
    logFile = nullptr;
}

void DaemonLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = QStringLiteral("%1 %2 %3: %4\n")
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                      QLatin1String(levelName(type)),
                                      QLatin1String(context.category ? context.category : "default"), message);
    QMutexLocker lock(&logMutex);
    if (logFile) {
        logFile->write(line.toUtf8());
        logFile->flush();
    }
}

} // namespace tessaro::transport
