#pragma once

#include <QList>
#include <QString>

#include <functional>

class QObject;

// The networked set-up: the application server runs as a daemon elsewhere.
// The host logs in to it with the login window's password; the ticket of
// that login then opens every further object - the host's back end
// "Tessaro.Services" and the module's server objects - over the socket.
namespace NetworkServer {

struct Address {
    QString host;
    int port = 0;
};

// "HOST:PORT" (an IPv6 address in brackets: "[::1]:21100"); false with
// `error` for anything else.
bool parse(const QString &text, Address *address, QString *error);
// Several of them separated by ";", tried in that order.
bool parseList(const QString &text, QList<Address> *addresses, QString *error);

// The client configuration's servers, unless the first is the bare
// loopback address (the in-process server); false when there is none.
bool fromClientConfiguration(QList<Address> *addresses);

// Registers "Tessaro.Services" as a front that logs in at Login and then
// forwards to the server's object, and "QSRV01S.Class1" and
// "PickWinS.Class1" as objects of the server, so that the module reaches the
// daemon even when its configuration names the loopback address. With
// several servers the login takes the first that answers, and the work
// moves to the next when the connection to it is lost.
void start(const QList<Address> &addresses);
inline void start(const Address &address)
{
    start(QList<Address> { address });
}
void stop();

// "HOST:PORT" of the server the login is with now; empty without a login
// over the network.
QString serverInUse();
// Runs `moved` on `context`'s thread each time the login moves to another
// server; a null context stops it.
void onMove(QObject *context, std::function<void()> moved);

} // namespace NetworkServer
