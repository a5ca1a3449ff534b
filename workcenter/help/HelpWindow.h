#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QTextBrowser;

// A small window that shows the help pages; links between pages work.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);

    // `program`: the window the help is for; its commands and fields fill
    // the page's lists (HelpComposer).
    void showPage(const QUrl &page, QWidget *program = nullptr);
    void showMissing(const QString &topic);
    QUrl page() const;
    QTextBrowser *browser() const { return m_browser; }

private:
    QPointer<QWidget> m_program;
    QTextBrowser *m_browser;
};
