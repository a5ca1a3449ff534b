/*
 * Starts the host program as a child process whose home, config, data and runtime folders all lie
 * inside the installation, connects to its test agent over a local socket, and drives it with one
 * compact JSON request per line, each answered by one JSON line. Every action and read goes
 * through request(), which fails the test instead of throwing and returns an object with "error",
 * so callers continue. Actions first poll find() until the widget is visible and enabled, then
 * send, then settle(). The waits poll through waitUntil, which stops early once the host has
 * exited.
 */
#include "Clerk.h"

#include "Installation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QThread>
#include <QUuid>

Clerk::Clerk(Installation &installation, const QStringList &arguments)
{
    // A fresh UUID in the server name gives each Clerk its own agent socket, separate from any
    // other host started alongside it.
    const QString agent = QStringLiteral("tessaro-agent-") + QUuid::createUuid().toString(QUuid::Id128);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_REGISTRY"), installation.registryFile());
    env.insert(QStringLiteral("TESSARO_TEST_AGENT"), agent);
    // Pointing HOME and the XDG folders into the installation makes the host's per-user settings
    // and data land in the temporary tree.
    env.insert(QStringLiteral("HOME"), installation.homePath());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), installation.homePath() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), installation.homePath() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), installation.root());
    // A platform already set in the environment is kept; otherwise the host runs offscreen and
    // needs no display.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Opening a file "with the desktop" must not start anything here.
    env.insert(QStringLiteral("BROWSER"), QStringLiteral("true"));
    m_host.setProcessEnvironment(env);
    // Merged channels let output() read stdout and stderr together, in the order the host wrote
    // them.
    m_host.setProcessChannelMode(QProcess::MergedChannels);
    m_host.setWorkingDirectory(installation.root());
    m_host.start(Installation::binDir() + QStringLiteral("/helmworkcenter"), arguments);
    // On a failed start the constructor returns with the socket unconnected, so every later
    // request() fails with "the host is gone".
    if (!m_host.waitForStarted(10000)) {
        ADD_FAILURE() << "helmworkcenter did not start";
        return;
    }
    // The agent may not be listening yet when the process has started, so connecting is retried (a
    // 500 ms wait plus 50 ms pause per try) for up to 20 s, and stops early once the host has
    // exited.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        m_socket.connectToServer(agent);
        if (m_socket.waitForConnected(500))
            return;
        if (m_host.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    // Reached on timeout or when the host exited; the host's output so far explains why.
    ADD_FAILURE() << "no test agent in the host: " << output().toStdString();
}

Clerk::~Clerk()
{
    // Terminate first and kill only if the host is still running after 3 s, so no host outlives
    // its test.
    m_socket.disconnectFromServer();
    if (m_host.state() != QProcess::NotRunning) {
        m_host.terminate();
        if (!m_host.waitForFinished(3000)) {
            m_host.kill();
            m_host.waitForFinished(3000);
        }
    }
}

QString Clerk::output()
{
    // readAll() returns only what arrived since the last call; appending keeps earlier text, so
    // each call returns the whole output so far.
    m_output += QString::fromLocal8Bit(m_host.readAll());
    return m_output;
}

