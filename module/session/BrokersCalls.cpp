// The catalogue of calls the module makes of the host's services.

#include "session/Brokers.h"

#include "core/Automation.h"
#include "session/BrokersOwner.h"

#include <QWidget>

using tessaro::AutomationRef;
using tessaro::Variant;
using tessaro::VariantList;

namespace {
// Wraps the text in single quotes and doubles each quote inside, so "O'K" becomes "'O''K'", for
// use as an SQL literal.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}
} // namespace

// The native id of the owner's window, or 0 without an owner or window; QWidget::winId makes the
// widget a native window if it is not one yet.
quintptr TBrokers::mainWindowHandle() const
{
    QWidget *window = m_owner ? m_owner->BrokersWindow() : nullptr;
    return window ? quintptr(window->winId()) : 0;
}

Variant TBrokers::CallCounter(const QString &name, const Variant &args)
{
    // Without the counter service the answer is a null Variant.
    const AutomationRef counter = m_counterService.objectOrNull();
    if (!counter)
        return {};
    // The program goes along: the server reads the user's rights for it.
    VariantList call { name, args, Variant::fromList({ m_companyId, m_databaseName, m_programCode }) };
    return counter->invoke(QStringLiteral("GETCOUNTER"), call);
}

// Called before each validator call; callers have already checked that the validator exists. Each
// property is set in its own try, so a failure of the first does not stop the second, and both
// failures are ignored.
void TBrokers::prepareValidator()
{
    const AutomationRef validator = m_validatorService.objectOrNull();
    try {
        // Product id 3 is sent when there is no owner.
        validator->setProperty(QStringLiteral("ProductID"), m_owner ? m_owner->ProductId() : 3);
    } catch (const std::exception &) {
    }
    try {
        validator->setProperty(QStringLiteral("BaseLimited"), GetServerSetting(QStringLiteral("BaseLimited")));
    } catch (const std::exception &) {
    }
}

bool TBrokers::runCheck(const char *member, const QString &table, const QString &checkId, const Variant &values,
                        Variant &result)
{
    const AutomationRef validator = m_validatorService.objectOrNull();
    if (!validator)
        return false;
    prepareValidator();
    try {
        // The list goes to the service as arguments it may write, and slot 4 carries the result
        // back.
        VariantList args{table, checkId, m_databaseName, values, result};
        const bool passed = validator->invoke(QLatin1String(member), args).toBool();
        // Reached only when the call did not throw, so after an exception `result` keeps the value
        // passed in.
        result = args.value(4);
        return passed;
    } catch (const std::exception &) {
        return false;
    }
}

bool TBrokers::CheckValue(const QString &table, const QString &checkId, const Variant &values, Variant &result)
{
    return runCheck("CheckValue", table, checkId, values, result);
}

bool TBrokers::QueryData(const QString &table, const QString &checkId, const Variant &values, Variant &result)
{
    return runCheck("QueryData", table, checkId, values, result);
}

QString TBrokers::QueryMaxSeq(const QString &table, const QString &keyFields, const Variant &keyValues,
                              const QString &dateText, const QString &programCode, bool *ok)
{
    // Set false first, so each early return reports failure.
    if (ok)
        *ok = false;
    const AutomationRef validator = m_validatorService.objectOrNull();
    if (!validator)
        return QStringLiteral("unKnow");
    prepareValidator();
    try {
        // The empty last slot (index 6) receives the number from the service.
        VariantList args{table, keyFields, keyValues, dateText, programCode, m_databaseName, QString()};
        const bool done = validator->invoke(QStringLiteral("QueryMaxSeq"), args).toBool();
        if (ok)
            *ok = done;
        // The whole argument list is kept only on success, so ReleaseMaxSeq can send the same
        // arguments back; a failed call drops any earlier number, which can then no longer be
        // given back.
        m_handedNumber = done ? args : VariantList {};
        // Slot 6 is returned even when the service answered false.
        return args.value(6).toString();
    } catch (const std::exception &) {
        return QStringLiteral("unKnow");
    }
}

bool TBrokers::ReleaseMaxSeq(const QString &number)
{
    // Only the most recent number can be given back: after QueryMaxSeq handed out "0005",
    // ReleaseMaxSeq("0005") calls the service, while "0004" answers false at once.
    if (m_handedNumber.size() < 7 || number.isEmpty() || m_handedNumber.at(6).toString() != number)
        return false;
    VariantList args = m_handedNumber;
    // Cleared before the call, so a number is given back at most once, even when the validator is
    // missing or the call throws.
    m_handedNumber.clear();
    const AutomationRef validator = m_validatorService.objectOrNull();
    if (!validator)
        return false;
    try {
        return validator->invoke(QStringLiteral("ReleaseSeq"), args).toBool();
    } catch (const std::exception &) {
        // An older host offers no give-back: the number stays used.
        return false;
    }
}

