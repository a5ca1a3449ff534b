#include "ClientLogin.h"
#include "transport/SocketConnection.h"

namespace tessaro::transport {

void ClientLogin::installRemoteConnector()
{
    SocketConnection::setRemoteConnector(&ClientLogin::connect);
    SocketConnection::setServerInUse([](QString *address, int *port) {
        const ServerAddress now = ClientLogin::serverInUse(*address, *port);
        *address = now.host;
        *port = now.port;
    });
}

namespace {
// Loading the library is enough for remote addresses to work.
const bool installed = (ClientLogin::installRemoteConnector(), true);
} // namespace

} // namespace tessaro::transport
