/*
 * Gives every window a TCodeConverter and a TKlLangController as child objects and prepares the
 * window's controls once through FormCreate. It converts the window's texts once and applies
 * language packages along the window's class chain. FormCreate runs lazily from ConvertFormOnce,
 * applyChain and showEvent, so whichever comes first runs it. On show, packages load when
 * LanguageAtShow is on, and the first show centres the window.
 */
#include "localisation/KLForm.h"

#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "localisation/PublishedProperties.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>

// The converter is built first and its constructor can throw, so no window exists without it. Both
// helpers are parented to the window and go with it.
TKLForm::TKLForm(QWidget *owner)
    : tessaro::Form(owner)
    , m_converter(new TCodeConverter(this))
    , m_langController(new TKlLangController(this))
{
    m_converter->setObjectName(QStringLiteral("KlConverter"));
    m_converter->SetDesignType(TCodeConverter::dtClient);
    m_langController->setObjectName(QStringLiteral("LangController"));
    setWindowTitle(QStringLiteral("KLForm"));
    QFont defaultFont(QStringLiteral("宋体"));
    defaultFont.setPixelSize(13);
    setFont(defaultFont);
    // The show callback only runs FormShow, so a descendant that overrides FormShow decides what
    // happens on show.
    setOnShow([this](QObject *) { FormShow(); });
}

TKLForm::~TKLForm() = default;

void TKLForm::FormCreate()
{
    // m_created is set even when the display code page is not 437, so the check below is made once
    // per window.
    if (m_created)
        return;
    m_created = true;
    // Input-method names and disabled button glyphs need nothing here: Qt
    // keeps no per-control input method and draws disabled icons itself.
    if (m_converter->DisplayCodePage() != QLatin1String("437"))
        return;
    // Every published component with a Font property gets Tahoma as its family, keeping the size
    // and style of the font it read.
    const QObjectList components = Published::allComponents(this);
    for (QObject *component : components) {
        if (auto font = Published::font(component, QStringLiteral("Font"))) {
            font->setFamily(QStringLiteral("Tahoma"));
            Published::setFont(component, QStringLiteral("Font"), *font);
        }
    }
}

void TKLForm::ConvertFormOnce()
{
    FormCreate();
    // FormCreate runs first, so a 437 display has its fonts set before the texts are converted; a
    // second call converts nothing.
    if (!m_textsConverted)
        m_converter->ConvertForm(this);
    m_textsConverted = true;
}

int TKLForm::ShowMessageBox(const QString &text, tessaro::DialogKind kind,
                            const QList<tessaro::DialogButton> &buttons)
{
    return m_converter->MessageBox(text, kind, buttons);
}

QString TKLForm::SystemCodePage() const
{
    return m_converter->SystemCodePage();
}

QString TKLForm::DisplayCodePage() const
{
    return m_converter->DisplayCodePage();
}

QString TKLForm::DataCodePage() const
{
    return m_converter->DataCodePage();
}

quint8 TKLForm::FormConversionMode() const
{
    return m_converter->FormConversionMode();
}

quint8 TKLForm::DataConversionMode() const
{
    return m_converter->DataConversionMode();
}

QString TKLForm::GetLangText(const QString &section, const QString &key, const QString &defaultText,
                             bool convert) const
{
    // With convert, the default passes through ToScreenText first; a text found in the package is
    // returned as read.
    const QString fallback = convert ? m_converter->ToScreenText(defaultText) : defaultText;
    // The lookup uses the language controller's design type, not the converter's.
    return ReadLangText(m_langController->DesignType(), section, key, fallback);
}

void TKLForm::applyChain(QObject *object, const QStringList &stopBefore)
{
    // A package that shows a window while it is read does not start the
    // window's packages over in the middle of them.
    if (!object || m_applyingLanguage)
        return;
    FormCreate();
    m_applyingLanguage = true;
    // The guard clears the flag even when Apply throws LanguageControllerError, so a malformed
    // package does not block later loads.
    const auto done = qScopeGuard([this] { m_applyingLanguage = false; });
    // Base class first: for a window class MyDlg derived from TKLForm, LoadFormLanguage reads
    // TKLForm.Lng and then MyDlg.Lng from the language folder.
    const QStringList chain = ClassChain(object, stopBefore);
    // A package may delete the object it is applied to, and the guarded pointer keeps later
    // packages from reading into it.
    const QPointer<QObject> target(object);
    for (const QString &className : chain) {
        // A new package name closes the previous package, so a class without a file leaves the
        // controller inactive and is skipped.
        m_langController->SetLangPackageName(className);
        const QString &fileName = m_langController->FileName();
        if (fileName.isEmpty() || !QFileInfo::exists(fileName))
            continue;
        // Opening can be refused without throwing, leaving Active false, hence the check that
        // follows.
        m_langController->SetActive(true);
        if (!m_langController->Active() || !target)
            continue; // refused, or nothing left to read into
        m_langController->Apply(target);
    }
}

void TKLForm::LoadFormLanguage(QObject *object)
{
    // The chain keeps TKLForm, so its package applies to every window.
    applyChain(object, {QStringLiteral("tessaro::Form")});
}

void TKLForm::LoadLanguage(QObject *object)
{
    // TKLForm's own package is left out here. For an object that is no window, neither stop name
    // is in its chain, so the chain reaches QObject.
    applyChain(object, {QStringLiteral("TKLForm"), QStringLiteral("tessaro::Form")});
}

void TKLForm::FormShow()
{
    if (m_languageAtShow)
        LoadFormLanguage(this);
}

void TKLForm::showEvent(QShowEvent *event)
{
    FormCreate();
    // Centred on the screen at the first show, unless placed already.
    if (!m_positioned && !testAttribute(Qt::WA_Moved)) {
        // The window's centre meets the centre of the available area: a 400x300 window on a
        // 1920x1040 area goes to (760, 370).
        if (const QScreen *target = screen())
            move(target->availableGeometry().center() - rect().center());
    }
    // Set after every show, so hiding and showing the window again keeps its position.
    m_positioned = true;
    tessaro::Form::showEvent(event);
}
