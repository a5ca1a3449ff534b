/*
 * Builds export paths. Folder joins the working directory, "c_data" and a folder for the user;
 * FileName joins the program code and a local time stamp. Both pass the session's names through
 * plainName so they stay inside that folder.
 */
#include "export/ExportFiles.h"

#include "environment/ClientFolders.h"

#include <QDir>

namespace ExportFiles {

namespace {

// A name from the session stays one file name: no separators, no "..".
QString plainName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // "." or ".." alone would name the folder itself or its parent, so each becomes "_".
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_");
    return name;
}

} // namespace

QString Folder(const QString &workingDirectory, const QString &userId)
{
    return QDir(workingDirectory).filePath(QStringLiteral("c_data/") + plainName(userId));
}

bool EnsureFolder(const QString &folder)
{
    return ClientFolders::Ensure(folder);
}

QString FileName(const QString &programCode, const QDateTime &at)
{
    return plainName(programCode) + QLatin1Char('_') + at.toString(QStringLiteral("yyyyMMddhhmmss"))
        + QStringLiteral(".xlsx");
}

} // namespace ExportFiles
