/*
 * Sets the interface language from a display code page. HostTexts receives the language code. The
 * default locale changes only for the three known code pages. A Qt translator for the locale then
 * replaces the previous one.
 */
#include "ui/ApplicationLanguage.h"

#include "ui/HostTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ApplicationLanguage {

namespace {

bool isKnownCodePage(const QString &codePage)
{
    return codePage == QLatin1String("936") || codePage == QLatin1String("950") || codePage == QLatin1String("437");
}

// One translator for Qt's own texts, replaced when the language changes.
void loadQtTranslations(const QLocale &locale)
{
    // Kept across calls, so each apply removes and deletes the previous translator before loading
    // another.
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // English needs no translations, and without an application object there is nowhere to install
    // one.
    if (locale.language() == QLocale::English || !QCoreApplication::instance())
        return;
    // Parented on the application, so it is freed with it even if never removed.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        // When loading fails no translator stays installed, and Qt's texts stay English.
        delete translator;
    }
}

} // namespace

QLocale localeOf(const QString &language)
{
    if (language == QLatin1String("CHS"))
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    if (language == QLatin1String("CHT"))
        return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
    // Any other code, "ENG" included, maps to US English.
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString apply(const QString &displayCodePage)
{
    const QString language = HostTexts::languageOf(displayCodePage);
    HostTexts::setLanguage(language);
    const QLocale locale = localeOf(language);
    // For other code pages the language came from the system locale, which is left as the default.
    if (isKnownCodePage(displayCodePage))
        QLocale::setDefault(locale);
    loadQtTranslations(locale);
    return language;
}

} // namespace ApplicationLanguage
