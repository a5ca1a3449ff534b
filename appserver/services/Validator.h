#pragma once

#include "core/Variant.h"

namespace tessaro::server {

class ServiceSession;

// The validator's work: checks and queries by (table, id) from their
// definitions, and the next document number. Arguments as the host passes
// them through, by-reference results written back into the list:
//   CheckValue / QueryData (table, check id, database, values, result)
//   QueryMaxSeq (table, key list, key values, date, program, database, result)
//   ReleaseSeq (the same, with the number to give back in place of the result)
class Validator
{
public:
    explicit Validator(ServiceSession &session);

    // Written by the host before its checks. Kept for the calls that need
    // them; the restriction text is not run: the server has its own.
    void setOptions(int productId, const QString &baseLimited);
    int productId() const { return m_productId; }

    bool check(VariantList &args);
    bool queryMaxSeq(VariantList &args);
    // Gives back a number QueryMaxSeq handed out for a new document that
    // was not saved, when no later number was taken since; true when given.
    bool releaseSeq(VariantList &args);

    // A date as the client types it (by the company's date order, no
    // separator) as YYYYMMDD; empty when it is no date.
    static QString storedDate(const QString &text, int dateOrder);

private:
    struct NumberRequest {
        QString table, keyField, type, date;
    };
    // The numbering a QueryMaxSeq or ReleaseSeq names, checked.
    NumberRequest numberRequest(const VariantList &args);
    QString nextNumber(const VariantList &args);
    int dateOrder() const;

    ServiceSession &m_session;
    int m_productId = 3;
    QString m_baseLimited;
};

} // namespace tessaro::server
