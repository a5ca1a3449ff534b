#include "storage/CatalogueText.h"
#include "storage/Storage.h"

namespace tessaro::server {

QString catalogueText(Storage &storage, const QString &type, const QString &id, const QString &language)
{
    const QString lang = language.trimmed().toUpper();
    const int column = lang == QLatin1String("CHT") ? 1 : lang == QLatin1String("ENG") ? 2 : 0;
    QSqlQuery q = execQuery(storage.connection(), QStringLiteral("SELECT MS003, MS004, MS005 FROM ADMMS WHERE MS001 = ? AND MS002 = ?"),
                            {type.trimmed().toUpper(), id.trimmed()}, QStringLiteral("Cannot read the message catalogue"));
    if (!q.next())
        return {};
    // A text not yet translated shows in simplified Chinese rather than not at all.
    const QString text = q.value(column).toString();
    return text.trimmed().isEmpty() ? q.value(0).toString() : text;
}

} // namespace tessaro::server
