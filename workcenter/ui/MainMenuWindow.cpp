/*
 * The main window: programs grouped under subsystem headings in a tree, beside the message centre
 * in a horizontal splitter, with Program, Window and Help menus. Most actions are not carried out
 * here but emitted as signals for the host to handle. Each program item carries its code as
 * UserRole data and headings carry none, which is how double-click, Enter and Open tell the two
 * apart. Size, position, main window state and splitter are saved and restored per user through
 * HostSettings. Programs pass text messages in by invoking copyData(), which adds them to the
 * message centre.
 */
#include "ui/MainMenuWindow.h"

#include "HostSettings.h"
#include "ui/HostTexts.h"
#include "ui/MessageCentre.h"

#include "core/Dialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

using HostTexts::text;

QString MainMenuWindow::windowClass()
{
    // Also set as the object name in the constructor; it is the name programs look for when
    // sending a message.
    return QStringLiteral("Orv_Steward_MainMenu");
}

MainMenuWindow::MainMenuWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_programs(new QTreeWidget(this))
    , m_programsCaption(new QLabel(this))
    , m_messages(new MessageCentre(this))
    , m_splitter(new QSplitter(this))
{
    setObjectName(windowClass());
    setWindowTitle(QStringLiteral("HelmWorkCenter"));
    m_programs->setObjectName(QStringLiteral("tvPrograms"));
    m_programs->setHeaderLabels({ text("Program"), text("Name") });
    m_programs->header()->setStretchLastSection(true);
    // Lets eventFilter() see Return and Enter before the tree handles them.
    m_programs->installEventFilter(this);
    m_programsCaption->setObjectName(QStringLiteral("lblPrograms"));
    // The count stays 0 until setPrograms() runs.
    m_programsCaption->setText(text("Programs (%1)").arg(0));

    auto *programPane = new QWidget(this);
    auto *programLayout = new QVBoxLayout(programPane);
    programLayout->setContentsMargins(0, 0, 0, 0);
    programLayout->addWidget(m_programsCaption);
    programLayout->addWidget(m_programs);
    m_splitter->setObjectName(QStringLiteral("splMain"));
    m_splitter->setContentsMargins(6, 6, 6, 0);
    // Neither pane can be dragged down to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(programPane);
    m_splitter->addWidget(m_messages);
    // Extra width goes to the message centre; the program pane keeps its size.
    m_splitter->setStretchFactor(1, 1);
    // 340 + 560 matches the default width of 900 set below.
    m_splitter->setSizes({ 340, 560 });
    setCentralWidget(m_splitter);
    setMinimumSize(640, 400);
    resize(900, 560);
    createMenus();
    // Double-click; Enter is taken by the event filter first.
    connect(m_programs, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // A heading has no code, so double-clicking it opens nothing.
        const QString code = programCode(item);
        if (!code.isEmpty())
            emit programRequested(code);
    });
}

