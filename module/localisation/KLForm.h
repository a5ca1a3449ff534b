#pragma once

#include "forms/Form.h"

// Root class of every window of the module, main window and dialogs alike.
class TKLForm : public tessaro::Form
{
    Q_OBJECT
public:
    explicit TKLForm(QWidget *owner = nullptr);
    ~TKLForm() override;

    // Whether the window's texts were converted to the display code page once.
    bool TextsConverted() const { return m_textsConverted; }
    // Whether the language packages are applied when the window is first shown.
    bool LanguageAtShow() const { return m_languageAtShow; }
    void SetLanguageAtShow(bool on) { m_languageAtShow = on; }

protected:
    bool m_textsConverted = false;
    bool m_languageAtShow = true;
};
