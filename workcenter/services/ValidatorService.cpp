/*
 * Forwards value checks and queries to the back end, after first sending ProductID and BaseLimited
 * with SetValidatorOptions whenever they changed. m_optionsSent links the property setters to
 * sendOptions: a setter clears it only when its value differs, and sendOptions sets it after a
 * successful call. Every answer is reduced to a bool.
 */
#include "services/ValidatorService.h"

#include "BackEnd.h"

using tessaro::Variant;
using tessaro::VariantList;

ValidatorService::ValidatorService(BackEndLink link)
    : m_link(std::move(link))
{
    addProperty(
            QStringLiteral("ProductID"), [this] { return Variant(m_productId); },
            [this](const Variant &v) {
                // An unconvertible value becomes 3, the same as the starting product id.
                const int id = int(v.toInt64Or(3));
                // Writing the same value keeps the flag, so modules that write both options before
                // each check cause no extra calls.
                m_optionsSent = m_optionsSent && id == m_productId;
                m_productId = id;
            });
    addProperty(
            QStringLiteral("BaseLimited"), [this] { return Variant(m_baseLimited); },
            [this](const Variant &v) {
                const QString text = v.toString();
                m_optionsSent = m_optionsSent && text == m_baseLimited;
                m_baseLimited = text;
            });
    // table, check id, database name, values, result (by reference)
    addMethod(QStringLiteral("CheckValue"), [this](VariantList &args) { return check(QStringLiteral("CheckValue"), args, 5); });
    addMethod(QStringLiteral("QueryData"), [this](VariantList &args) { return check(QStringLiteral("QueryData"), args, 5); });
    // table, key list, key values, date text, program code, database name, result text (by reference)
    addMethod(QStringLiteral("QueryMaxSeq"), [this](VariantList &args) { return check(QStringLiteral("QueryMaxSeq"), args, 7); });
    // the same, with the number to give back last
    addMethod(QStringLiteral("ReleaseSeq"),
        [this](VariantList &args) { return check(QStringLiteral("ReleaseSeq"), args, 7); });
}

void ValidatorService::sendOptions(const tessaro::AutomationRef &backEnd)
{
    if (m_optionsSent)
        return;
    VariantList options{m_productId, m_baseLimited};
    // If this call throws, the flag stays false and the next check sends the options again.
    BackEnd::call(backEnd, QStringLiteral("SetValidatorOptions"), options);
    m_optionsSent = true;
}

Variant ValidatorService::check(const QString &member, VariantList &args, int count)
{
    requireArgs(member, args, count);
    // The link is asked once, so the options and the check reach the same back end object.
    const tessaro::AutomationRef backEnd = m_link();
    sendOptions(backEnd);
    // By-reference results stay in args; only the returned value is reduced to a bool.
    return Variant(BackEnd::call(backEnd, member, args).toBool());
}
