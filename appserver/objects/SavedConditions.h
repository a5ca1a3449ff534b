#pragma once

#include "core/Variant.h"

namespace tessaro::server {

class ServerSession;

// The saved-condition methods of the server object. Each answers an empty
// text on success and the reason otherwise; a user can only touch the
// saved conditions of the session's own user.
class SavedConditions
{
public:
    explicit SavedConditions(ServerSession &session);

    // [name, user, day YYYYMMDD, program, content, page, replace]
    QString insert(const Variant &args);
    // [name, user, program]
    QString remove(const Variant &args);
    // [old name, user, program], [new name, user, program]
    QString rename(const Variant &from, const Variant &to);
    // Checks [user, program] of LoadTable; empty when it may be loaded.
    QString checkLoad(const Variant &args) const;

    static constexpr int MaxNameLength = 20;

private:
    QString checkKey(const VariantList &key, int userIndex) const;

    ServerSession &m_session;
};

} // namespace tessaro::server
