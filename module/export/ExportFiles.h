#pragma once

#include <QDateTime>
#include <QString>

// Where exports go: the working directory's "c_data" folder, one folder per
// user, files named by program code and time stamp.
namespace ExportFiles {

// working directory + "c_data/" + user
QString Folder(const QString &workingDirectory, const QString &userId);
// Creates the folder with its missing parents; false when it cannot be.
bool EnsureFolder(const QString &folder);
// program + "_" + yyyyMMddhhmmss + ".xlsx"
QString FileName(const QString &programCode, const QDateTime &at = QDateTime::currentDateTime());

} // namespace ExportFiles
