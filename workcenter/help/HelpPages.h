#pragma once

#include <QString>
#include <QUrl>

// The shipped help pages of the interface language, <folder>/<CHS|CHT|ENG>/
// (the folder itself for pages in no language's folder):
// <system code>/<topic>.html, else the program's page <base>0000.html at the
// topic's anchor "t<topic>", else the system's index.html, else the
// language's index.html.
class HelpPages
{
public:
    explicit HelpPages(QString folder);

    const QString &folder() const { return m_folder; }
    // The page of a topic; an empty URL when no page is there at all.
    QUrl pageOf(const QString &systemCode, const QString &topic) const;
    // The same in the language given ("CHS", "CHT", "ENG").
    QUrl pageOf(const QString &systemCode, const QString &topic, const QString &language) const;

private:
    QString m_folder;
};
