#pragma once

#include "data/ClientDataSet.h"

// Whether a row of the dataset is being edited or added.
inline bool isEditing(const tessaro::ClientDataSet *dataSet)
{
    return dataSet
        && (dataSet->state() == tessaro::DataSetState::Edit || dataSet->state() == tessaro::DataSetState::Insert);
}
