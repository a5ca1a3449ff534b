/*
 * Serves lookup definitions to a client through named methods registered in the constructor.
 * Connect opens the session; the two lookup methods first require that session, then read the
 * definition by table and id. GetLookupColumns answers the column names and captions as two
 * comma-joined texts. GetLookupData runs the definition's SQL through a cursor on the session's
 * database and answers each row as a list of texts or nulls. Every call goes through invoke, which
 * wraps the dispatch in Refusals::withoutDriverText.
 */
#include "objects/LookupServer.h"
#include "objects/ServerSession.h"
#include "providers/SqlCursor.h"
#include "services/Refusals.h"
#include "storage/Storage.h"

#include "core/Exception.h"

namespace tessaro::server {

LookupServer::LookupServer(std::shared_ptr<Storage> storage)
    : m_storage(std::move(storage))
    , m_session(std::make_shared<ServerSession>(*m_storage))
{
    addMethod(QStringLiteral("Connect"), [this](VariantList &args) {
        requireArgs(QStringLiteral("Connect"), args, 1);
        return Variant(m_session->connectMember(args));
    });
    addMethod(QStringLiteral("GetLookupColumns"), [this](VariantList &args) {
        requireArgs(QStringLiteral("GetLookupColumns"), args, 2);
        const LookupDefinition d = definition(args[0], args[1]);
        return Variant::fromList({Variant(d.columns.join(QLatin1Char(','))), Variant(d.captions.join(QLatin1Char(',')))});
    });
    addMethod(QStringLiteral("GetLookupData"), [this](VariantList &args) {
        requireArgs(QStringLiteral("GetLookupData"), args, 2);
        const LookupDefinition d = definition(args[0], args[1]);
        SqlCursor cursor(*m_storage, m_session->database(), m_session->language(), false, true);
        // The definition's SQL is resolved for the session's database before it runs, and no
        // parameters are bound.
        cursor.open(m_storage->resolve(d.sql, m_session->database()), {});
        VariantList rows;
        while (const std::optional<QSqlRecord> record = cursor.next()) {
            VariantList row;
            for (int i = 0; i < record->count(); ++i)
                row.append(record->value(i).isNull() ? Variant::null() : Variant(record->value(i).toString()));
            rows.append(Variant::fromList(row));
        }
        return Variant::fromList(rows);
    });
}

LookupServer::~LookupServer() = default;

Variant LookupServer::invoke(const QString &member, VariantList &args)
{
    return Refusals::withoutDriverText(
        *m_storage, m_session->language(), member, [&] { return DispatchObject::invoke(member, args); });
}

LookupDefinition LookupServer::definition(const Variant &table, const Variant &id) const
{
    // Both lookup methods reach this before any read, so they refuse a session that has not
    // connected.
    m_session->requireConnected();
    const std::optional<LookupDefinition> d = LookupDefinition::read(*m_storage, table.toString(), id.toString());
    if (!d)
        throw Exception(QStringLiteral("No lookup %1/%2").arg(table.toString(), id.toString()));
    return *d;
}

} // namespace tessaro::server
