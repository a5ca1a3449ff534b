#pragma once

#include "SessionCalls.h"

#include <QMainWindow>

class MessageCentre;
class QLabel;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

// The main menu: the programs the user may run, grouped by subsystem, and the
// message centre, with the program, window and help menus. Its window class
// is the one programs look for when they send a message,
// "Orv_Steward_MainMenu" (the object name); they deliver with copyData().
class MainMenuWindow : public QMainWindow
{
    Q_OBJECT
public:
    static QString windowClass();

    explicit MainMenuWindow(QWidget *parent = nullptr);

    // Programs in the order given, under a heading per subsystem.
    void setPrograms(const QList<SessionCalls::Program> &programs);
    // The program code of an item; empty for a heading.
    static QString programCode(const QTreeWidgetItem *item);
    void setSessionText(const QString &text);
    // "HelmWorkCenter - user <name> - company <id> - server <address>".
    void setSession(const QString &user, const QString &company, const QString &server);
    QTreeWidget *programList() const { return m_programs; }
    MessageCentre *messageCentre() const { return m_messages; }
    // Filled by the host each time it opens, with the open programs' windows.
    QMenu *windowMenu() const { return m_windowMenu; }
    QSplitter *splitter() const { return m_splitter; }

    // Size, position and splitter of the user, from the workstation's settings.
    void restoreWindowState(const QString &userId);
    void saveWindowState(const QString &userId) const;

    // The copy-data message: data is the text in UTF-8, its terminating zero
    // byte included or not. Called by programs through Qt's meta-object
    // system, so they need no header of ours.
    Q_INVOKABLE void copyData(qint64 sender, int id, const QByteArray &data);

signals:
    void programRequested(const QString &programCode);
    void closeAllRequested();
    void logOutRequested();
    void switchCompanyRequested();
    void helpRequested();
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createMenus();
    void openCurrent();
    void showAbout();

    QTreeWidget *m_programs;
    QLabel *m_programsCaption;
    MessageCentre *m_messages;
    QSplitter *m_splitter;
    QMenu *m_windowMenu = nullptr;
};
