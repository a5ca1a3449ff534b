/*
 * Accepts client-sent statements only when they are deletions of one record's attachments, and
 * carries them out through Attachments::removeAll inside a single write transaction. parse matches
 * each statement against one fixed pattern, takes its three quoted values out and checks the
 * company and the user's delete right through mayDelete. run parses the whole list before anything
 * is written and answers the first refusal at once, so a list is applied either completely or not
 * at all.
 */
#include "services/AttachmentStatements.h"
#include "services/Attachments.h"
#include "services/ServiceSession.h"
#include "storage/SqlNames.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace tessaro::server {

namespace {

QString unquoted(const QString &literal)
{
    // Drops the outer quotes and turns each doubled quote back into one: 'O''Neil' becomes O'Neil.
    QString text = literal.mid(1, literal.size() - 2);
    return text.replace(QStringLiteral("''"), QStringLiteral("'"));
}

} // namespace

AttachmentStatements::AttachmentStatements(ServiceSession &session)
    : m_session(session)
{
}

AttachmentStatements::Delete AttachmentStatements::parse(const QString &statement, QString &error) const
{
    // A literal is a quote, then any run of non-quote characters or doubled quotes, then a quote,
    // so a single quote can only close it and cannot start further SQL.
    static const QString literal = QStringLiteral("('(?:[^']|'')*')");
    static const QRegularExpression form(
        QStringLiteral("^\\s*DELETE\\s+FROM\\s+ATTACH\\s+WHERE\\s+Parent\\s*=\\s*%1\\s+AND\\s+CompanyID\\s*=\\s*%1"
                       "\\s+AND\\s+KeyValues\\s*=\\s*%1\\s*;?\\s*$")
            .arg(literal),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(statement);
    if (!m.hasMatch()) {
        error = QStringLiteral("Only the removal of a record's attachments is accepted: %1")
                    .arg(statement.simplified().left(120));
        return {};
    }
    // Program and company are trimmed, but the key text is kept exactly as sent, because it must
    // equal the stored KeyValues text.
    Delete d { unquoted(m.captured(1)).trimmed(), unquoted(m.captured(2)).trimmed(), unquoted(m.captured(3)) };
    if (d.company != m_session.company())
        error = QStringLiteral("The attachments of company %1 belong to another session.").arg(d.company);
    else if (!mayDelete(d))
        error = QStringLiteral("%1 may not delete this record of %2.").arg(m_session.user(), d.program);
    // The values are returned even when refused; run looks at error first and discards them then.
    return d;
}

bool AttachmentStatements::mayDelete(const Delete &d) const
{
    const Rights rights = m_session.rightsFor(d.program);
    if (!rights.canRun())
        return false;
    bool keyFits = false;
    // keyFits comes back false when the key text does not split into one value per key column of
    // the program; such a statement is refused whatever the rights.
    const std::optional<Attachments::Owner> owner = Attachments::recordOwner(m_session, d.program, d.key, &keyFits);
    if (!keyFits)
        return false;
    // A record that is still there is judged as its delete would be. The
    // record's own delete usually ran first: what is left of it needs the
    // right to delete one's own records.
    if (!owner)
        return rights.canDelete(m_session.user(), m_session.userGroup());
    return rights.canDelete(owner->creator, owner->group);
}

QString AttachmentStatements::run(const Variant &statements)
{
    m_session.require();
    // A single statement may arrive as a plain value rather than an array. Entries that are empty
    // or blank are skipped rather than refused.
    const VariantList list = statements.isArray() ? statements.toList() : VariantList { statements };
    QList<Delete> deletes;
    for (const Variant &statement : list) {
        if (statement.isEmptyOrNull() || statement.toString().trimmed().isEmpty())
            continue;
        QString error;
        const Delete d = parse(statement.toString(), error);
        if (!error.isEmpty())
            return error;
        deletes.append(d);
    }
    try {
        Storage &storage = m_session.storage();
        QSqlDatabase db = storage.connection();
        WriteTransaction transaction(storage, db);
        for (const Delete &d : deletes)
            Attachments::removeAll(db, d.program, d.company, d.key);
        transaction.commit();
        return {};
    } catch (const Exception &e) {
        return e.message();
    }
}

} // namespace tessaro::server
