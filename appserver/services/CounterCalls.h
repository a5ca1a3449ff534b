#pragma once

#include "core/Variant.h"

namespace tessaro::server {

class ServiceSession;

// The named calls of the counter service (GETCOUNTER):
//   "SimpleSql", "SimpleSQL"  [SQL, columns, database, "N"] -> rows
//   "QueryUDFData"            [SQL, columns, database, "N", values] -> rows
//   "TransactionSQL"          [statements, ""] -> "" or the reason
//   "GetUserDefine"           [company, user, program, section] -> document or ""
//   "SetUserDefine"           [company, user, scope, key path, value] -> "" or the reason
// Rows answer the columns in the order asked. Failures of the row queries
// and of reading preferences raise tessaro::Exception.
class CounterCalls
{
public:
    explicit CounterCalls(ServiceSession &session);

    // `sessionValues` [company, database] as the caller sent it; empty is allowed.
    Variant call(const QString &name, const Variant &args, const Variant &sessionValues);

private:
    ServiceSession &m_session;
};

} // namespace tessaro::server
