#pragma once

#include <QString>

namespace tessaro {
class ClientDataSet;
class IniFile;
} // namespace tessaro

// Grid view files: a user's column order, widths and number formats of a
// program's datasets, in the file "<program code>C.ugs" of the grid view
// folder. Each dataset has a section (its name; a body dataset used with a
// number n "<name>_<n>"), each field a key: "position;width" and for numeric
// fields "position;width;display format".
namespace GridViews {

// The grid view folder ("GridViewDataPath" of section "Client Components" of
// the client configuration, else the client folder's "c_data"), with a
// trailing separator.
QString Folder();
// Empty for a program code that is no plain file name.
QString FileName(const QString &programCode);
// The user's own folder inside `folder`; empty without a folder or for a
// user id that is no plain folder name.
QString UserFolder(const QString &folder, const QString &userId);
QString SectionName(const QString &dataSetName, int bodyNumber = 0);

// The section of `section` replaced by the dataset's fields as they are now.
void Write(tessaro::IniFile &file, const QString &section, const tessaro::ClientDataSet &dataSet);
// For each key with a value and a field of that name: display width, display
// format of a numeric field when not blank, then column position. A value
// that cannot be read leaves its field as it is. Answers the fields changed.
int Read(const tessaro::IniFile &file, const QString &section, tessaro::ClientDataSet &dataSet);

// The file to read: the user's own when it exists, else the shared one
// directly in the folder; empty when neither exists.
QString FileToLoad(const QString &folder, const QString &userId, const QString &programCode);

} // namespace GridViews
