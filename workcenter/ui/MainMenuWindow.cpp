#include "ui/MainMenuWindow.h"

#include "ui/MessageCentre.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>

QString MainMenuWindow::windowClass()
{
    return QStringLiteral("Orv_Steward_MainMenu");
}

MainMenuWindow::MainMenuWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_programs(new QTreeWidget(this))
    , m_messages(new MessageCentre(this))
{
    setObjectName(windowClass());
    setWindowTitle(tr("HelmWorkCenter"));
    m_programs->setObjectName(QStringLiteral("tvPrograms"));
    m_programs->setHeaderLabels({tr("Program"), tr("Name")});
    m_programs->setRootIsDecorated(false);
    m_programs->header()->setStretchLastSection(true);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(m_programs);
    splitter->addWidget(m_messages);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    resize(900, 560);
    connect(m_programs, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (item)
            emit programRequested(item->text(0));
    });
}

void MainMenuWindow::setPrograms(const QList<SessionCalls::Program> &programs)
{
    m_programs->clear();
    for (const SessionCalls::Program &program : programs)
        new QTreeWidgetItem(m_programs, {program.code, program.name});
    m_programs->resizeColumnToContents(0);
    if (m_programs->topLevelItemCount() > 0)
        m_programs->setCurrentItem(m_programs->topLevelItem(0));
}

void MainMenuWindow::setSessionText(const QString &text)
{
    statusBar()->showMessage(text);
}

void MainMenuWindow::copyData(qint64 sender, int id, const QByteArray &data)
{
    Q_UNUSED(sender)
    Q_UNUSED(id)
    QByteArray text = data;
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    if (!text.isEmpty())
        m_messages->addMessage(QString::fromUtf8(text));
}

void MainMenuWindow::closeEvent(QCloseEvent *event)
{
    emit closing();
    QMainWindow::closeEvent(event);
}
