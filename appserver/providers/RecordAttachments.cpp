/*
 * Deletes one record's ATTACH rows on the caller's connection, matched by program, company and key
 * together.
 */
#include "providers/RecordAttachments.h"
#include "storage/Storage.h"

namespace tessaro::server {

void removeRecordAttachments(QSqlDatabase db, const QString &program, const QString &company, const QString &key)
{
    // All three values must match, so the same key under another program or company keeps its
    // attachments.
    execQuery(db, QStringLiteral("DELETE FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ?"),
        { program, company, key }, QStringLiteral("Cannot remove the attachments"));
}

} // namespace tessaro::server
