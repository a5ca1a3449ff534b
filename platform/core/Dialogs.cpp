/*
 * Turns message requests into Qt message boxes and routes every modal dialog through one
 * replaceable provider. Dialogs' static methods forward to the installed provider or, when none is
 * installed, to a QtDialogProvider built on first use; tests swap in their own with install.
 * QtDialogProvider::showMessage maps each requested button to a Qt button, records which modal
 * result each stands for, and returns the result of the button clicked.
 */
#include "core/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tessaro {

int modalResultOf(DialogButton button)
{
    switch (button) {
    case DialogButton::Ok: return mrOk;
    case DialogButton::Cancel: return mrCancel;
    case DialogButton::Abort: return mrAbort;
    case DialogButton::Retry: return mrRetry;
    case DialogButton::Ignore: return mrIgnore;
    case DialogButton::Yes: return mrYes;
    case DialogButton::No: return mrNo;
    case DialogButton::All: return mrAll;
    case DialogButton::NoToAll: return mrNoToAll;
    case DialogButton::YesToAll: return mrYesToAll;
    // Help has no modal result of its own, so choosing it reports mrNone.
    case DialogButton::Help: return mrNone;
    }
    // Reached only for a value outside the enumeration.
    return mrNone;
}

QString buttonName(DialogButton button)
{
    switch (button) {
    case DialogButton::Yes: return QStringLiteral("Yes");
    case DialogButton::No: return QStringLiteral("No");
    case DialogButton::Ok: return QStringLiteral("OK");
    case DialogButton::Cancel: return QStringLiteral("Cancel");
    case DialogButton::Abort: return QStringLiteral("Abort");
    case DialogButton::Retry: return QStringLiteral("Retry");
    case DialogButton::Ignore: return QStringLiteral("Ignore");
    case DialogButton::All: return QStringLiteral("All");
    case DialogButton::NoToAll: return QStringLiteral("NoToAll");
    case DialogButton::YesToAll: return QStringLiteral("YesToAll");
    case DialogButton::Help: return QStringLiteral("Help");
    }
    return {};
}

DialogProvider::~DialogProvider() = default;

static QMessageBox::StandardButton standardButton(DialogButton button)
{
    switch (button) {
    case DialogButton::Yes: return QMessageBox::Yes;
    case DialogButton::No: return QMessageBox::No;
    case DialogButton::Ok: return QMessageBox::Ok;
    case DialogButton::Cancel: return QMessageBox::Cancel;
    case DialogButton::Abort: return QMessageBox::Abort;
    case DialogButton::Retry: return QMessageBox::Retry;
    case DialogButton::Ignore: return QMessageBox::Ignore;
    // showMessage never takes this path for All, since it adds All as a custom button instead.
    case DialogButton::All: return QMessageBox::YesToAll; // no "All" in Qt; captioned below
    case DialogButton::NoToAll: return QMessageBox::NoToAll;
    case DialogButton::YesToAll: return QMessageBox::YesToAll;
    case DialogButton::Help: return QMessageBox::Help;
    }
    return QMessageBox::NoButton;
}

// A message without a caption of its own carries its owner window's, as the
// user reads it in the window they work in; the program's file name only
// when no window is there.
static QString ownerCaption(QWidget *parent)
{
    QWidget *owner = parent ? parent->window() : QApplication::activeWindow();
    if (owner && !owner->windowTitle().isEmpty())
        return owner->windowTitle();
    return QApplication::applicationDisplayName();
}

int QtDialogProvider::showMessage(const MessageDialogRequest &request)
{
    QMessageBox box(request.parent);
    switch (request.kind) {
    case DialogKind::Error: box.setIcon(QMessageBox::Critical); break;
    case DialogKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case DialogKind::Information: box.setIcon(QMessageBox::Information); break;
    case DialogKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    case DialogKind::Plain: box.setIcon(QMessageBox::NoIcon); break;
    }
    box.setWindowTitle(request.caption.isEmpty() ? ownerCaption(request.parent) : request.caption);
    box.setText(request.text);
    if (request.font)
        box.setFont(*request.font);

    // Maps each added button back to the modal result it reports; Qt's own button codes are never
    // returned.
    QHash<QAbstractButton *, int> results;
    QPushButton *defaultButton = nullptr;
    for (DialogButton b : request.buttons) {
        // All has no Qt standard button, so it is added as a custom Yes-role button captioned
        // "All" by buttonName.
        QPushButton *pb = b == DialogButton::All ? box.addButton(buttonName(b), QMessageBox::YesRole)
                                                 : box.addButton(standardButton(b));
        const QString caption = request.buttonCaptions.value(b);
        if (!caption.isEmpty())
            pb->setText(caption);
        // Turning auto-default off on every button leaves the requested default as the only one
        // Enter presses; with no default requested, Enter presses none.
        pb->setAutoDefault(false);
        pb->setDefault(false);
        results.insert(pb, modalResultOf(b));
        if (request.defaultButton && *request.defaultButton == b)
            defaultButton = pb;
        // Cancel also answers Escape.
        if (b == DialogButton::Cancel)
            box.setEscapeButton(pb);
    }
    if (defaultButton) {
        box.setDefaultButton(defaultButton);
        defaultButton->setFocus();
    }
    box.exec();
    // When the box closes without a mapped button, the answer is mrCancel if Cancel was offered,
    // else mrNone.
    return results.value(box.clickedButton(), request.buttons.contains(DialogButton::Cancel) ? mrCancel : mrNone);
}

int QtDialogProvider::execDialog(QDialog &dialog)
{
    return dialog.exec();
}

namespace {
DialogProvider *g_installed = nullptr;
QtDialogProvider &qtProvider()
{
    // Built on first use and kept for the life of the program.
    static QtDialogProvider provider;
    return provider;
}
} // namespace

DialogProvider &Dialogs::provider()
{
    // A provider passed to install is not owned here; it must outlive its time as the installed
    // one.
    return g_installed ? *g_installed : qtProvider();
}

DialogProvider *Dialogs::install(DialogProvider *provider)
{
    DialogProvider *previous = g_installed;
    // Passing the returned pointer back to install restores the earlier provider.
    g_installed = provider;
    return previous;
}

int Dialogs::showMessage(const MessageDialogRequest &request)
{
    return provider().showMessage(request);
}

int Dialogs::exec(QDialog &dialog)
{
    return provider().execDialog(dialog);
}

int Dialogs::message(DialogKind kind, const QString &text, const QString &caption)
{
    MessageDialogRequest request;
    request.kind = kind;
    request.text = text;
    request.caption = caption;
    // The buttons stay at their default single Ok, which is also made the default button.
    request.defaultButton = DialogButton::Ok;
    return showMessage(request);
}

} // namespace tessaro
