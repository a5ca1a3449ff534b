#pragma once

#include "printing/PrintData.h"

#include <QString>

#include <memory>

class QTextDocument;

// Lays a document out with a print format: the title, the head's captions
// and values, then the body rows as a table. Every value is escaped; the
// document's text never becomes markup.
namespace DocumentRenderer {

QString html(const PrintData &data, const PrintFormat &format, const QString &footer);
std::unique_ptr<QTextDocument> render(const PrintData &data, const PrintFormat &format, const QString &footer);

} // namespace DocumentRenderer
