#pragma once

#include "forms/ConditionBuilder.h"

#include <memory>

class TfrmBase;
class TQBEForm;

// The maintenance window's condition builder: the condition dialog set up
// on the window's data, and the saved-condition menu of its Query button.
std::unique_ptr<TConditionBuilder> CreateQBEConditionBuilder(TfrmBase *form);

// The dialog of a builder made above; nullptr for any other builder.
TQBEForm *QBEFormOf(TConditionBuilder *builder);
