#pragma once

#include "core/Exception.h"
#include "core/Variant.h"
#include "platform_export.h"

namespace tessaro {

// Fills C-style placeholders (%s %d %u %f %g %e %x %c %%, with flags, width and
// precision such as %-10s or %8.2f) from args in order. A placeholder without
// a matching argument, or an argument of the wrong kind, raises
// EConvertError: the catalogue texts are data, so a bad one must not crash.
TESSARO_PLATFORM_EXPORT QString Format(const QString &pattern, const VariantList &args);

class TESSARO_PLATFORM_EXPORT EConvertError : public Exception
{
public:
    using Exception::Exception;
    ~EConvertError() override;
};

} // namespace tessaro
