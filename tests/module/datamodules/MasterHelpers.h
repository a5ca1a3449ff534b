#pragma once

#include "ModuleRig.h"

#include "data/ClientDataSet.h"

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
    if (!q.exec(storage.resolve(QStringLiteral("SELECT MIN(TA001) FROM $$CNDTA"), QStringLiteral("OWJnez49"))) || !q.next())
        return {};
    return q.value(0).toString();
}

inline tessaro::Field &mainField(ModuleRig &rig, const char *name)
{
    return rig.dm->cdsMain()->fieldByName(QLatin1String(name));
}
