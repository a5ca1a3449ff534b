#pragma once

#include "controller/DLLBaseController.h"

#include <QLibrary>
#include <QString>

#include <memory>

// A loaded module file and its controller factory.
class ModuleLoader
{
public:
    // The module file of a program code: CNDI02 -> <folder>/CNDI02C.so.
    static QString moduleFileOf(const QString &folder, const QString &programCode);
    // A program code names a file: letters and digits only, so that no code
    // can reach outside the module folder.
    static bool isValidProgramCode(const QString &programCode);

    // Loads the file and binds GetController; false with errorString() on failure.
    bool load(const QString &fileName);
    QString errorString() const { return m_error; }
    // After a failed load: true when the file was not there at all.
    bool fileMissing() const { return m_fileMissing; }
    GetControllerFunc getController() const { return m_getController; }

private:
    std::unique_ptr<QLibrary> m_library;
    GetControllerFunc m_getController = nullptr;
    QString m_error;
    bool m_fileMissing = false;
};
