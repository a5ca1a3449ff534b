#pragma once

#include "storage/StorageDriver.h"

#include "core/Exception.h"

#include <QSqlError>

namespace tessaro::server {

// A failure of the storage layer; the text names what failed and, for a
// failed statement, the database's reason. The database's text always goes
// to the server log; when the connection failed (it names hosts, ports and
// roles, or how the database is run) it goes there only.
class StorageError : public tessaro::Exception
{
public:
    using Exception::Exception;
    StorageError(const QString &what, const QSqlError &error);
    ~StorageError() override;

    // The database's text, empty when the failure was not the database's.
    const QString &detail() const { return m_detail; }
    // The SQLSTATE (or the driver's code) of the database's failure.
    const QString &code() const { return m_code; }

    // Whether the calling thread saw a database failure since the last
    // call, and clears the mark: a connection it holds may be broken.
    static bool takeFailureMark();
    // The same, leaving the mark.
    static bool failureMarked();

private:
    QString m_detail;
    QString m_code;
};

// A lock the request needed was not granted within the lock time limit.
class LockTimeoutError : public StorageError
{
public:
    using StorageError::StorageError;
    ~LockTimeoutError() override;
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
