#pragma once

#include "platform_export.h"

#include <QString>
#include <exception>

namespace tessaro {

// The text of any error: our own carry it as they are, others are read as UTF-8.
TESSARO_PLATFORM_EXPORT QString messageOf(const std::exception &error);

} // namespace tessaro
