/*
 * Builds the paths of grid view files and keeps each dataset field's column position, display
 * width and, for numeric fields, display format as keys of an INI section. Paths use forward
 * slashes and folders end in one. Program codes and user ids must be single plain names before
 * they become part of a path. Read ignores values whose position or width cannot be read.
 */
#include "settings/GridViews.h"

#include "environment/ClientFolders.h"

#include "core/IniFile.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "environment/StewardIni.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

using tessaro::ClientDataSet;
using tessaro::Field;

namespace GridViews {

namespace {

// Widths a grid can show, in characters.
constexpr int MaxWidth = 1000;
// Longest display format Read accepts, counted after the parts are joined again.
constexpr int MaxFormatLength = 100;

QString withSeparator(QString path)
{
    // "C:\views" gives "C:/views/"; an empty path stays empty.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool isPlainName(const QString &name)
{
    // Rejects empty names, "." and "..", either separator and NUL, so the name joined to a folder
    // stays one entry of it.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

std::optional<int> numberOf(const QString &text)
{
    bool ok = false;
    // Surrounding blanks are allowed: " 12 " gives 12, while "" or "1.5" gives none.
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

QString Folder()
{
    const TStewardIniC config;
    const tessaro::IniFile file(config.ConfigFile());
    const QString configured
        = file.value(QStringLiteral("Client Components"), QStringLiteral("GridViewDataPath")).trimmed();
    // A configured path is used even if it does not exist; only a blank value falls back to
    // c_data.
    if (!configured.isEmpty())
        return withSeparator(configured);
    return withSeparator(ClientFolders::Writable(config.ClientPath(), QStringLiteral("c_data")));
}

QString FileName(const QString &programCode)
{
    if (!isPlainName(programCode.trimmed()))
        return {};
    // Trimmed and upper-cased: "ab12 " gives "AB12C.ugs".
    return programCode.trimmed().toUpper() + QStringLiteral("C.ugs");
}

QString UserFolder(const QString &folder, const QString &userId)
{
    if (!isPlainName(userId.trimmed()) || folder.trimmed().isEmpty())
        return {};
    // Folder "views" and user " u01" give "views/u01/".
    return withSeparator(folder) + userId.trimmed() + QLatin1Char('/');
}

QString SectionName(const QString &dataSetName, int bodyNumber)
{
    // Case-insensitive: "cdsBody2" with 1 gives "cdsBody2_1"; number 0 or any other name keeps the
    // name.
    if (bodyNumber > 0 && dataSetName.toUpper().contains(QLatin1String("CDSBODY")))
        return dataSetName + QLatin1Char('_') + QString::number(bodyNumber);
    return dataSetName;
}

void Write(tessaro::IniFile &file, const QString &section, const ClientDataSet &dataSet)
{
    // Old keys go first so that fields the dataset no longer has do not stay in the section.
    const QStringList old = file.keys(section);
    for (const QString &key : old)
        file.removeKey(section, key);
    const QList<Field *> fields = dataSet.fields();
    for (const Field *field : fields) {
        QString value = QString::number(field->index()) + QLatin1Char(';') + QString::number(field->displayWidth());
        // A numeric field at index 2, width 10, format "#,##0.00" is written "2;10;#,##0.00".
        if (tessaro::FieldTypes::isNumeric(field->dataType()))
            value += QLatin1Char(';') + field->displayFormat();
        file.setValue(section, field->fieldName(), value);
    }
}

int Read(const tessaro::IniFile &file, const QString &section, ClientDataSet &dataSet)
{
    int changed = 0;
    const QStringList keys = file.keys(section);
    for (const QString &key : keys) {
        const QString value = file.value(section, key);
        Field *field = dataSet.findField(key);
        if (value.trimmed().isEmpty() || !field)
            continue;
        const QStringList parts = value.split(QLatin1Char(';'));
        const auto position = numberOf(parts.value(0));
        const auto width = numberOf(parts.value(1));
        // Position must be a non-negative integer and width 1 to MaxWidth; "3;0" and "x;10" are
        // skipped.
        if (!position || *position < 0 || !width || *width <= 0 || *width > MaxWidth)
            continue;
        field->setDisplayWidth(*width);
        // Parts after the second are joined again because a format may itself contain ';'.
        const QString format = parts.mid(2).join(QLatin1Char(';'));
        if (format.size() > MaxFormatLength)
            continue;
        // A blank format, or any format on a non-numeric field, is ignored; the column position is
        // applied last.
        if (tessaro::FieldTypes::isNumeric(field->dataType()) && !format.trimmed().isEmpty())
            field->setDisplayFormat(format);
        field->setIndex(*position);
        ++changed;
    }
    return changed;
}

QString FileToLoad(const QString &folder, const QString &userId, const QString &programCode)
{
    const QString name = FileName(programCode);
    if (name.isEmpty())
        return {};
    const QString userFolder = UserFolder(folder, userId);
    // The user's own file wins; the file directly in the folder is the fallback.
    if (!userFolder.isEmpty() && QFileInfo(userFolder + name).isFile())
        return userFolder + name;
    const QString shared = withSeparator(folder) + name;
    return QFileInfo(shared).isFile() ? shared : QString();
}

} // namespace GridViews
