#pragma once

#include "providers/TableProvider.h"

#include <QSet>
#include <functional>

namespace tessaro::server {

// "pvdColor": per master row its key columns and, per coloured component of
// the program's colour document (company table ADMNH), the attribute text
// of the conditions the row meets ("colorx=255;bkcolor=...;msg=...;", the
// first condition first); nested per detail row the same for the body
// components. Conditions are SQL over the master (or detail) table and run
// on the guarded cursor like a client's. A condition that fails costs only
// itself: one the database refuses is left out at the open, one that fails
// on a row when run is found and left out for the rest of the open (both
// logged), and the rows go on where they stopped. A component whose name is
// no plain name is left out. Read-only.
class ColorProvider : public TableProvider
{
public:
    ColorProvider(std::shared_ptr<ServerSession> session, QString nestedField);

    ApplyResult applyUpdates(const Delta &delta, int maxErrors) override;
    DataPacket getRecords(int count, bool reset) override;

protected:
    LevelSpec masterSpec() override;
    std::optional<DetailSpec> detailSpec() override;
    // The limit is the master's: the colours of its rows come whole.
    bool takesRowLimit() const override { return false; }

private:
    struct Condition {
        QString test; // "CASE WHEN (...) THEN '...' ELSE '' END", resolved
        QString value; // as the document says it, for the log
        int index = 0; // its place in the component
    };
    struct Component {
        QString section;
        QString name;
        QString from;
        QList<Condition> conditions;
    };
    QList<Component> components(const QString &section, const QString &from) const;
    QList<ColumnSpec> colourColumns(const QString &section, const QString &from);
    // Leaves out the conditions that fail on a row when run; false when none does.
    bool dropFailingConditions();
    void dropCondition(const Component &component, const Condition &condition, const QString &why);
    static QString key(const Component &component, int index);

    QString m_document;
    QList<Component> m_evaluated; // the components of the last open, as run
    QSet<QString> m_dropped; // conditions left out since the client's open
    qint64 m_delivered = 0; // rows sent since the client's open
};

} // namespace tessaro::server
