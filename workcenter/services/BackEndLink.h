#pragma once

#include "core/Automation.h"

#include <functional>

// How a service object reaches the back end: asked on every call, so that a
// service handed out before the login works once the session is there.
using BackEndLink = std::function<tessaro::AutomationRef()>;

// Forwards `member` with the caller's list, so by-reference arguments come back.
tessaro::Variant forwardCall(const BackEndLink &link, const QString &member, tessaro::VariantList &args,
                             int requiredArgs);
