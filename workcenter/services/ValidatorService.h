#pragma once

#include "services/BackEndLink.h"

// The validator the manager hands out as Com_Validator: value checks, data
// queries and the next document number, answered by the back end.
class ValidatorService : public tessaro::DispatchObject
{
public:
    explicit ValidatorService(BackEndLink link);

private:
    // The module writes ProductID and BaseLimited before every check; the
    // back end hears of them once they changed, just before the next call.
    void sendOptions(const tessaro::AutomationRef &backEnd);
    tessaro::Variant check(const QString &member, tessaro::VariantList &args, int count);

    BackEndLink m_link;
    int m_productId = 3;
    QString m_baseLimited;
    bool m_optionsSent = false;
};
