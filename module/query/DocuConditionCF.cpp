/*
 * Asks for the name a condition is saved under and checks it before the dialog may close. Confirm
 * rejects a blank name and, when the ExistsCheck reports the name as taken, asks whether to
 * replace it; the name and the replace flag are stored only when it passes. Ask builds the dialog,
 * runs it modally and hands both results back, running Confirm itself when the dialog was accepted
 * without it. Enter in the name field moves the focus on instead of closing the dialog.
 */
#include "query/DocuConditionCF.h"

#include "core/Dialogs.h"
#include "localisation/LanguageController.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Reads a message of the client code page's "TfrmDocuCondition" language package by key; the
// built-in text is the fallback when the package has no entry.
QString keyed(const char *key, const char *fallback)
{
    return ReadLangText(
        TCodeConverter::dtClient, QStringLiteral("TfrmDocuCondition"), QLatin1String(key), QString::fromUtf8(fallback));
}

} // namespace

TfrmDocuCondition::TfrmDocuCondition(const QString &caption, ExistsCheck exists, QWidget *parent)
    : QDialog(parent)
    , m_exists(std::move(exists))
{
    setObjectName(QStringLiteral("frmDocuCondition"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    lblName = new QLabel(QStringLiteral("方案名"), this);
    lblName->setObjectName(QStringLiteral("Label1"));
    edConName = new QLineEdit(this);
    edConName->setObjectName(QStringLiteral("edConName"));
    // The field width is about MaxNameLength 'M' characters, so a name of full length (20) fits
    // without scrolling.
    edConName->setMaxLength(MaxNameLength);
    edConName->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * MaxNameLength);
    lblName->setBuddy(edConName);
    row->addWidget(lblName);
    row->addWidget(edConName, 1);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // With autoDefault off, neither button becomes the dialog's default when the name field has
    // focus, so Enter there is left to keyPressEvent.
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    const QString folder = LanguageFolder(TCodeConverter::dtClient);
    // The folder is joined straight to the file name, so it must already end with a separator;
    // without the package file the built-in texts stay.
    if (!folder.isEmpty() && QFile::exists(folder + QStringLiteral("TfrmDocuCondition.Lng"))) {
        TKlLangController controller;
        controller.SetLangPackageName(QStringLiteral("TfrmDocuCondition"));
        controller.SetActive(true);
        controller.Apply(this);
    }
    // Set after the package is applied, so the caller's caption is the one shown.
    setWindowTitle(caption);
    // OK closes only when Confirm passes; otherwise the dialog stays open with focus back on the
    // name.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (Confirm())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmDocuCondition::Confirm()
{
    const QString name = edConName->text();
    // A name of only spaces counts as blank, but a name that passes is stored untrimmed.
    if (name.trimmed().isEmpty()) {
        tessaro::MessageDialogRequest request;
        request.kind = tessaro::DialogKind::Error;
        request.caption = windowTitle();
        request.text = keyed("sProjNameEmpty", "方案名不可空白!");
        request.parent = this;
        tessaro::Dialogs::showMessage(request);
        edConName->setFocus();
        return false;
    }
    // Reset on every try, so a replace that was declined earlier is not carried over.
    m_replace = false;
    // Without an ExistsCheck every name is taken as new.
    if (m_exists && m_exists(name)) {
        tessaro::MessageDialogRequest request;
        request.kind = tessaro::DialogKind::Confirmation;
        request.caption = windowTitle();
        request.text = keyed("sReplaceProj", "此方案名已存在！是否将原来的方案替换为此方案?");
        request.buttons = { tessaro::DialogButton::Ok, tessaro::DialogButton::Cancel };
        request.parent = this;
        if (tessaro::Dialogs::showMessage(request) != tessaro::mrOk) {
            edConName->setFocus();
            return false;
        }
        m_replace = true;
    }
    m_name = name;
    return true;
}

void TfrmDocuCondition::keyPressEvent(QKeyEvent *event)
{
    // Enter moves on to the next control; on OK it confirms.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() != btnOk
        && focusWidget() != btnCancel) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString TfrmDocuCondition::Ask(const QString &caption, const ExistsCheck &exists, bool &replace, QWidget *parent)
{
    TfrmDocuCondition dialog(caption, exists, parent);
    // Cleared before the dialog runs, so a cancelled dialog reports no replace.
    replace = false;
    if (tessaro::Dialogs::exec(dialog) != QDialog::Accepted)
        return {};
    // A scripted run may accept without pressing OK.
    if (dialog.Name().isEmpty() && !dialog.Confirm())
        return {};
    replace = dialog.Replace();
    return dialog.Name();
}
