#pragma once

#include "core/Variant.h"

#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>

namespace tessaro::server::SqlRows {

// A stored value as the services answer it: NULL stays null.
Variant cell(const QVariant &value);
// The named columns of a record in the order given (a name may carry a
// table prefix, "CNDTA.TA001"); all columns when `columns` is empty.
// Raises tessaro::Exception naming a column the record does not have.
VariantList row(const QSqlRecord &record, const QStringList &columns);
QStringList columnList(const QString &commaSeparated);
Variant rows(const QList<VariantList> &rows);

// "?" placeholders outside quoted text.
int parameterCount(const QString &sql);
// `values` as texts, cut or padded with empty texts to the placeholders of
// `sql`, so that a caller sending one value too many or too few still gets
// an answer instead of a binding error.
QVariantList parameters(const QString &sql, const VariantList &values);

} // namespace tessaro::server::SqlRows
