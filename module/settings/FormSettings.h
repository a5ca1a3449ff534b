#pragma once

class TfrmBase;
class TMT_Doc;

// What a maintenance window does with its layout document and grid views.
namespace FormSettings {

// The window's layout document from the application server (GetFormat with
// the company and the program code); the default document when the server
// has none, answers nothing usable or cannot be reached.
void LoadLayoutDoc(TfrmBase &form, TMT_Doc &doc);
// The document on the window's components and on each of its data grids.
void ApplyLayout(TfrmBase &form);
// Grid views of every dataset of the window's data module.
void SaveGridViews(TfrmBase &form);
void LoadGridViews(TfrmBase &form);

} // namespace FormSettings
