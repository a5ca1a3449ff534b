/*
 * Defines the virtual destructor of the abstract condition-builder interface.
 */
#include "forms/ConditionBuilder.h"

TConditionBuilder::~TConditionBuilder() = default;
