// Catalogue messages: the text comes from the host, the dialog's kind and
// buttons follow from the type letter.

#include "session/Brokers.h"

#include "core/Automation.h"
#include "core/CodePage.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "session/BrokersOwner.h"

#include <QWidget>

using tessaro::DialogButton;
using tessaro::DialogKind;
using tessaro::Variant;

namespace {

// The dialog a type letter asks for; lookupType is the letter sent to the catalogue and differs
// from the caller's letter only for "T".
struct MessageType {
    QString lookupType;
    DialogKind kind;
    QList<DialogButton> buttons;
};

// Unknown letters, including an empty one, give a plain dialog with one Ok button. "W" and "C"
// give the same kind and buttons, but only "W" can abort in ShowMessageId.
MessageType messageTypeOf(const QString &type)
{
    using B = DialogButton;
    if (type == QLatin1String("E"))
        return {type, DialogKind::Error, {B::Ok}};
    if (type == QLatin1String("W"))
        return {type, DialogKind::Warning, {B::Ok, B::Cancel}};
    if (type == QLatin1String("I"))
        return {type, DialogKind::Information, {B::Ok}};
    if (type == QLatin1String("Q"))
        return {type, DialogKind::Confirmation, {B::Ok, B::Cancel}};
    if (type == QLatin1String("C"))
        return {type, DialogKind::Warning, {B::Ok, B::Cancel}};
    if (type == QLatin1String("D"))
        return {type, DialogKind::Warning, {B::Yes, B::No, B::Cancel}};
    // A "T" message reads its text from the "E" catalogue entry, offers four buttons, and gets the
    // continue question appended in ShowMessageId.
    if (type == QLatin1String("T"))
        return {QStringLiteral("E"), DialogKind::Error, {B::Yes, B::No, B::Cancel, B::YesToAll}};
    return {type, DialogKind::Plain, {B::Ok}};
}

} // namespace

QString TBrokers::toDisplayCharacters(const QString &text) const
{
    // Without an owner, and for any conversion mode other than 1 or 2, the text comes back
    // unchanged.
    if (!m_owner)
        return text;
    switch (m_owner->FormConversionMode()) {
    case 1: return m_owner->ToSimplified(text);
    case 2: return m_owner->ToTraditional(text);
    default: return text;
    }
}

QString TBrokers::ButtonCaption(DialogButton button) const
{
    if (m_owner && m_owner->DisplayCodePage() == QLatin1String("437"))
        return {}; // the platform's own English captions
    QString caption;
    switch (button) {
    case DialogButton::Yes: caption = QStringLiteral("是(&Y)"); break;
    case DialogButton::No: caption = QStringLiteral("否(&N)"); break;
    case DialogButton::Ok: caption = QStringLiteral("确定"); break;
    case DialogButton::Cancel: caption = QStringLiteral("取消"); break;
    case DialogButton::Abort: caption = QStringLiteral("中断(&A)"); break;
    case DialogButton::Retry: caption = QStringLiteral("重试(&R)"); break;
    case DialogButton::Ignore: caption = QStringLiteral("忽略(&I)"); break;
    case DialogButton::All: caption = QStringLiteral("全部(&A)"); break;
    case DialogButton::NoToAll: caption = QStringLiteral("全否(&o)"); break;
    case DialogButton::YesToAll: caption = QStringLiteral("全是(&A)"); break;
    case DialogButton::Help: caption = QStringLiteral("帮助(&H)"); break;
    }
    // Captions are only converted in mode 2; mode 1 leaves them as written.
    return m_owner && m_owner->FormConversionMode() == 2 ? m_owner->ToTraditional(caption) : caption;
}

QString TBrokers::GetMessageText(const QString &type, const QString &id)
{
    const tessaro::AutomationRef manager = m_hostManager.objectOrNull();
    // Without a host manager object there is no catalogue, so the text is empty.
    if (!manager)
        return {};
    try {
        return manager->call(QStringLiteral("GetMessage"), type, id).toString();
    } catch (const std::exception &) {
        // A catalogue that cannot answer shows an empty message rather than none.
        return {};
    }
}

int TBrokers::ShowMessageId(const QString &type, const QString &id, const tessaro::VariantList &args,
                            bool abortOnRefusal, DialogButton defaultButton)
{
    const MessageType messageType = messageTypeOf(type);
    // Without an owner: conversion off, display code page "936", and the platform's code page as
    // the system one.
    const int mode = m_owner ? m_owner->FormConversionMode() : 0;
    const QString displayCodePage = m_owner ? m_owner->DisplayCodePage() : QStringLiteral("936");
    const QString systemCodePage = m_owner ? m_owner->SystemCodePage() : QString::number(tessaro::CodePage::system());

    // The catalogue text is converted before formatting, so the inserted arguments stay
    // unconverted.
    QString text = toDisplayCharacters(GetMessageText(messageType.lookupType, id));
    // These four spaces go in before the arguments are formatted; the six spaces further down are
    // added after the continue question.
    if (displayCodePage == QLatin1String("950") || systemCodePage == QLatin1String("950"))
        text += QStringLiteral("    ");
    text = tessaro::Format(text + QLatin1Char(' '), args);
    if (type == QLatin1String("T"))
        text += QStringLiteral("\r\n") + toDisplayCharacters(QStringLiteral("是否继续?"));

    // Mode 0 with system code page "950" gets both paddings; mode 0 with display and system "936"
    // gets neither.
    if (mode != 0 || systemCodePage != QLatin1String("936"))
        text += QStringLiteral("      ");
    tessaro::MessageDialogRequest request;
    request.kind = messageType.kind;
    request.text = text;
    QWidget *window = m_owner ? m_owner->BrokersWindow() : nullptr;
    request.caption = window ? window->windowTitle() : QString();
    request.buttons = messageType.buttons;
    // A default button the dialog does not offer is not passed on, so the request keeps its own
    // default.
    if (messageType.buttons.contains(defaultButton))
        request.defaultButton = defaultButton;
    for (DialogButton b : messageType.buttons) {
        const QString caption = ButtonCaption(b);
        if (!caption.isEmpty())
            request.buttonCaptions.insert(b, caption);
    }
    QFont font(QStringLiteral("SimSun"));
    // Modes 2 and 3 choose charset 136 and every other mode 134; the font face is the same for
    // all.
    request.fontCharset = mode == 2 || mode == 3 ? 136 : 134;
    request.font = font;
    request.parent = window;

    const int result = tessaro::Dialogs::showMessage(request);
    // Only a "W" message answered with anything but Ok, and only with abortOnRefusal set, calls
    // Abort; AfterMessage is reached only if that call returns.
    if (type == QLatin1String("W") && result != tessaro::mrOk && abortOnRefusal)
        tessaro::Abort();
    if (m_owner)
        m_owner->AfterMessage();
    return result;
}