QString TBrokers::GetProgramName(const QString &code)
{
    // Reads the ADMMB row whose MB001 equals the code, with four name columns.
    const Variant rows = CallCounter(QStringLiteral("SimpleSQL"),
                                     Variant::fromList({QStringLiteral("SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001=")
                                                                + quoted(code),
                                                        QStringLiteral("MB002,MB011,MB012,MB013"), m_databaseName,
                                                        QStringLiteral("N")}));
    if (!rows.isArray() || rows.length() == 0 || !rows.at(0).isArray())
        return code;
    const Variant &row = rows.at(0);
    // Column 1 (MB011) is used when the display code page is "437", otherwise column 0 (MB002);
    // with no row or no such column the code itself comes back.
    const int column = m_owner && m_owner->DisplayCodePage() == QLatin1String("437") ? 1 : 0;
    return column <= row.highBound() ? row.at(column).toString() : code;
}

std::optional<QList<QStringList>> TBrokers::SimpleSqlTexts(const QString &sql, const QString &columns)
{
    const Variant rows = CallCounter(
        QStringLiteral("SimpleSQL"), Variant::fromList({ sql, columns, m_databaseName, QStringLiteral("N") }));
    if (!rows.isArray())
        return std::nullopt;
    QList<QStringList> out;
    // An empty array gives an empty list, not nullopt; nullopt only when the answer is no array.
    for (const Variant &row : rows.toList()) {
        QStringList texts;
        for (const Variant &value : row.toList())
            texts.append(value.toString());
        out.append(texts);
    }
    return out;
}

Variant TBrokers::LookupData(const QString &lookupName, const QString &lookupText, Variant &result,
                             const QString &text1, const QString &text2, const QString &text3, quintptr window,
                             bool flagA, bool flagB, const QString &currentText, const Variant &extra)
{
    const int productId = m_owner ? m_owner->ProductId() : 3;
    const QString baseLimited = GetServerSetting(QStringLiteral("BaseLimited"));
    // Mode 1 only records the request with the owner and calls no service; `result` is left
    // unchanged.
    if (m_owner && m_owner->LookupMode() == 1) {
        // Collecting the request for a lookup control outside the module.
        m_owner->SetLookupParams(Variant::fromList({lookupName, lookupText, extra, 1, currentText, m_databaseName,
                                                    productId, text3, text2, text1, baseLimited, QString(), QString(),
                                                    QStringLiteral("9")}));
        return {};
    }
    // Mode 2 answers with the result the owner already holds.
    if (m_owner && m_owner->LookupMode() == 2) {
        result = m_owner->LookupResult();
        return result;
    }
    const AutomationRef lookup = m_lookupService.objectOrNull();
    if (!lookup)
        return {};
    // The request is a positional array; the window falls back to the main window handle, and both
    // visibility flags count as true without an owner.
    Variant request = Variant::fromList({lookupName,
                                         lookupText,
                                         extra,
                                         flagB,
                                         currentText,
                                         m_companyId,
                                         m_databaseName,
                                         qint64(window ? window : mainWindowHandle()),
                                         1,
                                         flagA,
                                         productId,
                                         text3,
                                         text2,
                                         text1,
                                         baseLimited,
                                         m_owner ? m_owner->FieldGroupBVisible() : true,
                                         m_owner ? m_owner->FieldGroupAVisible() : true,
                                         m_hostManager,
                                         m_userId});
    VariantList args{request};
    // `result` and the return value are the same Variant.
    result = lookup->invoke(QStringLiteral("F2GetData"), args);
    return result;
}

QString TBrokers::InputDay(bool flag, const QString &date)
{
    const AutomationRef lookup = m_lookupService.objectOrNull();
    if (!lookup)
        return {};
    VariantList args{Variant::fromList({flag, date, m_databaseName})};
    return lookup->invoke(QStringLiteral("ShowInputDay"), args).toString();
}