QJsonObject Clerk::request(const QJsonObject &request, bool mayFail)
{
    if (m_socket.state() != QLocalSocket::ConnectedState) {
        ADD_FAILURE() << "the host is gone: " << output().toStdString();
        return { { QStringLiteral("error"), QStringLiteral("no host") } };
    }
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
    const QDeadlineTimer deadline(30000);
    // Waits in 200 ms steps for a full answer line, up to 30 s, and gives up early when a step
    // times out and the socket is no longer connected.
    while (!m_socket.canReadLine() && !deadline.hasExpired()) {
        if (!m_socket.waitForReadyRead(200) && m_socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    if (!m_socket.canReadLine()) {
        ADD_FAILURE() << "the host did not answer " << QJsonDocument(request).toJson().toStdString() << output().toStdString();
        return { { QStringLiteral("error"), QStringLiteral("no answer") } };
    }
    // A line that is not a JSON object yields an empty object, which has no "error" and so passes
    // unchecked.
    const QJsonObject answer = QJsonDocument::fromJson(m_socket.readLine()).object();
    if (!mayFail && answer.contains(QStringLiteral("error")))
        ADD_FAILURE() << answer.value(QStringLiteral("error")).toString().toStdString();
    return answer;
}

void Clerk::act(QJsonObject r)
{
    // As a user does, wait until the widget can be used (a command's
    // effect may still be on its way).
    const QString path = r.value(QStringLiteral("path")).toString();
    const QString op = r.value(QStringLiteral("op")).toString();
    // Key requests are sent without this wait even when they name a widget. If the wait runs out,
    // the request is sent anyway, and an error answer from the agent then fails the test.
    if (!path.isEmpty() && op != QLatin1String("key")) {
        waitUntil(
            [&] {
                const QJsonObject d = find(path);
                return d.value(QStringLiteral("visible")).toBool() && d.value(QStringLiteral("enabled")).toBool();
            },
            5000);
    }
    request(r);
    // Let the queued action start before the next look.
    settle(60);
}

void Clerk::click(const QString &path)
{
    act({ { QStringLiteral("op"), QStringLiteral("click") }, { QStringLiteral("path"), path } });
}

void Clerk::key(const QString &path, const QString &keys)
{
    act({ { QStringLiteral("op"), QStringLiteral("key") }, { QStringLiteral("path"), path },
        { QStringLiteral("keys"), keys } });
}

void Clerk::type(const QString &path, const QString &text, bool replace)
{
    act({ { QStringLiteral("op"), QStringLiteral("type") }, { QStringLiteral("path"), path },
        { QStringLiteral("text"), text }, { QStringLiteral("replace"), replace } });
}

void Clerk::focus(const QString &path)
{
    act({ { QStringLiteral("op"), QStringLiteral("focus") }, { QStringLiteral("path"), path } });
}

void Clerk::choose(const QString &path, const QString &item)
{
    act({ { QStringLiteral("op"), QStringLiteral("choose") }, { QStringLiteral("path"), path },
        { QStringLiteral("text"), item } });
}

void Clerk::page(const QString &path, int index)
{
    act({ { QStringLiteral("op"), QStringLiteral("tab") }, { QStringLiteral("path"), path },
        { QStringLiteral("index"), index } });
}

void Clerk::cell(const QString &path, int row, int column, bool twice)
{
    act({ { QStringLiteral("op"), QStringLiteral("cell") }, { QStringLiteral("path"), path },
        { QStringLiteral("row"), row }, { QStringLiteral("column"), column }, { QStringLiteral("double"), twice } });
}

void Clerk::answer(const QString &caption)
{
    // The request has no path, so act() sends it without waiting for a widget.
    act({ { QStringLiteral("op"), QStringLiteral("button") }, { QStringLiteral("text"), caption } });
}

void Clerk::resize(const QString &path, int width, int height)
{
    // Sent straight through request(), with no wait for the widget and no settle afterwards.
    request({ { QStringLiteral("op"), QStringLiteral("resize") }, { QStringLiteral("path"), path },
        { QStringLiteral("width"), width }, { QStringLiteral("height"), height } });
}

QJsonObject Clerk::find(const QString &path)
{
    return request({ { QStringLiteral("op"), QStringLiteral("find") }, { QStringLiteral("path"), path } });
}

QJsonObject Clerk::grid(const QString &path, int maxRows)
{
    return request({ { QStringLiteral("op"), QStringLiteral("grid") }, { QStringLiteral("path"), path },
        { QStringLiteral("max"), maxRows } });
}

QString Clerk::hint(const QString &path, int row, const QString &header)
{
    return request({ { QStringLiteral("op"), QStringLiteral("hint") }, { QStringLiteral("path"), path },
                       { QStringLiteral("row"), row }, { QStringLiteral("header"), header } })
        .value(QStringLiteral("text"))
        .toString();
}

QJsonArray Clerk::texts(const QString &path)
{
    return request({ { QStringLiteral("op"), QStringLiteral("texts") }, { QStringLiteral("path"), path } })
        .value(QStringLiteral("texts"))
        .toArray();
}

QJsonArray Clerk::language(const QString &path)
{
    return request({ { QStringLiteral("op"), QStringLiteral("language") }, { QStringLiteral("path"), path } })
        .value(QStringLiteral("texts"))
        .toArray();
}

void Clerk::close(const QString &path)
{
    request({ { QStringLiteral("op"), QStringLiteral("close") }, { QStringLiteral("path"), path } });
    settle();
}

QJsonObject Clerk::windows()
{
    return request({ { QStringLiteral("op"), QStringLiteral("windows") } });
}

void Clerk::settle(int milliseconds)
{
    QThread::msleep(milliseconds);
    // The answer is discarded; the round trip only makes the caller wait until the host has
    // replied.
    request({ { QStringLiteral("op"), QStringLiteral("find") }, { QStringLiteral("path"), QStringLiteral("@active") } });
}

bool Clerk::waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    // The condition is checked before the deadline, so even a zero timeout tests it once. Each
    // round costs about 50 ms plus the condition's own requests, so 5000 ms gives at most about
    // 100 checks.
    for (;;) {
        if (condition())
            return true;
        // A host that has exited can no longer change, so waiting ends at once instead of running
        // out the clock.
        if (deadline.hasExpired() || !running())
            return false;
        QThread::msleep(50);
    }
}

void Clerk::waitFor(const QString &path, int milliseconds)
{
    if (!waitUntil([&] { return find(path).value(QStringLiteral("visible")).toBool(); }, milliseconds))
        ADD_FAILURE() << "never shown: " << path.toStdString() << "\nwindows: "
                      << QJsonDocument(windows()).toJson().toStdString() << output().toStdString();
}

void Clerk::waitGone(const QString &path, int milliseconds)
{
    // Any answer without a true "visible", as for a widget that is not there at all, counts as
    // gone.
    if (!waitUntil([&] { return !find(path).value(QStringLiteral("visible")).toBool(); }, milliseconds))
        ADD_FAILURE() << "still shown: " << path.toStdString();
}

void Clerk::waitText(const QString &path, const QString &expected, int milliseconds)
{
    // On failure the text is read again, so the message shows the latest value, not the one the
    // last check saw.
    if (!waitUntil([&] { return text(path) == expected; }, milliseconds))
        ADD_FAILURE() << path.toStdString() << " shows \"" << text(path).toStdString() << "\", not \""
                      << expected.toStdString() << "\"";
}

QString Clerk::message(int milliseconds)
{
    QString text;
    const bool shown = waitUntil(
        [&] {
            const QJsonObject modal = find(QStringLiteral("@modal"));
            // Only a QMessageBox counts; another modal dialog in front keeps the poll going. On
            // timeout the returned text stays empty.
            if (modal.value(QStringLiteral("class")).toString() != QLatin1String("QMessageBox"))
                return false;
            text = modal.value(QStringLiteral("text")).toString().trimmed();
            return true;
        },
        milliseconds);
    if (!shown)
        ADD_FAILURE() << "no message box; windows: " << QJsonDocument(windows()).toJson().toStdString();
    return text;
}

bool Clerk::noMessage(int milliseconds)
{
    // When no message box comes, this waits the full time (800 ms by default) before answering
    // true.
    return !waitUntil(
        [&] { return find(QStringLiteral("@modal")).value(QStringLiteral("class")).toString() == QLatin1String("QMessageBox"); },
        milliseconds);
}

void Clerk::logIn(const QString &user, const QString &password, const QString &company)
{
    waitFor(QStringLiteral("dlgLogin"));
    // The company is typed only when the box does not already start with the wanted code. Return
    // in the password field submits; the login is not awaited here.
    if (!text(QStringLiteral("dlgLogin/cboCompany")).startsWith(company))
        type(QStringLiteral("dlgLogin/cboCompany"), company);
    type(QStringLiteral("dlgLogin/edUser"), user);
    type(QStringLiteral("dlgLogin/edPassword"), password);
    key(QStringLiteral("dlgLogin/edPassword"), QStringLiteral("Return"));
}

void Clerk::openProgram(const QString &code)
{
    // The program tree appears only after a successful login, so its 30 s wait also covers the
    // login itself.
    waitFor(QStringLiteral("tvPrograms"), 30000);
    // The "item" request has a path, so act() first waits until the tree is visible and enabled.
    act({ { QStringLiteral("op"), QStringLiteral("item") }, { QStringLiteral("path"), QStringLiteral("tvPrograms") },
        { QStringLiteral("text"), code } });
}

void Clerk::openCandidates(const QString &user, const QString &password)
{
    logIn(user, password);
    openProgram(QStringLiteral("CNDI02"));
    waitFor(QStringLiteral("frmCndI02"), 30000);
}
