#pragma once

#include "platform_export.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QDialog;
class QWidget;

namespace tessaro {

enum class DialogKind { Error, Warning, Information, Confirmation, Plain };

// Modal results as the callers test them.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

enum class DialogButton { Yes, No, Ok, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help };

TESSARO_PLATFORM_EXPORT int modalResultOf(DialogButton button);
// The button's name as the platform spells it ("OK", "YesToAll").
TESSARO_PLATFORM_EXPORT QString buttonName(DialogButton button);

struct TESSARO_PLATFORM_EXPORT MessageDialogRequest {
    DialogKind kind = DialogKind::Plain;
    QString caption; // empty: the owner window's title
    QString text;
    QList<DialogButton> buttons{DialogButton::Ok};
    std::optional<DialogButton> defaultButton; // none: no button is default
    QHash<DialogButton, QString> buttonCaptions; // missing: the platform's own caption
    std::optional<QFont> font;
    int fontCharset = 0; // the platform's character-set number of the font: 134 GB2312, 136 Big5
    QWidget *parent = nullptr;
};

// Every modal dialog of the system goes through one provider: the real one
// runs Qt dialogs, tests install a scripted one that answers and records.
class TESSARO_PLATFORM_EXPORT DialogProvider
{
public:
    virtual ~DialogProvider();
    // Returns the modal result of the button chosen.
    virtual int showMessage(const MessageDialogRequest &request) = 0;
    // Runs a dialog modally and returns its result code.
    virtual int execDialog(QDialog &dialog) = 0;
};

class TESSARO_PLATFORM_EXPORT QtDialogProvider : public DialogProvider
{
public:
    int showMessage(const MessageDialogRequest &request) override;
    int execDialog(QDialog &dialog) override;
};

class TESSARO_PLATFORM_EXPORT Dialogs
{
public:
    // The provider in use; the Qt one unless another was installed.
    static DialogProvider &provider();
    // Installs `provider` (not owned; nullptr restores the Qt one) and
    // returns the one it replaces.
    static DialogProvider *install(DialogProvider *provider);

    static int showMessage(const MessageDialogRequest &request);
    static int exec(QDialog &dialog);
    // A dialog with one OK button.
    static int message(DialogKind kind, const QString &text, const QString &caption = {});
};

} // namespace tessaro
