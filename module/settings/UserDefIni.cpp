/*
 * Reads and writes the default voucher formats kept in the workstation's UserDef.ini. The file is
 * loaded once in the constructor and saved after every change.
 */
#include "settings/UserDefIni.h"

#include "environment/StewardIni.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString Section = QStringLiteral("VoucherFormatDef");

} // namespace

TUserDefIni::TUserDefIni(const QString &fileName)
    : m_fileName(fileName)
{
    // An empty name resolves to UserDef.ini in the client folder, with backslashes turned into
    // slashes and exactly one separator before the file name.
    if (m_fileName.isEmpty()) {
        QString folder = TStewardIniC().ClientPath();
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        m_fileName = folder + QStringLiteral("UserDef.ini");
    }
    m_file.load(m_fileName);
}

QString TUserDefIni::keyOf(const QString &program, const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('='), QLatin1String("$EQUAL$"));
    // Line breaks would end the key early and start another.
    k.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // For example, program " ap " and key "A=B" give "AP_A$EQUAL$B".
    return program.trimmed().toUpper() + QLatin1Char('_') + k;
}

QString TUserDefIni::Get(const QString &program, const QString &key) const
{
    return m_file.value(Section, keyOf(program, key), NoFormat);
}

bool TUserDefIni::Set(const QString &program, const QString &key, const QString &value)
{
    // The value is trimmed and compared without case, so " <new> " also deletes.
    if (value.trimmed().compare(NoFormat, Qt::CaseInsensitive) == 0)
        return Delete(program, key);
    QString v = value;
    v.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    m_file.setValue(Section, keyOf(program, key), v);
    return save();
}

bool TUserDefIni::Delete(const QString &program, const QString &key)
{
    m_file.removeKey(Section, keyOf(program, key));
    const bool saved = save();
    // Reloading from disk keeps the object in step with the file even when the save failed and the
    // removal did not persist.
    m_file = tessaro::IniFile();
    m_file.load(m_fileName);
    return saved;
}

bool TUserDefIni::save()
{
    // The folder is created first, so a missing client folder does not by itself make the save
    // fail.
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    return m_file.save(m_fileName);
}
