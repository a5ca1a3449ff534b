#pragma once

#include "core/Variant.h"

namespace tessaro::server {

class ServiceSession;
class Storage;

// What the host shows around its programs: companies to log in to, the
// programs a user may run, the company's system settings and the message
// catalogue.
namespace Catalogue {

// [[company id, company name, database name], ...]
Variant companies(Storage &storage);
// [[program code, program name, module file base], ...] of the programs the
// session's user has rights for.
Variant programs(const ServiceSession &session);
// Two rows: setting names, then their values (the session's company);
// empty when the company has none.
Variant systemSettings(const ServiceSession &session);
// The text of a message in "CHS", "CHT" or "ENG" (simplified Chinese for
// anything else); empty when the catalogue has no such message.
QString message(Storage &storage, const QString &type, const QString &id, const QString &language);

} // namespace Catalogue

} // namespace tessaro::server
