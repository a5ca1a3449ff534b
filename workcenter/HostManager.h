#pragma once

#include "core/Automation.h"

// "HelmWorkCenter.Manager": the host's automation manager that every module
// receives and calls back.
class HostManager : public tessaro::DispatchObject
{
public:
    static constexpr int DependencyVersion = 8000;
    static constexpr int ProductId = 3;

    HostManager();
    ~HostManager() override;
};
