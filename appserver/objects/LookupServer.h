#pragma once

#include "services/Definitions.h"

#include "core/Automation.h"

#include <memory>

namespace tessaro::server {

class ServerSession;
class Storage;

// "PickWinS.Class1", the lookup-data object: after Connect (the same six
// values as the application server's), the rows of a lookup definition
// (system table ADMLK, by table and lookup id) for the lookup windows.
//   Connect([program, user, company, database, ...]) -> 0 when accepted
//   GetLookupColumns(table, id) -> [column names, captions]
//   GetLookupData(table, id) -> array of rows, each an array of values
class LookupServer : public DispatchObject
{
public:
    explicit LookupServer(std::shared_ptr<Storage> storage);
    ~LookupServer() override;

    // Database failures reach the client as a catalogue message; their
    // details go to the server log.
    Variant invoke(const QString &member, VariantList &args) override;

    ServerSession &session() const { return *m_session; }

private:
    LookupDefinition definition(const Variant &table, const Variant &id) const;

    std::shared_ptr<Storage> m_storage;
    std::shared_ptr<ServerSession> m_session;
};

} // namespace tessaro::server
