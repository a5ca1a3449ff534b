#pragma once

#include "core/Automation.h"

#include <QString>

// The back end of the host's services, "Tessaro.Services": registered
// in-process by the application server's library; over the network the
// transport registers a proxy with the same members. The host's services only
// forward to it and hold no SQL of their own.
namespace BackEnd {

QString progId();
bool isAvailable();
// Raises tessaro::Exception with a clear text when no back end is registered.
tessaro::AutomationRef connect();

// Calls `member` and raises tessaro::Exception naming the member on failure.
tessaro::Variant call(const tessaro::AutomationRef &backEnd, const QString &member, tessaro::VariantList &args);

// Rows of a result: an array of arrays; anything else gives no rows.
QList<tessaro::VariantList> rowsOf(const tessaro::Variant &result);
tessaro::Variant fromRows(const QList<tessaro::VariantList> &rows);

} // namespace BackEnd
