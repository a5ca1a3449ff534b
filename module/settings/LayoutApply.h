#pragma once

#include "settings/LayoutFields.h"

#include <QString>

class QObject;
class QWidget;
class TfrmBase;
class TMT_Doc;

// Applying a layout document to a maintenance window: property settings by
// name on its components and on grid fields, required fields, and default
// texts of new rows. Whatever does not exist, is not meant for users to set
// (bindings, the window's internal state, names) or carries a value that
// does not fit the property is skipped; nothing raises.
namespace Layout {

// One setting on a component of `form` (the window itself, a control, a page,
// a menu command). True when it was applied.
bool SetComponentProperty(TfrmBase &form, QObject *component, const QString &name, const QString &value);

// Every component setting in document order, then the required master fields.
void ApplyToForm(TfrmBase &form, const TMT_Doc &doc);
// The field settings of the grid's element on the grid's dataset, then the
// column order by "Index" taken in text order; for a body grid (gdBodyN) the
// required fields of its dataset (cdsBodyN).
void ApplyToGrid(TfrmBase &form, QWidget *grid, const TMT_Doc &doc);

// A new master record: each data-aware combo box the document gives a
// DEFAULTTEXT gets it in its field.
void ApplyMasterDefaults(TfrmBase &form, const TMT_Doc &doc);

} // namespace Layout
