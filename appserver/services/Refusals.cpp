/*
 * Turns database failures and missing rights into the texts a client is shown. The texts come from
 * the message catalogue in the session's language, with fixed English texts when the catalogue
 * gives none.
 */
#include "services/Refusals.h"
#include "services/Catalogue.h"
#include "storage/StorageError.h"
#include "storage/StorageLog.h"

namespace tessaro::server::Refusals {

QString driverFailure(Storage &storage, const QString &language)
{
    QString text;
    try {
        text = Catalogue::message(storage, QStringLiteral("E"), QStringLiteral("000045"), language);
    } catch (const Exception &) {
        // The catalogue is in the same database that just failed.
    }
    return text.isEmpty()
        ? QStringLiteral("The server could not complete the request; the details are in the server log.")
        : text;
}

QString noRight(Storage &storage, const QString &language, const QString &program)
{
    // Unlike driverFailure, this does not catch a catalogue failure, so it reaches the caller.
    QString text = Catalogue::message(storage, QStringLiteral("E"), QStringLiteral("000046"), language);
    if (text.isEmpty())
        text = QStringLiteral("You have no right for this: %s");
    // Every %s in the text is replaced by the program id.
    return text.replace(QLatin1String("%s"), program);
}

void log(const QString &what, const QString &detail)
{
    logStorageFailure(what, detail);
}

Variant withoutDriverText(
    Storage &storage, const QString &language, const QString &what, const std::function<Variant()> &call)
{
    try {
        return call();
    } catch (const StorageError &e) {
        log(what, e.message());
        throw Exception(driverFailure(storage, language));
    }
}

} // namespace tessaro::server::Refusals
