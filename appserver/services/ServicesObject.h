#pragma once

#include "core/Automation.h"

#include <memory>

namespace tessaro::server {

class ServiceSession;
class Storage;
class Validator;

// "Tessaro.Services", the back end of the host's services; one object is
// one session. Before anything else: Login, then SetSession; only
// Companies, GetMessage and Characters answer without a session.
//   Login(company, user, password) -> [ok, error, user name, database]
//   SetSession(company, user, database)
//   Companies() / Programs(company, user) -> rows
//   GetMessage(type, id, "CHS" | "CHT" | "ENG") -> text
//   SetValidatorOptions(product id, base-limited text)
//   CheckValue / QueryData(table, id, database, values, result&) -> bool
//   QueryMaxSeq(table, keys, key values, date, program, database, result&) -> bool
//   GETCOUNTER(name, args, [company, database]) ; GetSysInfo(company)
//   F2GetData(request) -> [captions, rows] ; Phrases / SavePhrases ;
//   Addresses(filter) ; Characters()
//   PrintData(company, database, print code, keys) -> [formats, head, body]
class ServicesObject : public DispatchObject
{
public:
    explicit ServicesObject(std::shared_ptr<Storage> storage);
    ~ServicesObject() override;

    // Database failures reach the client as a catalogue message; their
    // details go to the server log.
    Variant invoke(const QString &member, VariantList &args) override;

    // For a transport that authenticated the user itself.
    ServiceSession &session() const { return *m_session; }

private:
    void addSessionMembers();
    void addValidatorMembers();
    void addLookupMembers();
    void addCounterMembers();

    std::shared_ptr<Storage> m_storage;
    std::unique_ptr<ServiceSession> m_session;
    std::unique_ptr<Validator> m_validator;
};

} // namespace tessaro::server
