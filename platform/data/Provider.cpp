/*
 * Default request handling for providers: dataRequest stores the last request, and the two
 * accessors read its condition and order slots only when it is a one-dimensional array long enough
 * to hold them.
 */
#include "data/Provider.h"

namespace tessaro {

Provider::~Provider() = default;

Variant Provider::dataRequest(const Variant &data)
{
    m_request = data;
    return {};
}

QString Provider::requestCondition() const
{
    if (m_request.isArray() && m_request.dimCount() == 1 && m_request.length() >= 1)
        return m_request.at(0).toString();
    return {};
}

QString Provider::requestOrder() const
{
    if (m_request.isArray() && m_request.dimCount() == 1 && m_request.length() >= 2)
        return m_request.at(1).toString();
    return {};
}

} // namespace tessaro
