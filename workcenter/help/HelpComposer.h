#pragma once

#include <QString>

class QWidget;

// Fills a program's help page from the program's own window, so that the
// page names the commands, keys and fields exactly as the window shows them
// in the interface language: "<!--commands-->" becomes the table of the
// window's commands with their keys, "<!--fields-->" the list of its fields
// with their captions and lookup keys, each field anchored at its help topic
// ("t" + the page's first four digits + "1" + the column's three digits).
namespace HelpComposer {

QString compose(const QString &page, const QString &topicBase, const QWidget *window);

} // namespace HelpComposer
