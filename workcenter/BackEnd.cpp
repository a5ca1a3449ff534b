/*
 * Connects to and calls the back end registered under the Tessaro.Services prog id. Every failure
 * becomes a tessaro::Exception whose text names what was missing or which member failed. It also
 * converts results between Variant arrays and lists of rows.
 */
#include "BackEnd.h"

#include "core/Exception.h"

#include <QCoreApplication>

using tessaro::Variant;
using tessaro::VariantList;

namespace BackEnd {

QString progId()
{
    return QStringLiteral("Tessaro.Services");
}

bool isAvailable()
{
    return tessaro::IsOleFactoryRegistered(progId());
}

tessaro::AutomationRef connect()
{
    if (!isAvailable())
        throw tessaro::Exception(
                QCoreApplication::translate("BackEnd", "The application server's services (%1) are not available.")
                        .arg(progId()));
    tessaro::AutomationRef object = tessaro::CreateOleObject(progId());
    if (!object)
        throw tessaro::Exception(QCoreApplication::translate("BackEnd", "%1 could not be created.").arg(progId()));
    return object;
}

Variant call(const tessaro::AutomationRef &backEnd, const QString &member, VariantList &args)
{
    if (!backEnd)
        throw tessaro::Exception(
                QCoreApplication::translate("BackEnd", "No connection to the application server for %1.").arg(member));
    // Library and standard exceptions alike are rethrown as member: message, so a failing
    // PrintData call reads PrintData: followed by the original text.
    try {
        return backEnd->invoke(member, args);
    } catch (const tessaro::Exception &e) {
        throw tessaro::Exception(QStringLiteral("%1: %2").arg(member, e.message()));
    } catch (const std::exception &e) {
        throw tessaro::Exception(QStringLiteral("%1: %2").arg(member, QString::fromUtf8(e.what())));
    }
}

QList<VariantList> rowsOf(const Variant &result)
{
    QList<VariantList> rows;
    // A value that is not an array, or an array of more than one dimension, gives no rows.
    if (!result.isArray() || result.dimCount() != 1)
        return rows;
    // Walks from the array's own lower bound to its upper bound, so arrays that do not start at
    // zero are read in full.
    for (int i = result.lowBound(); i <= result.highBound(); ++i) {
        const Variant &row = result.at(i);
        // A row that is not a one-dimensional array becomes a one-column row holding that value.
        rows << (row.isArray() && row.dimCount() == 1 ? row.toList() : VariantList{row});
    }
    return rows;
}

Variant fromRows(const QList<VariantList> &rows)
{
    VariantList items;
    items.reserve(rows.size());
    for (const VariantList &row : rows)
        items << Variant::fromList(row);
    return Variant::fromList(items);
}

} // namespace BackEnd
