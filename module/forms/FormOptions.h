#pragma once

class TfrmBase;
class TfrmOptions;

// The options command of a maintenance window: the options dialog shown
// modally, then what changed applied to the window. The dialog only shows
// and remembers the choices.
namespace FormOptions {

// Shows the options of `form` modally and applies what changed to it.
bool Run(TfrmBase &form);
// Applies the dialog's choices to the window; `colourWasOn` as it was before.
void Apply(TfrmBase &form, const TfrmOptions &dialog, bool colourWasOn);

} // namespace FormOptions
