/*
 * Implements a dialog provider that answers message boxes and modal dialogs from queued scripts
 * and records each one it sees.
 */
#include "support/ScriptedDialogs.h"

using namespace tessaro;

// Saves the provider it replaces and restores it in the destructor, so nested instances unwind in
// reverse order.
ScriptedDialogs::ScriptedDialogs()
    : m_previous(Dialogs::install(this))
{
}

ScriptedDialogs::~ScriptedDialogs()
{
    Dialogs::install(m_previous);
}

void ScriptedDialogs::answer(int result)
{
    m_answers.enqueue(result);
}

void ScriptedDialogs::handleDialog(DialogScript script)
{
    m_scripts.enqueue(std::move(script));
}

QStringList ScriptedDialogs::texts() const
{
    QStringList result;
    for (const Shown &shown : m_messages)
        result << shown.request.text;
    return result;
}

void ScriptedDialogs::clear()
{
    m_answers.clear();
    m_scripts.clear();
    m_messages.clear();
    m_dialogNames.clear();
}

int ScriptedDialogs::showMessage(const MessageDialogRequest &request)
{
    int result = mrNone;
    // A queued answer wins over the default button, which wins over the first button; with no
    // buttons the result stays mrNone.
    if (!m_answers.isEmpty())
        result = m_answers.dequeue();
    else if (request.defaultButton)
        result = modalResultOf(*request.defaultButton);
    else if (!request.buttons.isEmpty())
        result = modalResultOf(request.buttons.first());
    m_messages.append({request, result});
    return result;
}

int ScriptedDialogs::execDialog(QDialog &dialog)
{
    // The name is recorded even when no script is queued and the dialog is rejected.
    m_dialogNames << dialog.objectName();
    if (m_scripts.isEmpty())
        return QDialog::Rejected;
    return m_scripts.dequeue()(dialog);
}
