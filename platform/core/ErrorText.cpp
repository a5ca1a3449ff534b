#include "core/ErrorText.h"

#include "core/Exception.h"

namespace tessaro {

// Gets an error's text, taking our exceptions' QString directly and decoding others' what() as
// UTF-8.
QString messageOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

} // namespace tessaro
