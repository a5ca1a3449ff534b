#pragma once

#include <QString>

// The parts of the program's select texts that the condition builder and
// the detail query need.
namespace SelectTexts {

// The master's column list after its first column, aliases without AS.
QString masterFieldList(const QString &selectText);

struct DetailSelect {
    QString fieldList; // columns after the first, aliases without AS
    QString joins;     // " LEFT JOIN ..." up to WHERE, in the text's own case; empty without joins
};
DetailSelect parseDetail(const QString &selectText);

} // namespace SelectTexts
