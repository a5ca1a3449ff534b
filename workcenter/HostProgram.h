#pragma once

#include <QObject>
#include <QString>

#include <memory>

class HostContext;
class MainMenuWindow;
class ProgramRunner;

// The host program's run: log in, show the main menu, open programs (from
// the menu, from --program, from message links), and the headless picture.
class HostProgram : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString programCode;
        QString companyId;
        QString userId;
        QString databaseName;
        QString passwordFile;
        QString screenshot;
        QString server;
        QString moduleDir;
        // What --screenshot takes: "program" (the default), "menu" or "login";
        // and at what size ("WxH", "min" for the window's minimum).
        QString capture;
        QString captureSize;
    };

    explicit HostProgram(const Options &options, QObject *parent = nullptr);
    ~HostProgram() override;

    // Runs until the main menu closes (or the picture is taken); the exit code.
    int run();
    // The run's start: logs in and shows the main menu (not in a headless
    // start). False when the run ends here, with exitCode().
    bool start();
    int exitCode() const { return m_exitCode; }
    MainMenuWindow *menu() const { return m_menu.get(); }
    HostContext &context() { return *m_context; }

    // The main menu's actions; true when a user is logged in afterwards.
    bool logOut();
    bool switchCompany();

private:
    bool logIn();
    bool logInAgain(bool companyFirst);
    void createMenu();
    void showMenu();
    void fillWindowMenu();
    void captureWindow(QWidget *window);
    bool headlessPassword(QString *password, QString *error) const;
    void fillMenu();
    void showSession();
    int openProgram(const QString &code, const QString &condition);
    void takeScreenshot(ProgramRunner *runner);
    void fail(const QString &text);

    Options m_options;
    std::unique_ptr<HostContext> m_context;
    std::unique_ptr<MainMenuWindow> m_menu;
    int m_exitCode = 0;
    bool m_screenshotTaken = false;
};
