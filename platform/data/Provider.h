#pragma once

#include "core/Variant.h"
#include "data/Packet.h"
#include "data_export.h"

namespace tessaro {

// The members through which a client dataset talks to its provider on an
// application-server object. They are late-bound calls with Variant
// arguments, so the same client works in-process and over a socket.
//
//   AS_DataRequest(provider, data) -> result
//       hands the provider the data of a request before the next open; in
//       this system data is [condition, order]: an SQL WHERE fragment (empty
//       for all rows) and an ORDER BY list (may be empty). The result is the
//       provider's (empty by default).
//   AS_GetRecords(provider, count, reset) -> packet
//       reset true: (re)run the query with the last request and answer its
//       first `count` rows; reset false: answer the next `count` rows from
//       the provider's cursor. count -1 means all remaining rows, 0 only the
//       field definitions. The answer is a packet (see Packet.h).
//   AS_ApplyUpdates(provider, delta, maxErrors) -> applyResult
//       stores the delta in one transaction; maxErrors -1 allows any number
//       of refused rows, otherwise more than maxErrors errors roll it all
//       back. Shapes in Packet.h.
//   AS_GetProviderNames() -> array of provider names (text)
namespace AppServerMembers {
inline constexpr const char *DataRequest = "AS_DataRequest";
inline constexpr const char *GetRecords = "AS_GetRecords";
inline constexpr const char *ApplyUpdates = "AS_ApplyUpdates";
inline constexpr const char *GetProviderNames = "AS_GetProviderNames";
} // namespace AppServerMembers

// The server side of a client dataset: builds packets from its storage and
// stores deltas. One instance serves one session, so it may keep a cursor
// between calls: packet k must cost one packet of work, not k.
// Implementations raise tessaro::Exception for failures of the whole call
// (bad request, lost connection); a refused row is an UpdateError instead.
class TESSARO_DATA_EXPORT Provider
{
public:
    virtual ~Provider();

    // Keeps the request for the next getRecords(reset = true). The default
    // stores it in lastRequest() and answers empty.
    virtual Variant dataRequest(const Variant &data);

    // See AS_GetRecords above. The packet always carries the field
    // definitions; eof tells whether rows remain after it.
    virtual DataPacket getRecords(int count, bool reset) = 0;

    // See AS_ApplyUpdates above. All rows of the delta, nested ones
    // included, go in one transaction. A Modify or Delete row whose stored
    // row no longer matches its old version (for example a `FLAG` counter
    // that moved) is refused with an error, never overwritten.
    virtual ApplyResult applyUpdates(const Delta &delta, int maxErrors) = 0;

    const Variant &lastRequest() const { return m_request; }

protected:
    // Condition and order of the last request when it has this system's
    // [condition, order] shape, else empty texts.
    QString requestCondition() const;
    QString requestOrder() const;

private:
    Variant m_request;
};

} // namespace tessaro
