#pragma once

#include <QSqlDatabase>
#include <QString>

namespace tessaro::server {

// Deletes the attachment rows (ATTACH) of one record on `db`, inside the
// caller's transaction: a record's files go with the record.
void removeRecordAttachments(QSqlDatabase db, const QString &program, const QString &company, const QString &key);

} // namespace tessaro::server
