/*
 * Resolves a help topic to a local file URL by probing the folder tree from the most specific file
 * to the least. The language folder is used only when its name is plain and it exists. If nothing
 * matches, the result is an empty URL.
 */
#include "help/HelpPages.h"

#include "ui/HostTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Codes and topics name files: letters and digits only.
bool isPlain(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{1,20}$"));
    return pattern.match(text).hasMatch();
}
} // namespace

HelpPages::HelpPages(QString folder)
    : m_folder(std::move(folder))
{
}

QUrl HelpPages::pageOf(const QString &systemCode, const QString &topic) const
{
    return pageOf(systemCode, topic, HostTexts::language());
}

QUrl HelpPages::pageOf(const QString &systemCode, const QString &topic, const QString &language) const
{
    const QDir languageRoot(QDir(m_folder).filePath(language));
    // A language that is not plain, or whose folder is absent, falls back to the base folder.
    const QDir root(isPlain(language) && languageRoot.exists() ? languageRoot.path() : m_folder);
    if (isPlain(systemCode)) {
        // The system code is upper-cased to form the folder name, while the topic is used as
        // given.
        const QDir system(root.filePath(systemCode.toUpper()));
        if (isPlain(topic)) {
            const QString exact = system.filePath(topic + QStringLiteral(".html"));
            if (QFileInfo::exists(exact))
                return QUrl::fromLocalFile(exact);
            // Topic "CNDI02010" under system "cnd" first tries <root>/CND/CNDI02010.html, then
            // <root>/CND/CNDI0000.html with the fragment "tCNDI02010". Topics of four characters
            // or fewer skip this step.
            const QString program = system.filePath(topic.left(4) + QStringLiteral("0000.html"));
            if (topic.size() > 4 && QFileInfo::exists(program)) {
                QUrl url = QUrl::fromLocalFile(program);
                url.setFragment(QLatin1Char('t') + topic);
                return url;
            }
        }
        if (QFileInfo::exists(system.filePath(QStringLiteral("index.html"))))
            return QUrl::fromLocalFile(system.filePath(QStringLiteral("index.html")));
    }
    if (QFileInfo::exists(root.filePath(QStringLiteral("index.html"))))
        return QUrl::fromLocalFile(root.filePath(QStringLiteral("index.html")));
    return {};
}
