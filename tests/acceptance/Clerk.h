#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

class Installation;

// The clerk at the real program: starts helmworkcenter with the real module on
// an installation and works its windows through the test agent, by the
// widgets' object names. Paths name a top-level window and then descendants:
// "frmCndI02/edTA003"; "@modal" is the dialog in front.
class Clerk
{
public:
    explicit Clerk(Installation &installation, const QStringList &arguments = {});
    ~Clerk();

    // Actions; each fails the test when the widget is missing, hidden or
    // disabled.
    void click(const QString &path);
    void key(const QString &path, const QString &keys); // "F5", "Ctrl+F1"; empty path: the focus widget
    void type(const QString &path, const QString &text, bool replace = true);
    void focus(const QString &path);
    void choose(const QString &path, const QString &item);
    void page(const QString &path, int index);
    void cell(const QString &path, int row, int column, bool twice = false);
    // Clicks the button of the dialog in front by its caption.
    void answer(const QString &caption);
    void resize(const QString &path, int width, int height);

    // Reading.
    QJsonObject find(const QString &path);
    bool exists(const QString &path) { return find(path).value(QStringLiteral("found")).toBool(); }
    QString text(const QString &path) { return find(path).value(QStringLiteral("text")).toString(); }
    bool enabled(const QString &path) { return find(path).value(QStringLiteral("enabled")).toBool(); }
    QJsonObject grid(const QString &path, int maxRows = 50);
    // The hint shown with the mouse on a grid cell (the column by its caption).
    QString hint(const QString &path, int row, const QString &header);
    QJsonArray texts(const QString &path);
    QJsonObject windows();
    // Every text a user reads in a window (the agent's "language" request).
    QJsonArray language(const QString &path);
    void close(const QString &path);

    // Waiting, with the agent polled until the condition holds or the time is
    // up (then the test fails with what was last seen).
    bool waitUntil(const std::function<bool()> &condition, int milliseconds = 15000);
    void waitFor(const QString &path, int milliseconds = 15000);
    void waitGone(const QString &path, int milliseconds = 15000);
    void waitText(const QString &path, const QString &text, int milliseconds = 15000);
    // The message box in front, once one is; its text.
    QString message(int milliseconds = 15000);
    // No message box comes within a short while.
    bool noMessage(int milliseconds = 800);
    // Lets the host's queued work run (a round trip after a short pause).
    void settle(int milliseconds = 150);

    // Log in through the login window.
    void logIn(const QString &user, const QString &password, const QString &company = QStringLiteral("OWJnez49"));
    // Opens a program from the host's menu by its code.
    void openProgram(const QString &code);
    // Log in and open the candidate program from the menu.
    void openCandidates(const QString &user = QStringLiteral("KL"), const QString &password = QStringLiteral("kl-demo"));

    QString output();
    bool running() const { return m_host.state() != QProcess::NotRunning; }

private:
    QJsonObject request(const QJsonObject &request, bool mayFail = false);
    void act(QJsonObject request);

    QProcess m_host;
    QLocalSocket m_socket;
    QString m_output;
};

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
