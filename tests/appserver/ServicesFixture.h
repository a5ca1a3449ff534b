#pragma once

#include "ServerFixture.h"
#include "services/ServicesObject.h"

namespace tessaro::server::test {

// The services back end on a fresh copy of the test databases.
class ServicesFixture : public ServerFixture
{
protected:
    // A back end logged in and bound for `user` (passwords of tests/appserver/demo.ini).
    std::shared_ptr<ServicesObject> services(const QString &user = QStringLiteral("KL"));

    // GETCOUNTER with the session values of the demo company.
    static Variant counter(AutomationObject &services, const QString &name, const VariantList &args);
    // CheckValue or QueryData; `answer` receives the by-reference result.
    static bool check(AutomationObject &services, const QString &member, const QString &table, const QString &id,
                      const VariantList &values, Variant *answer);
    // Rows as "a|b;c|d" so that one comparison shows a whole answer.
    static QString flat(const Variant &rows);

    static inline const QString Company = QStringLiteral("OWJnez49");
    static inline const QString Database = QStringLiteral("OWJnez49");
};

} // namespace tessaro::server::test
