/*
 * Turns a program code into a module file path, checks the code, and loads that shared library
 * while binding its GetController export. Each failure leaves its message in m_error.
 */
#include "ModuleLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

QString ModuleLoader::moduleFileOf(const QString &folder, const QString &programCode)
{
    // The code is upper-cased and "C.so" is appended, so "cndi02" in "/opt/mods" gives
    // "/opt/mods/CNDI02C.so".
    return QDir(folder).filePath(programCode.toUpper() + QStringLiteral("C.so"));
}

bool ModuleLoader::isValidProgramCode(const QString &programCode)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{1,20}$"));
    return pattern.match(programCode).hasMatch();
}

bool ModuleLoader::load(const QString &fileName)
{
    // This flag is reset first, so fileMissing() describes only this call; a failure in load() or
    // in resolve() leaves it false.
    m_fileMissing = false;
    if (!QFileInfo::exists(fileName)) {
        m_fileMissing = true;
        m_error = QStringLiteral("Module file %1 not found").arg(fileName);
        return false;
    }
    // Each call replaces the previous library object.
    m_library = std::make_unique<QLibrary>(QFileInfo(fileName).absoluteFilePath());
    // The module and the host share one set of platform objects.
    m_library->setLoadHints(QLibrary::PreventUnloadHint);
    if (!m_library->load()) {
        m_error = m_library->errorString();
        return false;
    }
    m_getController = reinterpret_cast<GetControllerFunc>(m_library->resolve("GetController"));
    if (!m_getController) {
        m_error = QStringLiteral("%1 does not export GetController").arg(fileName);
        return false;
    }
    return true;
}
