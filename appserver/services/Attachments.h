#pragma once

#include "core/Variant.h"

#include <QSqlDatabase>
#include <optional>

namespace tessaro::server {

class ServiceSession;

// The files attached to a record, kept in ATTACH per program, company and
// record key text (the record's key values joined by "||"). The company is
// always the session's. Listing and reading need the program's rights at
// all; adding and removing need the right to change that very record, as a
// change of the record checks it. Content travels as base64 text.
class Attachments
{
public:
    explicit Attachments(ServiceSession &session);

    // The largest file accepted, in bytes: company setting ATTMAXMB (in MB,
    // ADMSS), 20 MB when unset.
    qint64 maxFileSize() const;

    // [max file size, [[SeqNo, FileName, size, AddDate, AddTime, UserID], ...]] by SeqNo.
    Variant list(const QString &program, const QString &key) const;
    // The key texts of the program's records that have attachments, sorted,
    // as rows of one column. Read where writes are, so a file just added counts.
    Variant keys(const QString &program) const;
    // The file's content as base64 text.
    QString read(const QString &program, const QString &key, int seqNo) const;
    // Stores one file under the next number and answers that number.
    int add(const QString &program, const QString &key, const QString &keyFields, const QString &fileName,
        const QString &base64);
    void remove(const QString &program, const QString &key, int seqNo);

    struct Owner {
        QString creator, group;
    };
    // Creator and group of the program's record the key text names; none
    // when no such record, or when the key text does not have one value per
    // key column (`keyFits` false then).
    static std::optional<Owner> recordOwner(
        ServiceSession &session, const QString &program, const QString &key, bool *keyFits = nullptr);
    // Deletes the attachment rows of one record on `db`, inside the caller's transaction.
    static void removeAll(QSqlDatabase db, const QString &program, const QString &company, const QString &key);

private:
    void requireRead(const QString &program) const;
    void requireChange(const QString &program, const QString &key) const;
    [[noreturn]] void refuse(const QString &id, const QStringList &args) const;
    // Databases made before content was kept get its columns on first use.
    void ensureColumns() const;

    ServiceSession &m_session;
};

} // namespace tessaro::server
