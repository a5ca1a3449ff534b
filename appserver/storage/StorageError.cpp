#include "storage/StorageError.h"
#include "storage/StorageDriver.h"

#include <QRegularExpression>
#include <QSqlError>
#include <atomic>

namespace tessaro::server {

StorageError::StorageError(const QString &what, const QSqlError &error)
    : Exception(error.text().trimmed().isEmpty() ? what : what + QStringLiteral(": ") + error.text().trimmed())
{
}

StorageError::~StorageError() = default;

ClientSqlError::ClientSqlError(ClientFailure failure, const QString &detail)
    : StorageError(detail)
    , m_failure(failure)
{
}

ClientSqlError::~ClientSqlError() = default;

StorageDriver::~StorageDriver() = default;

namespace {
std::atomic<StorageDriver::CancelCheck> s_cancelCheck { nullptr };
}

void StorageDriver::setCancelCheck(CancelCheck check)
{
    s_cancelCheck = check;
}

StorageDriver::CancelCheck StorageDriver::cancelCheck()
{
    return s_cancelCheck.load();
}

void StorageDriver::beginClientStatement(QSqlDatabase &, const QDeadlineTimer &) { }

void StorageDriver::endClientStatement(QSqlDatabase &) { }

bool isValidDatabaseName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,19}$"));
    return pattern.match(name).hasMatch();
}

} // namespace tessaro::server
