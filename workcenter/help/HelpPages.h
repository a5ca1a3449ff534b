#pragma once

#include <QString>
#include <QUrl>

// The shipped help pages: <folder>/<system code>/<topic>.html, else the
// program's page <base>0000.html at the topic's anchor "t<topic>", else the
// system's index.html, else the folder's index.html.
class HelpPages
{
public:
    explicit HelpPages(QString folder);

    const QString &folder() const { return m_folder; }
    // The page of a topic; an empty URL when no page is there at all.
    QUrl pageOf(const QString &systemCode, const QString &topic) const;

private:
    QString m_folder;
};
