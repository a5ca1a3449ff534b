#include "ServicesFixture.h"
#include "seed/Passwords.h"

#include <QSqlQuery>

namespace tessaro::server::test {

std::shared_ptr<ServicesObject> ServicesFixture::services(const QString &user)
{
    static const QHash<QString, QString> passwords{{QStringLiteral("KL"), QStringLiteral("kl-test")},
                                                   {QStringLiteral("HR01"), QStringLiteral("hr-test")},
                                                   {QStringLiteral("NR"), QStringLiteral("nr-test")},
                                                   {QStringLiteral("PR"), QStringLiteral("pr-test")}};
    auto object = std::make_shared<ServicesObject>(m_storage);
    const Variant login = object->call(QStringLiteral("Login"), Company, user, passwords.value(user));
    EXPECT_TRUE(login.at(0).toBool()) << login.debugString().toStdString();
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
    VariantList args{table, id, Database, Variant::fromList(values), Variant()};
    const bool passed = services.invoke(member, args).toBool();
    if (answer)
        *answer = args.at(4);
    return passed;
}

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

void ServicesFixture::addUser(const QString &user, const QString &password, const QString &power)
{
    QSqlDatabase db = m_storage->connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO ORVMA (MA001, MA002, MA003, MA004, MA005) VALUES (?, ?, 'HR', 'zh_CN', 'Y')"));
    q.addBindValue(user);
    q.addBindValue(user);
    ASSERT_TRUE(q.exec());
    Passwords::set(db, user, password);
    if (power.isEmpty())
        return;
    q.prepare(QStringLiteral("INSERT INTO ADMMH (MH001, MH002, MH003, MH004) VALUES (?, '*', ?, '''HR''')"));
    q.addBindValue(user);
    q.addBindValue(power);
    ASSERT_TRUE(q.exec());
}

} // namespace tessaro::server::test
