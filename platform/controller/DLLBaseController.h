#pragma once

// The one declaration shared by the host and every module: the host calls the
// virtual operations by their position, so the order of the operations and of
// the data fields below must never change.

#include "core/Variant.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Notification codes passed to OnNotify.
enum ControllerNotification : int {
    ncCreated = 0x100,
    ncShow = 0x110,
    ncHide = 0x120,
    ncDestroy = 0x130,
    ncClose = 0x140,
};

class TDLLBaseController
{
public:
    // Data fields the host reads and writes directly.
    tessaro::Variant HostObject;
    qint32 ResultCode = 0;
    tessaro::Variant ResultValue;
    std::function<void(int code, TDLLBaseController *sender)> OnNotify;

    virtual QString GetTitle() = 0;                                                     // 0
    virtual bool GetVisible() = 0;                                                      // 1
    virtual void SetVisible(bool visible) = 0;                                          // 2
    virtual quintptr GetHandle() = 0;                                                   // 3
    virtual int InitForm(tessaro::Variant &startArray) = 0;                             // 4
    virtual int SetStartCondition(tessaro::Variant &value) = 0;                         // 5
    virtual int SetRunMode(int mode, int flags, tessaro::Variant &parameter) = 0;       // 6
    virtual tessaro::Variant ShowFormModal() = 0;                                       // 7
    virtual void FreeForm(bool silent) = 0;                                             // 8
    virtual int GetSessionInfo(tessaro::Variant &info) = 0;                             // 9
    virtual bool IsFormFree() = 0;                                                      // 10
    virtual void DoCreated() { Notify(ncCreated); }                                     // 11
    virtual void DoShow(QObject *) { Notify(ncShow); }                                  // 12
    virtual void DoHide(QObject *) { Notify(ncHide); }                                  // 13
    virtual void DoDestroy(QObject *) { Notify(ncDestroy); }                            // 14
    virtual void DoClose(QObject *, TCloseAction &) { Notify(ncClose); }                // 15
    virtual void Notify(int code)                                                       // 16
    {
        if (OnNotify)
            OnNotify(code, this);
    }
    virtual void ReservedHook() {}                                                      // 17

    // Declared after the slots so that it takes no slot before them.
    virtual ~TDLLBaseController() = default;
};

// The module's only export.
extern "C" {
typedef TDLLBaseController *(*GetControllerFunc)();
}
