#pragma once

#include "core/Dialogs.h"
#include "forms/Form.h"

class TCodeConverter;
class TKlLangController;

// Root class of every window of the module, main window and dialogs alike:
// owns the window's code-page converter and language controller, prepares
// the controls once it is built, converts its texts once and applies the
// language packages of its class chain.
class TKLForm : public tessaro::Form
{
    Q_OBJECT
public:
    // Raises tessaro::Exception when the conversion library cannot be loaded.
    explicit TKLForm(QWidget *owner = nullptr);
    ~TKLForm() override;

    TCodeConverter *KlConverter() const { return m_converter; }
    TKlLangController *LangController() const { return m_langController; }

    // Whether the window's texts were converted to the display code page once.
    bool TextsConverted() const { return m_textsConverted; }
    // Whether the language packages are applied when the window is shown.
    bool LanguageAtShow() const { return m_languageAtShow; }
    void SetLanguageAtShow(bool on) { m_languageAtShow = on; }

    // The creation steps, once the window's controls exist: English display
    // gets a Latin font on every control. Runs at most once; the conversion,
    // language and show steps run it first when nobody did.
    void FormCreate();
    // Converts the window's texts unless that was done already.
    void ConvertFormOnce();
    int ShowMessageBox(const QString &text, tessaro::DialogKind kind,
                       const QList<tessaro::DialogButton> &buttons);

    // Virtual so that a window can be shown in a chosen language setting.
    virtual QString SystemCodePage() const;
    virtual QString DisplayCodePage() const;
    QString DataCodePage() const;
    virtual quint8 FormConversionMode() const;
    quint8 DataConversionMode() const;

    // The keyed text of `section` (a class name), else the default; with
    // `convert` the default is first converted for the screen.
    QString GetLangText(const QString &section, const QString &key, const QString &defaultText,
                        bool convert = false) const;

    // Apply the packages of the object's class chain, base class first: for
    // a window up to the platform's form class, for anything else (a data
    // module) up to the root class. Raise LanguageControllerError for a
    // malformed package.
    virtual void LoadFormLanguage(QObject *object);
    virtual void LoadLanguage(QObject *object);

protected:
    // Show handler: applies the language packages when LanguageAtShow is set.
    // Descendants that replace it call it first.
    virtual void FormShow();
    void showEvent(QShowEvent *event) override;

    bool m_textsConverted = false;
    bool m_languageAtShow = true;

private:
    void applyChain(QObject *object, const QStringList &stopBefore);

    TCodeConverter *m_converter = nullptr;
    TKlLangController *m_langController = nullptr;
    bool m_created = false;
    bool m_applyingLanguage = false;
    bool m_positioned = false;
};
