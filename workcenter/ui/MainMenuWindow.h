#pragma once

#include "SessionCalls.h"

#include <QMainWindow>

class MessageCentre;
class QTreeWidget;

// The main menu: the programs the user may run and the message centre. Its
// window class is the one programs look for when they send a message,
// "Orv_Steward_MainMenu" (the object name); they deliver with copyData().
class MainMenuWindow : public QMainWindow
{
    Q_OBJECT
public:
    static QString windowClass();

    explicit MainMenuWindow(QWidget *parent = nullptr);

    void setPrograms(const QList<SessionCalls::Program> &programs);
    void setSessionText(const QString &text);
    QTreeWidget *programList() const { return m_programs; }
    MessageCentre *messageCentre() const { return m_messages; }

    // The copy-data message: data is the text in UTF-8, its terminating zero
    // byte included or not. Called by programs through Qt's meta-object
    // system, so they need no header of ours.
    Q_INVOKABLE void copyData(qint64 sender, int id, const QByteArray &data);

signals:
    void programRequested(const QString &programCode);
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QTreeWidget *m_programs;
    MessageCentre *m_messages;
};
