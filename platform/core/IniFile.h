#pragma once

#include "platform_export.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tessaro {

// A configuration file in the classic INI format as the product writes it:
// "[Section]" lines and "Key=Value" lines, sections and keys compared without
// regard to case, values taken verbatim after trimming (backslashes, commas and
// semicolons inside a value are plain characters). A missing or unreadable
// file reads as an empty one, so every lookup returns its default.
class TESSARO_PLATFORM_EXPORT IniFile
{
public:
    IniFile() = default;
    explicit IniFile(const QString &fileName);

    // Reads the file; false when it does not exist or cannot be read.
    bool load(const QString &fileName);
    // Writes the whole file (UTF-8); false on any input/output error.
    bool save(const QString &fileName) const;
    void parse(const QString &text);

    bool hasSection(const QString &section) const;
    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    // Keys of a section in file order.
    QStringList keys(const QString &section) const;
    QStringList sections() const;

    void setValue(const QString &section, const QString &key, const QString &value);
    void removeKey(const QString &section, const QString &key);

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };
    const Section *find(const QString &section) const;
    Section *find(const QString &section);

    QList<Section> m_sections;
};

} // namespace tessaro
