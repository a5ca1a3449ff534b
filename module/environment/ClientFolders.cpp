/*
 * Picks the folder for run-time files and makes it. Writable keeps the installation when mayWrite
 * finds it writable or creatable, and otherwise switches to the user's generic data location plus
 * "/Tessaro"; Ensure then creates whatever is missing.
 */
#include "environment/ClientFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ClientFolders {

namespace {

// A folder the user may write in, or make: its nearest existing folder is
// writable.
bool mayWrite(const QString &folder)
{
    QFileInfo info(folder);
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    // Walks up from the cleaned absolute path to the nearest folder that exists; reaching the
    // root, where the parent equals the path, gives false.
    while (!info.exists()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return false;
        path = parent;
        info = QFileInfo(path);
    }
    return info.isDir() && info.isWritable();
}

} // namespace

QString Writable(const QString &installation, const QString &subFolder)
{
    QString base = installation;
    if (installation.isEmpty() || !mayWrite(installation))
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessaro");
    return QDir(base).filePath(subFolder);
}

bool Ensure(const QString &folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

} // namespace ClientFolders
