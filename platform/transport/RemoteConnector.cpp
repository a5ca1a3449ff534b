#include "ClientLogin.h"
#include "transport/SocketConnection.h"

namespace tessaro::transport {

void ClientLogin::installRemoteConnector()
{
    SocketConnection::setRemoteConnector(&ClientLogin::connect);
}

namespace {
// Loading the library is enough for remote addresses to work.
const bool installed = (ClientLogin::installRemoteConnector(), true);
} // namespace

} // namespace tessaro::transport
