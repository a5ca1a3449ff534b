#pragma once

#include "core/Variant.h"

#include <QString>

class QWidget;

// What the session object reads of the window that owns it: the code pages
// and character conversion its messages follow, what the validator and the
// lookup service are told, and the window its dialogs belong to. The main
// form implements it; a test can stand in without a window.
class TBrokersOwner
{
public:
    virtual ~TBrokersOwner() = default;

    // The window the session's dialogs and host calls belong to; none without one.
    virtual QWidget *BrokersWindow() = 0;
    virtual QString SystemCodePage() const = 0;
    virtual QString DisplayCodePage() const = 0;
    // 0 none, 1 to simplified, 2 to traditional characters.
    virtual quint8 FormConversionMode() const = 0;
    virtual QString ToSimplified(const QString &text) const = 0;
    virtual QString ToTraditional(const QString &text) const = 0;
    virtual int ProductId() const = 0;
    // 1 collects the lookup's parameters instead of asking the service, 2
    // answers with the result set beforehand.
    virtual quint8 LookupMode() const = 0;
    virtual void SetLookupParams(const tessaro::Variant &v) = 0;
    virtual const tessaro::Variant &LookupResult() const = 0;
    virtual bool FieldGroupAVisible() const = 0;
    virtual bool FieldGroupBVisible() const = 0;
    // The program whose reports print for this window.
    virtual QString ReportProgram() const = 0;
    // Runs after every message dialog of the session.
    virtual void AfterMessage() = 0;
};
