#include "storage/StorageError.h"
#include "storage/StorageDriver.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlError>

Q_LOGGING_CATEGORY(lcStorage, "tessaro.appserver.storage")

namespace tessaro::server {

namespace {
thread_local bool t_failed = false;
} // namespace

StorageError::StorageError(const QString &what, const QSqlError &error)
    : Exception(what)
    , m_detail(error.text().trimmed())
    , m_code(error.nativeErrorCode())
{
    t_failed = true;
    if (!m_detail.isEmpty())
        qCWarning(lcStorage).noquote() << what.left(200) << "-" << m_detail;
}

StorageError::~StorageError() = default;

bool StorageError::takeFailureMark()
{
    const bool failed = t_failed;
    t_failed = false;
    return failed;
}

LockTimeoutError::~LockTimeoutError() = default;

StorageDriver::~StorageDriver() = default;

bool isValidDatabaseName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,19}$"));
    return pattern.match(name).hasMatch();
}

} // namespace tessaro::server
