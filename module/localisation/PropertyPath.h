#pragma once

#include <QObject>
#include <QString>

// Sets a published property of a component by a property path as language
// packages and layout documents name it:
//   "Caption", "Hint", "Font.Color", "Items_3" (line 3 of a list of texts),
//   "Columns_1.Caption" (column 1 of a list view or grid), "Items_2.Caption"
//   (item 2 of a list view, node 2 of a tree view).
// Parts are split at "."; "Name_N" indexes "Items" or "Columns". Whatever does
// not exist or refuses the value is skipped: the result is false, nothing raises.
bool SetPropertyPath(QObject *component, const QString &path, const QString &value);

// Splits "Items_3" into base name and index; the index is -1 without "_" or
// when the text after the first "_" is no number.
struct IndexedName {
    QString base;
    int index = -1;
};
IndexedName SplitIndexedName(const QString &part);
