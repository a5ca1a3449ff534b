/*
 * A help window whose browser completes each local HTML page from the program window most recently
 * passed to showPage. The page then lists that window's commands and fields through HelpComposer.
 */
#include "help/HelpWindow.h"

#include "help/HelpComposer.h"
#include "ui/HostTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// A browser whose program pages are completed from the program's window.
class ComposingBrowser : public QTextBrowser
{
public:
    // Keeps a reference to the window's QPointer, so a program set later by showPage is used on
    // the next load. A program window that has been destroyed reads as null there.
    ComposingBrowser(QWidget *parent, const QPointer<QWidget> &program)
        : QTextBrowser(parent)
        , m_program(program)
    {
    }

    QVariant loadResource(int type, const QUrl &name) override
    {
        // Only local HTML is composed; other resources and remote pages load as usual.
        if (type != QTextDocument::HtmlResource || !name.isLocalFile())
            return QTextBrowser::loadResource(type, name);
        QFile file(name.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return QTextBrowser::loadResource(type, name);
        const QString page = QString::fromUtf8(file.readAll());
        // The topic base is the first four characters of the file name, so "CNDI0000.html" gives
        // "CNDI".
        return HelpComposer::compose(page, QFileInfo(file).baseName().left(4), m_program.data());
    }

private:
    const QPointer<QWidget> &m_program;
};

} // namespace

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_browser(new ComposingBrowser(this, m_program))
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

void HelpWindow::showPage(const QUrl &page, QWidget *program)
{
    // A null program keeps the one passed before.
    if (program)
        m_program = program;
    // The same page again is read anew: the program may be another.
    m_browser->setSource(QUrl());
    m_browser->setSource(page);
    show();
    raise();
    activateWindow();
}

void HelpWindow::showMissing(const QString &topic)
{
    m_browser->setPlainText(HostTexts::text("There is no help for topic %1.").arg(topic));
    // Unlike showPage, this raises the window without activating it.
    show();
    raise();
}

QUrl HelpWindow::page() const
{
    return m_browser->source();
}
