/*
 * Creates a server object by program id and, when it derives from SessionBound, gives it the
 * verified session identity before returning it.
 */
#include "Authenticator.h"

namespace tessaro::transport {

Authenticator::~Authenticator() = default;
SessionBound::~SessionBound() = default;

AutomationRef defaultObjectFactory(const QString &progId, const SessionIdentity &identity)
{
    AutomationRef object = CreateOleObject(progId);
    if (auto *bound = dynamic_cast<SessionBound *>(object.get()))
        bound->bindSession(identity);
    return object;
}

} // namespace tessaro::transport