void MainMenuWindow::createMenus()
{
    QMenu *program = menuBar()->addMenu(text("&Program"));
    program->setObjectName(QStringLiteral("mnuProgram"));
    QAction *open = program->addAction(text("&Open"), this, &MainMenuWindow::openCurrent);
    open->setObjectName(QStringLiteral("actOpen"));
    QAction *closeAll = program->addAction(text("&Close All"), this, &MainMenuWindow::closeAllRequested);
    closeAll->setObjectName(QStringLiteral("actCloseAll"));
    program->addSeparator();
    QAction *logOut = program->addAction(text("&Log Out"), this, &MainMenuWindow::logOutRequested);
    logOut->setObjectName(QStringLiteral("actLogOut"));
    QAction *switchCompany
        = program->addAction(text("&Switch Company..."), this, &MainMenuWindow::switchCompanyRequested);
    switchCompany->setObjectName(QStringLiteral("actSwitchCompany"));
    program->addSeparator();
    // Exit goes through close(), so closeEvent() emits closing() for it as for any other close.
    QAction *exit = program->addAction(text("E&xit"), this, &QWidget::close);
    exit->setObjectName(QStringLiteral("actExit"));
    exit->setShortcut(QKeySequence::Quit);

    // Kept so the host can fill it with the open programs' windows each time it opens.
    m_windowMenu = menuBar()->addMenu(text("&Window"));
    m_windowMenu->setObjectName(QStringLiteral("mnuWindow"));

    QMenu *help = menuBar()->addMenu(text("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    QAction *pages = help->addAction(text("&Help Pages"), this, &MainMenuWindow::helpRequested);
    pages->setObjectName(QStringLiteral("actHelp"));
    pages->setShortcut(QKeySequence::HelpContents);
    QAction *about = help->addAction(text("&About HelmWorkCenter"), this, &MainMenuWindow::showAbout);
    about->setObjectName(QStringLiteral("actAbout"));
}

void MainMenuWindow::openCurrent()
{
    const QString code = programCode(m_programs->currentItem());
    if (!code.isEmpty())
        emit programRequested(code);
}

void MainMenuWindow::showAbout()
{
    // The version shown is the application's version as set on QCoreApplication.
    tessaro::Dialogs::message(tessaro::DialogKind::Information,
        text("HelmWorkCenter %1: the Tessaro host program.").arg(QCoreApplication::applicationVersion()),
        text("About HelmWorkCenter"));
}

bool MainMenuWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_programs && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QTreeWidgetItem *item = m_programs->currentItem();
            // On a heading Enter toggles expansion; on a program, or with no current item,
            // openCurrent() runs and ignores an empty code.
            if (item && programCode(item).isEmpty())
                item->setExpanded(!item->isExpanded());
            else
                openCurrent();
            // Consumed so the tree does not also act on the key.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString MainMenuWindow::programCode(const QTreeWidgetItem *item)
{
    // No item gives an empty code, the same as a heading.
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

void MainMenuWindow::setPrograms(const QList<SessionCalls::Program> &programs)
{
    m_programs->clear();
    // A heading is created when its subsystem first appears, so headings follow first appearance.
    // Later programs of that subsystem join it even when not adjacent, e.g. subsystems A, B, A
    // give heading A with two programs and B with one.
    QHash<QString, QTreeWidgetItem *> groups;
    QTreeWidgetItem *first = nullptr;
    for (const SessionCalls::Program &program : programs) {
        QTreeWidgetItem *&group = groups[program.subsystem];
        if (!group) {
            group = new QTreeWidgetItem(m_programs, { HostTexts::subsystemName(program.subsystem) });
            group->setFirstColumnSpanned(true);
            // No UserRole data is set on headings, which keeps programCode() empty for them.
            group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
        }
        auto *item
            = new QTreeWidgetItem(group, { program.code, HostTexts::programName(program.name, program.englishName) });
        // The code in column 0's UserRole is what marks an item as a program rather than a
        // heading.
        item->setData(0, Qt::UserRole, program.code);
        if (!first)
            first = item;
    }
    m_programs->expandAll();
    m_programs->resizeColumnToContents(0);
    // Counts programs only, not headings.
    m_programsCaption->setText(text("Programs (%1)").arg(programs.size()));
    // The first program, not a heading, becomes current, so Enter or Open works at once; an empty
    // list leaves no current item.
    if (first)
        m_programs->setCurrentItem(first);
}

void MainMenuWindow::setSessionText(const QString &text)
{
    statusBar()->showMessage(text);
}

void MainMenuWindow::setSession(const QString &user, const QString &company, const QString &server)
{
    setWindowTitle(
        text("%1 - user %2 - company %3 - server %4")
            .arg(QStringLiteral("HelmWorkCenter"), user, company, server.isEmpty() ? text("this computer") : server));
}

void MainMenuWindow::restoreWindowState(const QString &userId)
{
    const HostSettings::WindowState state = HostSettings::windowState(userId);
    // Each part is restored only when saved before, so a user's first run keeps the constructor's
    // sizes.
    if (!state.geometry.isEmpty())
        restoreGeometry(state.geometry);
    if (!state.state.isEmpty())
        restoreState(state.state);
    if (!state.splitter.isEmpty())
        m_splitter->restoreState(state.splitter);
}

void MainMenuWindow::saveWindowState(const QString &userId) const
{
    HostSettings::setWindowState(userId, { saveGeometry(), saveState(), m_splitter->saveState() });
}

void MainMenuWindow::copyData(qint64 sender, int id, const QByteArray &data)
{
    Q_UNUSED(sender)
    Q_UNUSED(id)
    QByteArray text = data;
    // The data may end with a zero byte; cutting at the first zero drops it and anything after it,
    // e.g. "Hi\0" gives "Hi".
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    // Data that is empty after the cut adds no message.
    if (!text.isEmpty())
        m_messages->addMessage(QString::fromUtf8(text));
}

void MainMenuWindow::closeEvent(QCloseEvent *event)
{
    // Emitted on every close, before the base class handles the event.
    emit closing();
    QMainWindow::closeEvent(event);
}
