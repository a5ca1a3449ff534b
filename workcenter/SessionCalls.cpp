/*
 * Calls the back end by member name through BackEnd::call and turns the answers into host values.
 * login() checks the Login answer and binds the session with SetSession. companies() and
 * programs() read result rows into structs, where a missing column reads as an empty string.
 */
#include "SessionCalls.h"

#include "BackEnd.h"
#include "ui/HostTexts.h"

#include "core/Exception.h"

#include <QCoreApplication>

using tessaro::Variant;
using tessaro::VariantList;

namespace SessionCalls {

bool login(const tessaro::AutomationRef &backEnd, const QString &companyId, const QString &userId,
           const QString &password, HostSession &session, QString *error)
{
    VariantList args{companyId, userId, password};
    const Variant answer = BackEnd::call(backEnd, QStringLiteral("Login"), args);
    // A non-array or empty answer counts as a refusal, as does a false first item.
    const VariantList items = answer.isArray() ? answer.toList() : VariantList{};
    if (items.isEmpty() || !items.at(0).toBool()) {
        // The server's own text is one answer for every refusal, in English.
        if (error)
            *error = refusalText(backEnd, session.language);
        return false;
    }
    // Changes go to a copy, so the caller's session is untouched when the login is refused or when
    // SetSession raises.
    HostSession next = session;
    next.companyId = companyId;
    next.userId = userId;
    next.userName = items.value(2).toString();
    // An empty database name falls back to the company id: company "C01" with an empty item 3
    // gives database "C01".
    next.databaseName = items.value(3).toString().isEmpty() ? companyId : items.value(3).toString();
    VariantList bind{next.companyId, next.userId, next.databaseName};
    BackEnd::call(backEnd, QStringLiteral("SetSession"), bind);
    next.loggedIn = true;
    session = next;
    return true;
}

QString refusalText(const tessaro::AutomationRef &backEnd, const QString &language)
{
    try {
        VariantList args { QStringLiteral("E"), QStringLiteral("000090"), language };
        const QString text = BackEnd::call(backEnd, QStringLiteral("GetMessage"), args).toString().trimmed();
        // An empty text, like an exception, falls through to the host's own message.
        if (!text.isEmpty())
            return text;
    } catch (const tessaro::Exception &) {
        // A server reached over the network answers only after a login.
    }
    return HostTexts::text("The company, the user id or the password is wrong.");
}

QList<Company> companies(const tessaro::AutomationRef &backEnd)
{
    VariantList none;
    QList<Company> result;
    for (const VariantList &row : BackEnd::rowsOf(BackEnd::call(backEnd, QStringLiteral("Companies"), none)))
        result << Company{row.value(0).toString(), row.value(1).toString(), row.value(2).toString()};
    return result;
}

QList<Program> programs(const tessaro::AutomationRef &backEnd, const HostSession &session)
{
    VariantList args{session.companyId, session.userId};
    QList<Program> result;
    for (const VariantList &row : BackEnd::rowsOf(BackEnd::call(backEnd, QStringLiteral("Programs"), args)))
        result << Program{row.value(0).toString().toUpper(), row.value(1).toString(), row.value(2).toString(),
                          row.value(3).toString(), row.value(4).toString()};
    return result;
}

} // namespace SessionCalls
