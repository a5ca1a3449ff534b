#pragma once

#include "services/BackEndLink.h"

// The counter the manager hands out as Com_Counter: the named calls
// ("SimpleSql", "GetUserDefine", ...) and the system settings of a company.
class CounterService : public tessaro::DispatchObject
{
public:
    explicit CounterService(BackEndLink link);
};
