/*
 * Implements the exception types; each keeps its message both as QString and as UTF-8 bytes, so
 * what() returns a pointer valid as long as the exception.
 */
#include "core/Exception.h"

namespace tessaro {

// m_utf8 is built from m_message after the move, which works because m_message is declared first.
Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    return m_utf8.constData();
}

EAbort::EAbort()
    : Exception(QStringLiteral("Operation aborted"))
{
}

EAbort::~EAbort() = default;
EVariantError::~EVariantError() = default;
EOleError::~EOleError() = default;

void Abort()
{
    throw EAbort();
}

} // namespace tessaro
