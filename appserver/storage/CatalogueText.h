#pragma once

#include <QString>

namespace tessaro::server {

class Storage;

// The text of a message of the catalogue (ADMMS) in "CHS", "CHT" or "ENG"
// (simplified Chinese for anything else); empty when there is no such message.
QString catalogueText(Storage &storage, const QString &type, const QString &id, const QString &language);

} // namespace tessaro::server
