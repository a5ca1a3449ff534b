#pragma once

#include "storage/StorageDriver.h"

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

// A client statement that was refused, stopped or failed; the text is the
// database's own, for the server log, never for the client.
class ClientSqlError : public StorageError
{
public:
    ClientSqlError(ClientFailure failure, const QString &detail);
    ~ClientSqlError() override;
    ClientFailure failure() const { return m_failure; }

private:
    ClientFailure m_failure;
};

} // namespace tessaro::server
