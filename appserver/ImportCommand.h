#pragma once

#include <QString>

namespace tessaro::server {

// tessaro-appserver --import: the import of the candidate window for an
// administrator without one, on the embedded storage of a folder or the
// storage a daemon's configuration names.
struct ImportCommand {
    QString file;
    QString dataDir; // SQLite folder; or
    QString configFile; // a daemon's configuration
    QString company, user;
    QString mappingFile;
    QString languageFolder; // the client's MultiLanguage folder, for captions
    bool updateExisting = false;
    bool skipRefused = false;

    // Prints the check's report (row, column, message) and a summary; 0 when
    // the rows were stored, 1 when nothing was stored.
    int run() const;
};

} // namespace tessaro::server
