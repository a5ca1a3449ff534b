#include "EmbeddedServer.h"

#include "core/Exception.h"
#include "environment/StewardRegistry.h"
#include "objects/Registration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace EmbeddedServer {

QString defaultFolder()
{
    const StewardRegistry::Key key;
    return key.value(QStringLiteral("ServerPath"));
}

bool start(const QString &folder, QString *error)
{
    if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("system.sqlite")))) {
        if (error)
            *error = QStringLiteral("No embedded databases in \"%1\" (create them with tessaro-appserver --init-db)")
                         .arg(folder);
        return false;
    }
    try {
        tessaro::server::registerServerObjects(tessaro::server::openSqliteStorage(folder));
        // The storage's pooled connections go while Qt's database registry
        // still exists, not at the end of the process after it.
        qAddPostRoutine([] { tessaro::server::unregisterServerObjects(); });
        return true;
    } catch (const tessaro::Exception &e) {
        if (error)
            *error = e.message();
        return false;
    }
}

} // namespace EmbeddedServer
