// User-defined columns as the server keeps them: definitions per company and
// program, the company's captions before the field dictionary's, and the
// value queries, on every storage.
#include "ServicesFixture.h"
#include "support/QtPrinters.h"

#include <QSqlQuery>

namespace tessaro::server::test {

class UserDefinedTest : public ServicesFixture, public ::testing::WithParamInterface<Backend>
{
protected:
    Backend backend() const override { return GetParam(); }

    void SetUp() override
    {
        ServicesFixture::SetUp();
        if (IsSkipped())
            return;
        m_services = services();
    }

    void write(const QString &sql)
    {
        QSqlQuery q(m_storage->connection());
        ASSERT_TRUE(q.exec(m_storage->resolve(sql, Database))) << sql.toStdString();
    }

    // The definitions as the window asks for them.
    QString definitions(const QString &program, const QString &group, const QString &filter)
    {
        const QString where = filter == QLatin1String("Y") ? QStringLiteral(" TL012 <> '' ")
            : filter == QLatin1String("N")                 ? QStringLiteral(" TL012 = '' ")
                                                           : QStringLiteral(" 1=1 ");
        auto quoted = [](QString text) {
            return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        };
        const QString sql
            = QStringLiteral(" SELECT TL006,TL013,TL012 FROM $$ADMTK ADMTK  LEFT JOIN $$ADMTL ADMTL ON TK001 = "
                             "TL001 AND TL010 = 'Y'  WHERE ")
            + where + QStringLiteral(" AND TK003 = 'Y' AND TL005 = ") + quoted(group) + QStringLiteral(" AND TL003 = ")
            + quoted(program) + QStringLiteral(" ORDER BY TL011 ");
        return flat(counter(*m_services, QStringLiteral("SimpleSql"),
            { sql, QStringLiteral("TL006,TL013,TL012"), Database, QStringLiteral("N") }));
    }

    QString value(const QString &sql, const VariantList &parameters)
    {
        return flat(counter(*m_services, QStringLiteral("QueryUDFData"),
            { sql, QString(), Database, QStringLiteral("N"), Variant::fromList(parameters) }));
    }

    std::shared_ptr<ServicesObject> m_services;
};

TEST_P(UserDefinedTest, DefinitionsArePerProgramGroupAndSourceFilter)
{
    const QString origin = QStringLiteral("UDF03|SELECT MV002 FROM $$CNDMV WHERE MV001 = '01'|");
    const QString salary = QStringLiteral("UDF51|SELECT ROUND(CAST(NULLIF(?, '') AS NUMERIC) / 12.0, 2)|CNDTA.TA046N");
    const QString score = QStringLiteral("UDF51|SELECT ROUND(CAST(NULLIF(?, '') AS NUMERIC) / 100.0, 2)|CNDTH.TH012N");
    // An inactive line, a line of an inactive set and another program's line stay out.
    write(QStringLiteral("INSERT INTO $$ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) "
                         "VALUES ('CND01', '0009', 'CNDI02', 'Z01', 'UDF09', 'N', 0, '', 'SELECT 9')"));
    write(QStringLiteral("INSERT INTO $$ADMTK (TK001, TK002, TK003) VALUES ('OLD', 'old', 'N')"));
    write(QStringLiteral("INSERT INTO $$ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) "
                         "VALUES ('OLD', '0001', 'CNDI02', 'Z01', 'UDF08', 'Y', 0, '', 'SELECT 8')"));
    write(QStringLiteral("INSERT INTO $$ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) "
                         "VALUES ('CND01', '0010', 'CNDI03', 'Z01', 'UDF07', 'Y', 0, '', 'SELECT 7')"));
    const struct {
        const char *program, *group, *filter;
        QString rows;
    } cases[] = {
        { "CNDI02", "Z01", "N", origin },
        { "CNDI02", "Z01", "Y", salary },
        { "CNDI02", "Z01", "", origin + QLatin1Char(';') + salary },
        { "CNDI02", "Z01D", "", score },
        { "CNDI02", "Z99", "", QString() },
        { "CNDI03", "Z01", "", QStringLiteral("UDF07|SELECT 7|") },
        { "O'NEIL", "Z01", "", QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(definitions(QLatin1String(c.program), QLatin1String(c.group), QLatin1String(c.filter)), c.rows)
            << c.program << " " << c.group << " " << c.filter;
}

TEST_P(UserDefinedTest, TheCompanysCaptionsComeBeforeTheDictionarys)
{
    write(QStringLiteral(
        "INSERT INTO $$ADMUF (UF001, UF002, UF003, UF004) VALUES ('CNDTA', 'UDF01', '专长', 'Strength')"));
    Variant rows;
    ASSERT_TRUE(check(
        *m_services, QStringLiteral("QueryData"), QStringLiteral("ADMMD"), QStringLiteral("03"), { "CNDTA" }, &rows));
    const QString all = flat(rows);
    // The company's row of a column comes first, the dictionary's after it.
    const qsizetype own = all.indexOf(QStringLiteral("UDF01|专长|Strength"));
    const qsizetype dictionary = all.indexOf(QStringLiteral("UDF01|特长|Speciality"));
    EXPECT_GE(own, 0) << all.toStdString();
    EXPECT_GT(dictionary, own) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("UDF02|推荐员工|Referring Employee"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("TA001|人才编号|Candidate No."))) << all.toStdString();

    const struct {
        const char *table, *column;
        bool found;
        const char *answer;
    } cases[] = {
        { "CNDTA", "UDF01", true, "专长|Strength" },
        { "CNDTH", "UDF01", true, "面试备注|Interview Note" },
        { "CNDTH", "UDF51", true, "得分率|Score Rate" },
        { "CNDTH", "UDF02", false, "" },
    };
    for (const auto &c : cases) {
        Variant answer;
        EXPECT_EQ(check(*m_services, QStringLiteral("CheckValue"), QStringLiteral("ADMMD"), QStringLiteral("02"),
                      { QString::fromLatin1(c.table), QString::fromLatin1(c.column) }, &answer),
            c.found)
            << c.column;
        if (c.found)
            EXPECT_EQ(flat(Variant::fromList({ answer })), QString::fromUtf8(c.answer)) << c.column;
    }
}

TEST_P(UserDefinedTest, ValueQueriesTakeTheSourceValuesInOrder)
{
    const QString salary = QStringLiteral("SELECT ROUND(CAST(NULLIF(?, '') AS NUMERIC) / 12.0, 2)");
    EXPECT_DOUBLE_EQ(value(salary, { "120000" }).toDouble(), 10000.0);
    EXPECT_DOUBLE_EQ(value(salary, { "100" }).toDouble(), 8.33);
    // No value: a row with an empty value, not a failure.
    EXPECT_TRUE(value(salary, { "" }).isEmpty());
    EXPECT_EQ(value(QStringLiteral("SELECT MV002 FROM $$CNDMV WHERE MV001 = ? AND MV002 <> ?"), { "03", "x" }),
        QStringLiteral("员工推荐"));
    EXPECT_TRUE(value(QStringLiteral("SELECT MV002 FROM $$CNDMV WHERE MV001 = ?"), { "99" }).isEmpty());
    // An empty source is an empty text, not NULL.
    EXPECT_EQ(value(QStringLiteral("SELECT CASE WHEN CAST(? AS VARCHAR(10)) IS NULL THEN 'null' ELSE 'text' END || "
                                   "CAST(? AS VARCHAR(10))"),
                  { QString(), "!" }),
        QStringLiteral("text!"));
}

INSTANTIATE_DRIVER_TESTS(UserDefinedTest);

} // namespace tessaro::server::test
