// Command entry points: keys, lookup requests, menus, tool bar and timers run
// their command through RunCommand, so that an error is shown to the user and
// the host, with every other program it has open, keeps running.

#include "forms/VoredirCF.h"

#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>

bool TfrmVoredir::RunCommand(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (const tessaro::EAbort &) {
        // The silent abort has had its say already.
    } catch (const tessaro::Exception &e) {
        ReportCommandError(e.message());
    } catch (const std::exception &e) {
        ReportCommandError(tessaro::messageOf(e));
    } catch (...) {
        ReportCommandError(QStringLiteral("Unknown error"));
    }
    return false;
}

void TfrmVoredir::ReportCommandError(const QString &text)
{
    // The generic catalogue message carries the text; a host without that
    // message still gets the text, in a plain error box.
    try {
        if (m_brokers && !m_brokers->GetMessageText(QStringLiteral("E"), QStringLiteral("000032")).isEmpty()) {
            m_brokers->ShowMessageId(QStringLiteral("E"), QStringLiteral("000032"), {text});
            return;
        }
    } catch (...) {
        // The message dialog failed as well: the plain box below.
    }
    try {
        tessaro::Dialogs::message(tessaro::DialogKind::Error, text, windowTitle());
    } catch (...) {
        // Nothing is left to report with; the program runs on.
    }
}

void TfrmVoredir::showEvent(QShowEvent *event)
{
    RunCommand([&] { TKLForm::showEvent(event); });
}

void TfrmVoredir::hideEvent(QHideEvent *event)
{
    RunCommand([&] { TKLForm::hideEvent(event); });
}

void TfrmVoredir::closeEvent(QCloseEvent *event)
{
    // A close handler that fails keeps the window open, as a refused close does.
    if (!RunCommand([&] { TKLForm::closeEvent(event); }))
        event->ignore();
}

void TfrmVoredir::CloseLater()
{
    QTimer::singleShot(0, this, [this] { RunCommand([this] { close(); }); });
}
