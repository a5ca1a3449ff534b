#pragma once

#include "core/Dialogs.h"
#include "core/Variant.h"
#include "localisation/Translator.h"

#include <QFont>
#include <QObject>
#include <QStringList>

#include <memory>

class QWidget;

// One per window: converts the window's texts and fonts once for the display
// code page, converts single values between program, screen and database, and
// shows the window's message box. Without a configured conversion every
// conversion returns its input unchanged.
class TCodeConverter : public QObject
{
    Q_OBJECT
    // Not a component: packages and layout documents never reach it.
    Q_CLASSINFO("Published", "none")
    Q_PROPERTY(TDesignType DesignType READ DesignType WRITE SetDesignType)
public:
    enum TDesignType { dtClient, dtServer };
    Q_ENUM(TDesignType)

    // Conversion types of ConvertValue.
    enum : int { NoConversion = 0, ToSimplified = 1, ToTraditional = 2 };

    // Reads the client configuration. Raises tessaro::Exception when the
    // conversion library cannot be loaded, so the window cannot be created.
    explicit TCodeConverter(QObject *owner = nullptr);
    ~TCodeConverter() override;

    TDesignType DesignType() const { return m_designType; }
    // Read at creation only; a later change has no effect.
    void SetDesignType(TDesignType type) { m_designType = type; }

    const QString &SystemCodePage() const { return m_systemCodePage; }
    const QString &DisplayCodePage() const { return m_displayCodePage; }
    const QString &DataCodePage() const { return m_dataCodePage; }
    quint8 FormConversionMode() const { return m_formMode; }
    quint8 DataConversionMode() const { return m_dataMode; }
    const TTranslator *Translator() const { return m_translator.get(); }

    // Every text in the value (arrays element by element, nested arrays
    // recursively) converted by the conversion type.
    tessaro::Variant ConvertValue(int type, const tessaro::Variant &value) const;
    // Program text to screen text and back (form conversion mode).
    tessaro::Variant ToScreen(const tessaro::Variant &value) const;
    tessaro::Variant FromScreen(const tessaro::Variant &value) const;
    // Stored text to screen text and back (data conversion mode).
    tessaro::Variant DataToScreen(const tessaro::Variant &value) const;
    tessaro::Variant ScreenToData(const tessaro::Variant &value) const;
    // The same for a single text.
    QString ToScreenText(const QString &text) const;
    QString FromScreenText(const QString &text) const;
    QString DataToScreenText(const QString &text) const;
    QString ScreenToDataText(const QString &text) const;

    // On a traditional Chinese system the caption is shown in traditional characters.
    void ConvertCaption(QWidget *window) const;
    // Converts the window and its components; with a marker, the exclusion
    // list applies (entries by component name, optionally with properties).
    void ConvertForm(QWidget *window, const QString &marker = {});
    // Exclusion array: a name excludes a component; an array [name, property,
    // ...] excludes those properties of it.
    void ConvertFormExcept(QWidget *window, const tessaro::Variant &exclusions);
    const QStringList &ExclusionList() const { return m_exclusions; }

    // Font name and character set by the form conversion mode; returns the
    // character set (134 or 136), or -1 when the mode leaves the font alone.
    static int SetFontForMode(quint8 mode, QFont &font);

    // The window's message box; an empty text shows nothing and gives 0.
    int MessageBox(const QString &text, tessaro::DialogKind kind,
                   const QList<tessaro::DialogButton> &buttons);

    static constexpr QChar ExclusionSeparator = QChar(3);

private:
    QString convertText(int type, const QString &text) const;
    tessaro::Variant convertBack(quint8 mode, const tessaro::Variant &value) const;
    void convertComponent(QObject *component, const QString *excludedProperties);
    void convertKindTexts(QObject *component);
    const QString *findExclusion(const QObject *component) const;

    TDesignType m_designType = dtClient;
    QString m_systemCodePage = QStringLiteral("936");
    QString m_displayCodePage = QStringLiteral("936");
    QString m_dataCodePage = QStringLiteral("936");
    quint8 m_formMode = 0;
    quint8 m_dataMode = 0;
    std::unique_ptr<TTranslator> m_translator;
    QStringList m_exclusions;
};
