#pragma once

#include <QString>

// Where the client writes what it makes at run time (exports, grid views,
// alert logs): below the client installation when the user may write there,
// otherwise below the user's own data folder ($XDG_DATA_HOME/Tessaro), as an
// installed client in a system folder is read-only.
namespace ClientFolders {

// `installation` + `subFolder`, or the user's data folder + `subFolder`.
QString Writable(const QString &installation, const QString &subFolder);

// Makes the folder with every missing parent; true when it exists after.
bool Ensure(const QString &folder);

} // namespace ClientFolders
