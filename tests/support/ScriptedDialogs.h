#pragma once

#include "core/Dialogs.h"
#include "support/QtPrinters.h"

#include <QDialog>
#include <QQueue>
#include <QString>

#include <functional>

// A dialog provider for tests: answers from a script, records every dialog,
// never blocks. Installed for its lifetime.
class ScriptedDialogs : public tessaro::DialogProvider
{
public:
    struct Shown {
        tessaro::MessageDialogRequest request;
        int answer = 0;
    };
    using DialogScript = std::function<int(QDialog &)>;

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Answers the next message dialog with `result`. Unscripted messages are
    // answered with their default button, or the first button.
    void answer(int result);
    // Handles the next modal dialog with `script`; unscripted dialogs are rejected.
    void handleDialog(DialogScript script);

    const QList<Shown> &messages() const { return m_messages; }
    QStringList texts() const;
    QStringList dialogNames() const { return m_dialogNames; }
    void clear();

    int showMessage(const tessaro::MessageDialogRequest &request) override;
    int execDialog(QDialog &dialog) override;

private:
    tessaro::DialogProvider *m_previous = nullptr;
    QQueue<int> m_answers;
    QQueue<DialogScript> m_scripts;
    QList<Shown> m_messages;
    QStringList m_dialogNames;
};
