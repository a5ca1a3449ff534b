/*
 * Runs the options dialog modally for a maintenance window. On OK, its focus, keep-on-add and
 * number-format choices are copied onto the window and its data module.
 */
#include "forms/FormOptions.h"

#include "core/Dialogs.h"
#include "datamodules/BaseCD.h"
#include "forms/BaseCF.h"
#include "settings/OptionsCF.h"

namespace FormOptions {

void Apply(TfrmBase &form, const TfrmOptions &dialog, bool colourWasOn)
{
    form.SetIsFocusPageOne(dialog.IsFocusPageOne());
    form.SetIsKeepOnAdd(dialog.IsKeepOnAdd());
    // Colour management goes at once; it comes back only with the next start.
    if (colourWasOn && !dialog.IsColorManage())
        form.SwitchColourManagementOff();
    if (TdmBase *dm = form.dmBase())
        dm->SetNumberOptions(
            dialog.QuantityAutoZero(), dialog.QuantityThousand(), dialog.MoneyAutoZero(), dialog.MoneyThousand());
}

bool Run(TfrmBase &form)
{
    // Read before the dialog opens, so Apply compares against the state the user started from.
    const bool colourWasOn = form.IsColorManage();
    TfrmOptions dialog(&form);
    // Any result but OK leaves the window unchanged and returns false.
    if (dialog.ShowModal() != tessaro::mrOk)
        return false;
    Apply(form, dialog, colourWasOn);
    return true;
}

} // namespace FormOptions
