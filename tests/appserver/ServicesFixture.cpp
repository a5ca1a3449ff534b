/*
 * Helpers that put a services back end on the fixture's storage into a logged-in, bound state and
 * call its members with the demo company's session values. services() must run Login before
 * SetSession, because SetSession binds only the user who logged in. flat() turns nested answers
 * into one string so that a single comparison can check a whole answer.
 */
#include "ServicesFixture.h"
#include "seed/Passwords.h"

#include <QSqlQuery>

namespace tessaro::server::test {

std::shared_ptr<ServicesObject> ServicesFixture::services(const QString &user)
{
    // Test passwords by user. A user not in this table gets an empty QString from value(), so its
    // login fails the expectation below.
    static const QHash<QString, QString> passwords{{QStringLiteral("KL"), QStringLiteral("kl-test")},
                                                   {QStringLiteral("HR01"), QStringLiteral("hr-test")},
                                                   {QStringLiteral("NR"), QStringLiteral("nr-test")},
                                                   {QStringLiteral("PR"), QStringLiteral("pr-test")},
                                                   {QStringLiteral("OWN"), QStringLiteral("own-test")},
                                                   {QStringLiteral("GRP"), QStringLiteral("grp-test")}};
    auto object = std::make_shared<ServicesObject>(m_storage);
    // Login answers a list whose first element is the success flag. The whole answer is printed
    // when the flag is false.
    const Variant login = object->call(QStringLiteral("Login"), Company, user, passwords.value(user));
    EXPECT_TRUE(login.at(0).toBool()) << login.debugString().toStdString();
    // The answer is ignored because a refused SetSession throws Exception, which ends the calling
    // test.
    object->call(QStringLiteral("SetSession"), Company, user, Database);
    return object;
}

Variant ServicesFixture::counter(AutomationObject &services, const QString &name, const VariantList &args)
{
    return services.call(QStringLiteral("GETCOUNTER"), name, Variant::fromList(args), Variant::fromList({Company, Database}));
}

bool ServicesFixture::check(AutomationObject &services, const QString &member, const QString &table, const QString &id,
                            const VariantList &values, Variant *answer)
{
    // The fifth slot starts empty. invoke() gets the list itself, so the member can write its
    // by-reference result there.
    VariantList args{table, id, Database, Variant::fromList(values), Variant()};
    const bool passed = services.invoke(member, args).toBool();
    if (answer)
        *answer = args.at(4);
    return passed;
}

// Example: [[1, "a"], [2, "b"]] gives "1|a;2|b". An empty list gives an empty string, and a row
// with no cells gives an empty line between the semicolons.
QString ServicesFixture::flat(const Variant &rows)
{
    QStringList lines;
    for (const Variant &row : rows.toList()) {
        QStringList cells;
        for (const Variant &cell : row.toList())
            cells.append(cell.toString());
        lines.append(cells.join(QLatin1Char('|')));
    }
    return lines.join(QLatin1Char(';'));
}

} // namespace tessaro::server::test
