#pragma once

#include <QDateTime>
#include <QList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QListWidget;
class QTextBrowser;

// The message centre of the main menu: the messages programs send (a
// link-scheme tag, the program's name, "$$", then the message's HTML with
// its link) listed as they arrive; a link opens the record it points at.
class MessageCentre : public QWidget
{
    Q_OBJECT
public:
    struct Message {
        QDateTime received;
        QString title;
        QString html;
        QList<QUrl> links;
    };
    // What a message link names: <base>/<company>/<program>/query/<condition>.
    struct Link {
        QString companyId;
        QString programCode;
        QString condition;
    };

    explicit MessageCentre(QWidget *parent = nullptr);

    static Message parse(const QString &text);
    // False when the link does not have that form.
    static bool parseLink(const QUrl &url, Link *link);

    void addMessage(const QString &text);
    const QList<Message> &messages() const { return m_messages; }
    QListWidget *list() const { return m_list; }
    QTextBrowser *viewer() const { return m_viewer; }
    QLabel *listCaption() const { return m_listCaption; }

signals:
    void linkActivated(const QUrl &url);

private:
    void showMessage(int row);

    QListWidget *m_list;
    QTextBrowser *m_viewer;
    QLabel *m_listCaption;
    QList<Message> m_messages;
};
