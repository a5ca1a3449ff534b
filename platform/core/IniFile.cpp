/*
 * Keeps an INI file as an ordered list of sections, each an ordered list of key-value entries,
 * with section and key lookup ignoring case. load and parse replace the whole contents; the
 * accessors and setValue work on that list in memory, and save writes it back as UTF-8, so changes
 * reach disk only through save.
 */
#include "core/IniFile.h"

#include <QFile>
#include <QSaveFile>

namespace tessaro {

IniFile::IniFile(const QString &fileName)
{
    load(fileName);
}

bool IniFile::load(const QString &fileName)
{
    // Contents are cleared even when the file cannot be opened, leaving the object empty.
    m_sections.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    parse(QString::fromUtf8(file.readAll()));
    return true;
}

void IniFile::parse(const QString &text)
{
    m_sections.clear();
    // Keys before the first section header belong to the unnamed section "".
    Section *current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Strips a byte-order mark, which can only appear at the start of the first line.
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A header without ']' takes the rest of the line as its name.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // A repeated header reopens the existing section, so its keys merge with the earlier
            // ones.
            current = find(name);
            if (!current) {
                m_sections.append({name, {}});
                current = &m_sections.last();
            }
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without '=' or with an empty key are skipped.
        if (equals <= 0)
            continue;
        if (!current) {
            m_sections.append({QString(), {}});
            current = &m_sections.last();
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        bool replaced = false;
        for (Entry &entry : current->entries) {
            if (entry.key.compare(key, Qt::CaseInsensitive) == 0) {
                replaced = true; // the first occurrence wins, as the system reads it
                break;
            }
        }
        if (!replaced)
            current->entries.append({key, value});
    }
}

bool IniFile::save(const QString &fileName) const
{
    QString text;
    for (const Section &section : m_sections) {
        // The unnamed section is written without a header only when it comes first; anywhere else
        // it gets "[]" so its keys are not read back into the section before it.
        if (!section.name.isEmpty() || !text.isEmpty())
            text += QLatin1Char('[') + section.name + QLatin1String("]\n");
        for (const Entry &entry : section.entries)
            text += entry.key + QLatin1Char('=') + entry.value + QLatin1Char('\n');
        // Each section ends with a blank line.
        text += QLatin1Char('\n');
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    // QSaveFile replaces the target only when commit succeeds, so a failed write leaves the old
    // file as it was.
    return file.commit();
}

const IniFile::Section *IniFile::find(const QString &section) const
{
    for (const Section &s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

IniFile::Section *IniFile::find(const QString &section)
{
    // Reuses the const lookup and casts its result back to a modifiable pointer.
    return const_cast<Section *>(std::as_const(*this).find(section));
}

bool IniFile::hasSection(const QString &section) const
{
    return find(section) != nullptr;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    const Section *s = find(section);
    if (!s)
        return false;
    for (const Entry &entry : s->entries) {
        if (entry.key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    if (const Section *s = find(section)) {
        for (const Entry &entry : s->entries) {
            if (entry.key.compare(key, Qt::CaseInsensitive) == 0)
                return entry.value;
        }
    }
    return fallback;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList result;
    if (const Section *s = find(section)) {
        for (const Entry &entry : s->entries)
            result.append(entry.key);
    }
    return result;
}

QStringList IniFile::sections() const
{
    QStringList result;
    for (const Section &s : m_sections)
        result.append(s.name);
    return result;
}

// A missing section is appended at the end; an existing key keeps its original spelling and
// position and only its value changes.
void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    Section *s = find(section);
    if (!s) {
        m_sections.append({section, {}});
        s = &m_sections.last();
    }
    for (Entry &entry : s->entries) {
        if (entry.key.compare(key, Qt::CaseInsensitive) == 0) {
            entry.value = value;
            return;
        }
    }
    s->entries.append({key, value});
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    if (Section *s = find(section)) {
        // Removes every entry matching the key, though parse and setValue keep at most one per
        // key.
        s->entries.removeIf([&](const Entry &entry) {
            return entry.key.compare(key, Qt::CaseInsensitive) == 0;
        });
    }
}

} // namespace tessaro
