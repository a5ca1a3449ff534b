#pragma once

#include "platform_export.h"

#include <QString>
#include <exception>

namespace tessaro {

// Every error of the system carries a text; the host sees only that text.
class TESSARO_PLATFORM_EXPORT Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

// The silent abort: undoes the operation in hand without a dialog of its own;
// command handling swallows it.
class TESSARO_PLATFORM_EXPORT EAbort : public Exception
{
public:
    EAbort();
    ~EAbort() override;
};

// A variant value that cannot be converted to the requested kind.
class TESSARO_PLATFORM_EXPORT EVariantError : public Exception
{
public:
    using Exception::Exception;
    ~EVariantError() override;
};

// A late-bound call that failed: unknown member, unknown program id, wrong arguments.
class TESSARO_PLATFORM_EXPORT EOleError : public Exception
{
public:
    using Exception::Exception;
    ~EOleError() override;
};

// Raises the silent abort.
[[noreturn]] TESSARO_PLATFORM_EXPORT void Abort();

} // namespace tessaro
