#pragma once

#include "services/BackEndLink.h"

class QWidget;

// The lookup windows the manager hands out as Com_PickWin. The windows live
// here; their rows come from the back end. Every window runs modally through
// the dialog seam.
class LookupService : public tessaro::DispatchObject
{
public:
    explicit LookupService(BackEndLink link);

private:
    tessaro::Variant f2GetData(tessaro::VariantList &args);
    tessaro::Variant showInputDay(tessaro::VariantList &args);
    tessaro::Variant getPhrase2(tessaro::VariantList &args);
    tessaro::Variant popupAddress(tessaro::VariantList &args);
    tessaro::Variant showCharacters(tessaro::VariantList &args);
    tessaro::Variant getCalcValue(tessaro::VariantList &args);

    // The caller's window from a handle argument, as the dialogs' parent.
    static QWidget *windowOf(const tessaro::Variant &handle);

    BackEndLink m_link;
};