int TBrokers::PickPhrase(QString &text)
{
    const AutomationRef lookup = m_lookupService.objectOrNull();
    if (!lookup)
        return 0;
    VariantList args{m_userId, m_companyId, qint64(mainWindowHandle()), text};
    const int result = lookup->invoke(QStringLiteral("GetPhrase2"), args).toInt();
    // The service may rewrite slot 3, which becomes the caller's text.
    text = args.value(3).toString();
    return result;
}

QString TBrokers::PickAddress(const QString &text)
{
    const AutomationRef lookup = m_lookupService.objectOrNull();
    if (!lookup)
        return {};
    VariantList args{text, qint64(mainWindowHandle())};
    return lookup->invoke(QStringLiteral("PopupAddress"), args).toString();
}

Variant TBrokers::PickCharacters(const QString &first, const QString &second, int value, bool flag,
                                 const QString &windowText)
{
    const AutomationRef lookup = m_lookupService.objectOrNull();
    if (!lookup)
        return {};
    // An empty user, company or window text falls back to the session's user, company and the main
    // window handle written in decimal.
    VariantList args{first.isEmpty() ? m_userId : first, second.isEmpty() ? m_companyId : second, value, flag,
                     windowText.isEmpty() ? QString::number(mainWindowHandle()) : windowText};
    return lookup->invoke(QStringLiteral("ShowCharaters"), args);
}

QString TBrokers::Calculate(const QString &expression)
{
    const AutomationRef lookup = m_lookupService.objectOrNull();
    if (!lookup)
        return {};
    try {
        VariantList args{expression, qint64(mainWindowHandle())};
        return lookup->invoke(QStringLiteral("GetCalcValue"), args).toString();
    } catch (const std::exception &) {
        // A failing call shows message E 000032 with a fixed text in the display characters, and
        // the answer is empty.
        ShowMessageId(QStringLiteral("E"), QStringLiteral("000032"),
                      {toDisplayCharacters(QStringLiteral("请更新PickWinC.dll"))});
        return {};
    }
}

QString TBrokers::RunProgramErrorTemplate(int code)
{
    // Codes -1 to -7 each have a template; any other code gives an empty text.
    switch (code) {
    case -1: return QStringLiteral("[%s]作业程序文档不存在!");
    case -2: return QStringLiteral("[%s]作业程序文档装入失败!");
    case -3: return QStringLiteral("[%s]作业程序启动时无法录入公用元件!");
    case -4: return QStringLiteral("[%s]作业程序启动时取作业权限错误!");
    case -5: return QStringLiteral("[%s]作业程序无运行作业权限!");
    case -6: return QStringLiteral("[%s]作业程序起始化错误!");
    case -7: return QStringLiteral("[%s]作业程序发生不可预知的错误!");
    default: return {};
    }
}

int TBrokers::RunProgram(const QString &programCode, const QString &parameter, bool showErrors, Variant &result,
                         const Variant &options)
{
    const AutomationRef manager = m_hostManager.objectOrNull();
    if (!manager)
        return -1;
    // Empty options become {0, 4, null}; slot 4 carries the result back.
    VariantList args{Variant::fromList({m_userId, m_companyId, programCode, qint64(mainWindowHandle())}), parameter,
                     options.isEmpty() ? Variant::fromList({0, 4, Variant()}) : options, 2, result};
    const int code = manager->invoke(QStringLiteral("ExecWork"), args).toInt();
    result = args.value(4);
    // The program name replaces each "%s" of the template; a negative code without a template
    // still shows message 000032, with empty text.
    if (code < 0 && showErrors) {
        const QString pattern = toDisplayCharacters(RunProgramErrorTemplate(code));
        const QString name = toDisplayCharacters(GetProgramName(programCode));
        const QString text = pattern.isEmpty() ? QString() : QString(pattern).replace(QStringLiteral("%s"), name);
        ShowMessageId(QStringLiteral("E"), QStringLiteral("000032"), {text});
    }
    return code;
}

bool TBrokers::PrintDocument(const Variant &keys)
{
    const AutomationRef manager = m_hostManager.objectOrNull();
    if (!manager)
        return false;
    // The owner's report program is run, or without an owner the session's own program; {6, 0,
    // keys} carries the document keys. The answer is ExecWork's result converted to bool.
    VariantList args{Variant::fromList({m_userId, m_companyId, m_owner ? m_owner->ReportProgram() : m_programCode,
                                        qint64(mainWindowHandle())}),
                     QString(), Variant::fromList({6, 0, keys}), 0, Variant()};
    return manager->invoke(QStringLiteral("ExecWork"), args).toBool();
}
