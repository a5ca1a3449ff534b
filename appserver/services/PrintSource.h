#pragma once

#include "core/Variant.h"

namespace tessaro::server {

class ServiceSession;

// What the host prints for a print code: the code's formats (WARRANT) and the
// record of the program that prints with that code, with captions from the
// field dictionary. Answers [formats, head, body]:
//   formats [[name, title, head columns, body columns], ...] (empty: all)
//   head    [[column, caption, value], ...]
//   body    [[columns], [captions], [[values], ...]] when the program has rows
// The keys end with the record's key values in the order of its key columns.
class PrintSource
{
public:
    explicit PrintSource(ServiceSession &session);

    Variant document(const QString &company, const QString &database, const QString &printCode,
                     const Variant &keys) const;

private:
    QString setting(const QString &program, const QString &name) const;
    // Columns of a table that have a caption (every column when none has).
    QList<QPair<QString, QString>> captionedColumns(const QString &table) const;

    ServiceSession &m_session;
};

} // namespace tessaro::server
