/*
 * Gives the host its catalogue data with plain queries: the companies from ORVMB, the programs in
 * ADMMB that the session's user may run, the session company's ADMSS settings, and message texts
 * through catalogueText. Each reader runs one query through execQuery with its own failure text
 * and turns the rows into a Variant. programs and systemSettings call session.require() before
 * reading; companies and message take the storage directly.
 */
#include "services/Catalogue.h"
#include "services/ServiceSession.h"
#include "services/SqlRows.h"
#include "storage/CatalogueText.h"
#include "storage/Storage.h"

namespace tessaro::server::Catalogue {

Variant companies(Storage &storage)
{
    QSqlQuery q = execQuery(storage.connection(), QStringLiteral("SELECT MB001, MB002, MB003 FROM ORVMB ORDER BY MB001"), {},
                            QStringLiteral("Cannot read the companies"));
    QList<VariantList> rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    return SqlRows::rows(rows);
}

Variant programs(const ServiceSession &session)
{
    session.require();
    QSqlQuery q = execQuery(session.storage().connection(), QStringLiteral("SELECT MB001, MB002, MB012, MB004, MB011, MB010 FROM ADMMB ORDER BY MB004, MB001"),
                            {}, QStringLiteral("Cannot read the programs"));
    QList<VariantList> rows;
    while (q.next()) {
        // The trimmed, upper-cased code is both the key for the rights lookup and the code
        // returned to the host.
        const QString code = q.value(0).toString().trimmed().toUpper();
        const QString module = q.value(2).toString().trimmed();
        // The subsystem and the English name come last, for the host's menu.
        const QString english = q.value(4).toString().trimmed();
        // Rows whose rights do not allow running are left out. An empty module falls back to the
        // code plus "C", so "ABC" gives "ABCC", and an empty MB011 falls back to MB010.
        if (session.rightsFor(code).canRun())
            rows.append({code, q.value(1).toString(), module.isEmpty() ? code + QLatin1Char('C') : module,
                         q.value(3).toString().trimmed(), english.isEmpty() ? q.value(5).toString().trimmed() : english});
    }
    return SqlRows::rows(rows);
}

Variant systemSettings(const ServiceSession &session)
{
    session.require();
    QSqlQuery q = execQuery(session.storage().connection(),
                            QStringLiteral("SELECT SS002, SS003 FROM ADMSS WHERE SS001 = ? ORDER BY SS002"), {session.company()},
                            QStringLiteral("Cannot read the system settings"));
    QList<QPair<QString, QString>> settings;
    while (q.next())
        settings.append({q.value(0).toString(), q.value(1).toString()});
    // With no settings the result is an empty Variant, not a table with no columns.
    if (settings.isEmpty())
        return {};
    // The first index picks names (0) or values (1), and the second picks the setting, in SS002
    // order.
    Variant table = Variant::array2(2, int(settings.size()));
    for (int i = 0; i < settings.size(); ++i) {
        table.at(0, i) = settings.at(i).first;
        table.at(1, i) = settings.at(i).second;
    }
    return table;
}

QString message(Storage &storage, const QString &type, const QString &id, const QString &language)
{
    return catalogueText(storage, type, id, language);
}

} // namespace tessaro::server::Catalogue
