#pragma once

#include "ModuleRig.h"

#include "data/ClientDataSet.h"
#include "datamodules/DoubleCD.h"
#include "environment/Alerts.h"
#include "session/Brokers.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

// The candidate master opened through the module, and direct writes to the
// test database for the states a test starts from.
inline void openMaster(ModuleRig &rig)
{
    ASSERT_TRUE(rig.dm->OpenMaster());
}

inline void openCandidate(ModuleRig &rig, const QString &number)
{
    rig.dm->OpenByCondition(rig.dm->cdsMain(), QStringLiteral("CNDTA.TA001 = '%1'").arg(number), QString());
}

inline void execSql(tessaro::server::Storage &storage, const QString &sql)
{
    QSqlQuery q(storage.connection());
    ASSERT_TRUE(q.exec(storage.resolve(sql, QStringLiteral("OWJnez49")))) << sql.toStdString();
}

inline QString firstCandidate(tessaro::server::Storage &storage)
{
    QSqlQuery q(storage.connection());
    if (!q.exec(storage.resolve(QStringLiteral("SELECT MIN(TA001) FROM $$CNDTA"), QStringLiteral("OWJnez49")))
        || !q.next())
        return {};
    return q.value(0).toString();
}

inline tessaro::Field &mainField(ModuleRig &rig, const char *name)
{
    return rig.dm->cdsMain()->fieldByName(QLatin1String(name));
}

// Everything the alert log holds so far.
inline QString alertText()
{
    QString all;
    const QDir folder(AlertLogFolder());
    for (const QString &name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

// The real server object, with the rights answer a test chooses: for every
// rights key, or only for keys starting with `onlyPrefix` (others allowed).
class RightsServer : public tessaro::AutomationObject
{
public:
    explicit RightsServer(tessaro::AutomationRef real, QString onlyPrefix = {})
        : m_real(std::move(real))
        , m_onlyPrefix(std::move(onlyPrefix))
    {
    }
    tessaro::Variant invoke(const QString &member, tessaro::VariantList &args) override
    {
        if (member.compare(QLatin1String("GetBaseLimitedRecs"), Qt::CaseInsensitive) == 0) {
            if (!m_onlyPrefix.isEmpty() && !args.value(0).toString().startsWith(m_onlyPrefix))
                return tessaro::Variant::fromList({ 0 });
            asked = args;
            return answer;
        }
        return m_real->invoke(member, args);
    }
    tessaro::Variant getProperty(const QString &name) override { return m_real->getProperty(name); }
    void setProperty(const QString &name, const tessaro::Variant &value) override { m_real->setProperty(name, value); }

    tessaro::Variant answer;
    tessaro::VariantList asked;

private:
    tessaro::AutomationRef m_real;
    QString m_onlyPrefix;
};

// The server tests' fixture with a master-detail ModuleRig on the KL session.
class DoubleModuleTest : public tessaro::server::test::ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (IsSkipped())
            return;
        rig = std::make_unique<ModuleRig>(m_storage, connect(), QStringLiteral("KL"), true);
        dm = static_cast<TdmDouble *>(rig->dm);
    }
    void TearDown() override
    {
        rig.reset();
        ServerFixture::TearDown();
    }

    std::unique_ptr<ModuleRig> rig;
    TdmDouble *dm = nullptr;
};
