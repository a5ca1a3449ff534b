/*
 * Finds the file this library was loaded from and creates the host's controller through the class
 * reference that a controller unit assigns at load time.
 */
#include "host/DLLFunc.h"

#include "core/Exception.h"

#include <QFileInfo>

#include <dlfcn.h>

ControllerClass DLLControllerClass = nullptr;
FormClass frmVoredirClass = nullptr;

QString ModuleFilePath()
{
    Dl_info info{};
    // dladdr on an exported function of this library names the file it was loaded from; an empty
    // string is returned when that lookup fails.
    if (dladdr(reinterpret_cast<void *>(&GetController), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

TDLLBaseController *GetController()
{
    if (!DLLControllerClass)
        throw tessaro::Exception(
                QStringLiteral("ORV DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible"));
    return DLLControllerClass();
}
