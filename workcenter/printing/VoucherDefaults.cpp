/*
 * Looks up the workstation's default print format for a program and voucher key in an INI file.
 * The file is opened on each lookup, so defaults written in the meantime are seen.
 */
#include "printing/VoucherDefaults.h"

#include "environment/StewardIni.h"

#include "core/IniFile.h"

#include <QDir>

namespace {
const QString kSection = QStringLiteral("VoucherFormatDef");
// Stored when no default is set, and also used as the fallback when the key is missing.
const QString kNone = QStringLiteral("<New>");
} // namespace

VoucherDefaults::VoucherDefaults(QString fileName)
    : m_fileName(std::move(fileName))
{
}

QString VoucherDefaults::defaultFileName()
{
    const TStewardIniC config;
    // Without a client path the file name is empty, and formatFor then always answers empty.
    if (config.ClientPath().isEmpty())
        return {};
    return QDir(config.ClientPath()).filePath(QStringLiteral("UserDef.ini"));
}

QString VoucherDefaults::keyOf(const QString &program, const QString &voucherKey)
{
    // Program "cndi02" with key "NO=5" gives "CNDI02_NO$EQUAL$5". Replacing works on a copy, so
    // the caller's key is unchanged.
    return program.toUpper() + QLatin1Char('_') + QString(voucherKey).replace(QLatin1Char('='), QStringLiteral("$EQUAL$"));
}

QString VoucherDefaults::formatFor(const QString &program, const QString &voucherKey) const
{
    if (m_fileName.isEmpty())
        return {};
    const tessaro::IniFile file(m_fileName);
    const QString value = file.value(kSection, keyOf(program, voucherKey), kNone);
    // The comparison ignores case, so "<new>" also means no default.
    return value.compare(kNone, Qt::CaseInsensitive) == 0 ? QString() : value;
}
