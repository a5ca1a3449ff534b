#pragma once

#include <QList>
#include <QString>

#include <memory>

// The layout document of a program: an XML document the application server
// keeps per company and program, which changes properties of the window's
// components, of grid fields, marks required fields and gives default texts.
// Loading never fails: empty, broken or oversized text gives the default
// document, and a missing "Components" element is created.
class TMT_Doc
{
public:
    // What a setting query answers when the document does not carry it:
    // two NUL characters, so that an empty setting stays distinct.
    static const QString Missing;
    // Bigger texts are not layout documents.
    static constexpr qsizetype MaxTextLength = 4 * 1024 * 1024;

    struct Setting {
        QString name;
        QString value;
    };
    // An element with an ID and its property settings, in document order.
    struct Entry {
        QString id;
        QList<Setting> settings;
    };

    TMT_Doc();
    ~TMT_Doc();
    TMT_Doc(TMT_Doc &&) noexcept;
    TMT_Doc &operator=(TMT_Doc &&) noexcept;

    // False when the text could not be used and the default document was taken.
    bool Load(const QString &text);
    void LoadDefault();
    bool IsDefault() const { return m_default; }
    static QString DefaultText();
    QString Text() const;

    // The display language (CHS, CHT, ENG) the settings are read for: a
    // setting element whose attribute Lang names another language is passed
    // over, so that one document carries a caption per language.
    void SetLanguage(const QString &language) { m_language = language; }
    const QString &Language() const { return m_language; }

    // The children of "Components" that carry an ID.
    QList<Entry> Components() const;
    // The "Field" children of the element named after a grid.
    QList<Entry> GridFields(const QString &gridName) const;
    // The IDs of the elements `path` selects ("Components/*[Required='-1']"),
    // each cut to its last five characters, joined with ",".
    QString RequiredList(const QString &path) const;
    // One setting of a component or a grid field; Missing when the document
    // does not mention the component, the field or the property.
    QString ComponentSetting(const QString &componentId, const QString &property) const;
    QString GridFieldSetting(const QString &gridName, const QString &fieldId, const QString &property) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
    bool m_default = true;
    QString m_language;
};
