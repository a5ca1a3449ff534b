#pragma once

#include "core/Exception.h"

#include <QSqlError>

namespace tessaro::server {

// A failure of the storage layer; the text names what failed and why.
class StorageError : public tessaro::Exception
{
public:
    using Exception::Exception;
    StorageError(const QString &what, const QSqlError &error);
    ~StorageError() override;
};

} // namespace tessaro::server
