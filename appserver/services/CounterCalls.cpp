/*
 * Dispatches a named counter call to the service that answers it. The caller's [company, database]
 * pair is checked against the session before any call runs. Arguments are read by position, and a
 * missing position reads as empty text. Row queries go to ClientSql, statements to
 * AttachmentStatements, attachment calls to Attachments and preference calls to Preferences, each
 * built on this session for the one call. A name that matches none raises an Exception.
 */
#include "services/CounterCalls.h"
#include "services/AttachmentStatements.h"
#include "services/Attachments.h"
#include "services/ClientSql.h"
#include "services/Preferences.h"
#include "services/ServiceSession.h"

#include "core/Exception.h"

namespace tessaro::server {

namespace {

// Case-insensitive, so "SimpleSql" and "SimpleSQL" both match.
bool is(const QString &name, const char *call)
{
    return name.compare(QLatin1String(call), Qt::CaseInsensitive) == 0;
}

} // namespace

CounterCalls::CounterCalls(ServiceSession &session)
    : m_session(session)
{
}

Variant CounterCalls::call(const QString &nameText, const Variant &args, const Variant &sessionValues)
{
    const QString name = nameText.trimmed();
    // An empty or non-array sessionValues yields empty company and database texts for the check
    // below.
    const VariantList own = sessionValues.isArray() ? sessionValues.toList() : VariantList {};
    m_session.requireOwn(own.value(0).toString(), own.value(1).toString());
    // A bare value, such as a lone SQL text, becomes a one-element list so that it still sits at
    // position 0.
    const VariantList list = args.isArray() ? args.toList() : VariantList { args };
    auto text = [&list](int i) { return list.value(i).toString(); };

    if (is(name, "SimpleSql") || is(name, "QueryUDFData")) {
        // The database named in the arguments (position 2) is checked as well, with no company.
        m_session.requireOwn({}, text(2));
        // The program the client runs, when it says; else the user's rights for every program.
        m_session.requireQueryRight(own.value(2).toString());
        // Position 4 holds the statement's parameter values; anything but an array passes none.
        const Variant values = list.value(4);
        return ClientSql(m_session.storage(), m_session.database(), m_session.language())
            .rows(text(0), text(1), values.isArray() ? values.toList() : VariantList {});
    }
    if (is(name, "TransactionSQL"))
        return AttachmentStatements(m_session).run(list.value(0));
    // The attachment window's calls: [program, key text, ...].
    if (is(name, "AnnexKeys"))
        return Attachments(m_session).keys(text(0));
    if (is(name, "AnnexList"))
        return Attachments(m_session).list(text(0), text(1));
    // A missing or non-numeric index reads as 0.
    if (is(name, "AnnexRead"))
        return Attachments(m_session).read(text(0), text(1), int(list.value(2).toInt64Or(0)));
    if (is(name, "AnnexAdd"))
        return Attachments(m_session).add(text(0), text(1), text(2), text(3), text(4));
    if (is(name, "AnnexRemove")) {
        Attachments(m_session).remove(text(0), text(1), int(list.value(2).toInt64Or(0)));
        return Variant();
    }
    if (is(name, "GetUserDefine")) {
        m_session.requireOwnUser(text(0), text(1));
        return Preferences(m_session).read(text(2), text(3));
    }
    if (is(name, "SetUserDefine")) {
        // The ownership failure is answered as text, fitting this call's "" or reason result;
        // GetUserDefine lets it raise.
        try {
            m_session.requireOwnUser(text(0), text(1));
        } catch (const Exception &e) {
            return e.message();
        }
        return Preferences(m_session).write(text(2), text(3), text(4));
    }
    throw Exception(QStringLiteral("Unknown counter call \"%1\".").arg(name));
}

} // namespace tessaro::server
