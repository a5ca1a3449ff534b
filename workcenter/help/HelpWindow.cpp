#include "help/HelpWindow.h"

#include "ui/HostTexts.h"

#include <QTextBrowser>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(HostTexts::text("HelmWorkCenter help"));
    m_browser->setObjectName(QStringLiteral("tbHelp"));
    m_browser->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(640, 520);
}

void HelpWindow::showPage(const QUrl &page)
{
    m_browser->setSource(page);
    show();
    raise();
    activateWindow();
}

void HelpWindow::showMissing(const QString &topic)
{
    m_browser->setPlainText(HostTexts::text("There is no help for topic %1.").arg(topic));
    show();
    raise();
}

QUrl HelpWindow::page() const
{
    return m_browser->source();
}
