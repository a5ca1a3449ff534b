#pragma once

#include "transport_export.h"

#include <QObject>

class QSocketNotifier;

namespace tessaro::transport {

// Turns SIGTERM and SIGINT into a Qt signal on the thread that made the
// watcher: the handler only writes the signal number into a pipe, which
// the event loop reads (async-signal-safe). One watcher per process.
class TESSARO_TRANSPORT_EXPORT SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void signalled(int signalNumber);

private:
    void onReadable();
    static void handle(int signalNumber);

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tessaro::transport
