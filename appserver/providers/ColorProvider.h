#pragma once

#include "providers/TableProvider.h"

namespace tessaro::server {

// "pvdColor": per master row its key columns and, per coloured component of
// the program's colour document (company table ADMNH), the attribute text
// of the conditions the row meets ("colorx=255;bkcolor=...;msg=...;", the
// first condition first); nested per detail row the same for the body
// components. Conditions are SQL over the master (or detail) table and run
// on the guarded cursor like a client's; one that fails alone is left out
// (logged) and marks nothing. Read-only.
class ColorProvider : public TableProvider
{
public:
    ColorProvider(std::shared_ptr<ServerSession> session, QString nestedField);

    ApplyResult applyUpdates(const Delta &delta, int maxErrors) override;

protected:
    LevelSpec masterSpec() override;
    std::optional<DetailSpec> detailSpec() override;

private:
    struct Condition {
        QString value;
        QString attributes;
    };
    struct Component {
        QString name;
        QList<Condition> conditions;
    };
    QList<Component> components(const QString &section) const;
    QList<ColumnSpec> colourColumns(const QString &section, const QString &from) const;
    QString m_document;
};

} // namespace tessaro::server
