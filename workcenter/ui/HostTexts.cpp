/*
 * Holds the host's current interface language and translates its fixed English texts. A built-in
 * table gives a Simplified and a Traditional entry for each text, and unknown texts, or the
 * English language, pass through unchanged. Program names from the back end are converted only for
 * Traditional. Subsystem codes get a translated heading. The language is CHS until setLanguage
 * changes it.
 */
#include "ui/HostTexts.h"

#include "localisation/Translator.h"

#include "core/Exception.h"

#include <QHash>
#include <QLocale>

namespace HostTexts {

namespace {

// Both translations of one English key, as UTF-16 literals with static storage, so the table can
// hold plain pointers.
struct Entry {
    const char16_t *simplified;
    const char16_t *traditional;
};

const QHash<QString, Entry> &table()
{
    // Built once on first use. Keys must equal the callers' English texts exactly, punctuation and
    // case included. Placeholders such as %1 stay in the translations, so callers fill them in
    // after translating.
    static const QHash<QString, Entry> entries {
        { QStringLiteral("HelmWorkCenter - Login"), { u"HelmWorkCenter - 登录", u"HelmWorkCenter - 登錄" } },
        { QStringLiteral("&Company"), { u"公司(&C)", u"公司(&C)" } },
        { QStringLiteral("&User"), { u"用户(&U)", u"用戶(&U)" } },
        { QStringLiteral("&Password"), { u"密码(&P)", u"密碼(&P)" } },
        { QStringLiteral("OK"), { u"确定", u"確定" } },
        { QStringLiteral("Cancel"), { u"取消", u"取消" } },
        { QStringLiteral("Demo installation: company %1; users and passwords: %2"),
            { u"示范安装：公司 %1；用户及密码：%2", u"示範安裝：公司 %1；用戶及密碼：%2" } },
        { QStringLiteral("The company, the user id or the password is wrong."),
            { u"公司、用户或密码错误!", u"公司、用戶或密碼錯誤!" } },
        { QStringLiteral("%1 - user %2 - company %3 - server %4"),
            { u"%1 - 用户 %2 - 公司 %3 - 服务器 %4", u"%1 - 用戶 %2 - 公司 %3 - 伺服器 %4" } },
        { QStringLiteral("this computer"), { u"本机", u"本機" } },
        { QStringLiteral("User %1 · company %2 · database %3"),
            { u"用户 %1 · 公司 %2 · 数据库 %3", u"用戶 %1 · 公司 %2 · 資料庫 %3" } },
        { QStringLiteral("User %1 · company %2 · database %3 · server %4"),
            { u"用户 %1 · 公司 %2 · 数据库 %3 · 服务器 %4", u"用戶 %1 · 公司 %2 · 資料庫 %3 · 伺服器 %4" } },
        { QStringLiteral("&Program"), { u"程序(&P)", u"程式(&P)" } },
        { QStringLiteral("&Open"), { u"打开(&O)", u"打開(&O)" } },
        { QStringLiteral("&Close All"), { u"全部关闭(&C)", u"全部關閉(&C)" } },
        { QStringLiteral("&Log Out"), { u"注销(&L)", u"註銷(&L)" } },
        { QStringLiteral("&Switch Company..."), { u"切换公司(&S)...", u"切換公司(&S)..." } },
        { QStringLiteral("E&xit"), { u"退出(&X)", u"退出(&X)" } },
        { QStringLiteral("&Window"), { u"窗口(&W)", u"視窗(&W)" } },
        { QStringLiteral("No open programs"), { u"没有打开的程序", u"沒有打開的程式" } },
        { QStringLiteral("&Help"), { u"帮助(&H)", u"說明(&H)" } },
        { QStringLiteral("&Help Pages"), { u"帮助页(&H)", u"說明頁(&H)" } },
        { QStringLiteral("&About HelmWorkCenter"), { u"关于 HelmWorkCenter(&A)", u"關於 HelmWorkCenter(&A)" } },
        { QStringLiteral("About HelmWorkCenter"), { u"关于 HelmWorkCenter", u"關於 HelmWorkCenter" } },
        { QStringLiteral("HelmWorkCenter %1: the Tessaro host program."),
            { u"HelmWorkCenter %1：Tessaro 宿主程序。", u"HelmWorkCenter %1：Tessaro 宿主程式。" } },
        { QStringLiteral("Programs (%1)"), { u"程序 (%1)", u"程式 (%1)" } },
        { QStringLiteral("Program"), { u"程序", u"程式" } },
        { QStringLiteral("Name"), { u"名称", u"名稱" } },
        { QStringLiteral("Other programs"), { u"其他程序", u"其他程式" } },
        { QStringLiteral("Recruitment"), { u"招聘管理", u"招聘管理" } },
        { QStringLiteral("Messages (%1)"), { u"消息 (%1)", u"訊息 (%1)" } },
        { QStringLiteral("Message text"), { u"消息内容", u"訊息內容" } },
        { QStringLiteral("Message"), { u"消息", u"訊息" } },
        { QStringLiteral("%1 could not be opened (%2): %3"), { u"%1 无法打开 (%2)：%3", u"%1 無法打開 (%2)：%3" } },
        { QStringLiteral("Addresses"), { u"地址", u"地址" } },
        { QStringLiteral("Address"), { u"地址", u"地址" } },
        { QStringLiteral("Special characters"), { u"特殊字符", u"特殊字元" } },
        { QStringLiteral("Character"), { u"字符", u"字元" } },
        { QStringLiteral("Description"), { u"说明", u"說明" } },
        { QStringLiteral("Calculator"), { u"计算器", u"計算機" } },
        { QStringLiteral("Common phrases"), { u"常用短语", u"常用短語" } },
        { QStringLiteral("&Add"), { u"新增(&A)", u"新增(&A)" } },
        { QStringLiteral("&Delete"), { u"删除(&D)", u"刪除(&D)" } },
        { QStringLiteral("New phrase"), { u"新短语", u"新短語" } },
        { QStringLiteral("Search"), { u"查找", u"查找" } },
        { QStringLiteral("Lookup"), { u"查询窗口", u"查詢視窗" } },
        { QStringLiteral("Date"), { u"日期", u"日期" } },
        { QStringLiteral("HelmWorkCenter help"), { u"HelmWorkCenter 帮助", u"HelmWorkCenter 說明" } },
        { QStringLiteral("There is no help for topic %1."), { u"主题 %1 没有帮助。", u"主題 %1 沒有說明。" } },
        { QStringLiteral("The message belongs to company %1."), { u"该消息属于公司 %1。", u"該訊息屬於公司 %1。" } },
    };
    return entries;
}

// Subsystem codes of the program table and their English headings.
const char *subsystemHeading(const QString &subsystem)
{
    // Only "CND" has a heading; every other code gets nullptr and is shown as its code.
    if (subsystem == QLatin1String("CND"))
        return "Recruitment";
    return nullptr;
}

QString &current()
{
    // A function-local static, initialised at first use; CHS until setLanguage is called.
    static QString language = QStringLiteral("CHS");
    return language;
}

} // namespace

QString languageOf(const QString &displayCodePage)
{
    if (displayCodePage == QLatin1String("936"))
        return QStringLiteral("CHS");
    if (displayCodePage == QLatin1String("950"))
        return QStringLiteral("CHT");
    if (displayCodePage == QLatin1String("437"))
        return QStringLiteral("ENG");
    // For other code pages the default QLocale decides: non-Chinese gives ENG, Chinese in
    // Traditional script gives CHT, other Chinese gives CHS.
    const QLocale locale;
    if (locale.language() != QLocale::Chinese)
        return QStringLiteral("ENG");
    return locale.script() == QLocale::TraditionalChineseScript ? QStringLiteral("CHT") : QStringLiteral("CHS");
}

void setLanguage(const QString &language)
{
    // Not checked; any value other than "CHT" or "ENG" reads the Simplified entries in text.
    current() = language;
}

QString language()
{
    return current();
}

QString text(const char *english)
{
    const QString key = QString::fromUtf8(english);
    if (current() == QLatin1String("ENG"))
        return key;
    const auto it = table().constFind(key);
    // A text missing from the table is shown in English.
    if (it == table().constEnd())
        return key;
    // "CHT" takes the Traditional entry; any other non-English language takes the Simplified one.
    return QString::fromUtf16(current() == QLatin1String("CHT") ? it->traditional : it->simplified);
}

QString programName(const QString &storedName, const QString &englishName)
{
    // In English the English name is shown when given, else the stored one.
    if (current() == QLatin1String("ENG"))
        return englishName.isEmpty() ? storedName : englishName;
    if (current() == QLatin1String("CHT")) {
        try {
            // For CHT the stored name is converted with GBtoBIG5; CHS shows it as stored.
            return TTranslator().GBtoBIG5(storedName);
        } catch (const tessaro::Exception &) {
            // Without the conversion library the name shows as stored.
        }
    }
    return storedName;
}

QString subsystemName(const QString &subsystem)
{
    if (const char *heading = subsystemHeading(subsystem))
        return text(heading);
    // An empty code becomes the translated "Other programs"; an unknown code is shown as it is.
    return subsystem.isEmpty() ? text("Other programs") : subsystem;
}

} // namespace HostTexts
