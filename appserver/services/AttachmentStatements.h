#pragma once

#include "core/Variant.h"

namespace tessaro::server {

class ServiceSession;

// "TransactionSQL": statements a client sends to change data directly. The
// only one accepted removes the attachment rows of one record:
//   DELETE FROM ATTACH WHERE Parent = '<program>' AND CompanyID = '<company>'
//   AND KeyValues = '<key text>'
// for the session's company and a program whose records the user may
// delete. The values are taken out of the text and bound, never run as
// text. All statements run in one transaction: one refused statement and
// nothing is done. Answers an empty text, or the reason.
class AttachmentStatements
{
public:
    explicit AttachmentStatements(ServiceSession &session);

    QString run(const Variant &statements);

private:
    struct Delete {
        QString program, company, key;
    };
    // Empty `error` when accepted.
    Delete parse(const QString &statement, QString &error) const;
    // The user's delete right for the record the key text names, by its
    // creator and group as a record delete checks it.
    bool mayDelete(const Delete &d) const;

    ServiceSession &m_session;
};

} // namespace tessaro::server
