#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

// A small window that shows the help pages; links between pages work.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);

    void showPage(const QUrl &page);
    void showMissing(const QString &topic);
    QUrl page() const;
    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
};
