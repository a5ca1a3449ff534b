#pragma once

#include <QLatin1StringView>

// The messages inside the frames. Every request is a map with "op"; every
// answer is a map with either "ok": true or "error": text.
//
//   hello   {op, v, company, user, password} or {op, v, ticket}, and
//           "receipt": true when the client wants to hear at once that
//           the login was taken: the server then sends {receipt: true}
//           before it checks the login
//           -> {ok, v, ticket (after a password), company, user, userName, database}
//   create  {op, progId}                      -> {ok, result: object}
//   invoke  {op, obj, member, args: [...]}    -> {ok, result, out: {index: value}}
//   get     {op, obj, name}                   -> {ok, result}
//   set     {op, obj, name, value}            -> {ok}
//   error answer: {error: text, kind: "ole" | "abort" | "variant" | "" ,
//                  fatal: true when the server closes the connection next}
//
// Before "hello" succeeds a frame may hold LoginFrameLimit bytes. A ticket
// opens sessions only from the address that logged in with the password,
// and only while that session lasts (see TicketStore).
//
// Any request may carry "release": [object numbers] the client no longer
// holds; the server drops them before it runs the request. "out" holds only
// the arguments the callee changed ("args" the whole list when it changed
// its length), which is how by-reference arguments come back.
namespace tessaro::transport::proto {

constexpr int Version = 1;

inline constexpr QLatin1StringView Op{"op"};
inline constexpr QLatin1StringView VersionKey{"v"};
inline constexpr QLatin1StringView Company{"company"};
inline constexpr QLatin1StringView User{"user"};
inline constexpr QLatin1StringView Password{"password"};
inline constexpr QLatin1StringView Ticket{"ticket"};
inline constexpr QLatin1StringView UserName{"userName"};
inline constexpr QLatin1StringView Database{"database"};
inline constexpr QLatin1StringView ProgId{"progId"};
inline constexpr QLatin1StringView Object{"obj"};
inline constexpr QLatin1StringView Member{"member"};
inline constexpr QLatin1StringView Name{"name"};
inline constexpr QLatin1StringView Args{"args"};
inline constexpr QLatin1StringView Out{"out"};
inline constexpr QLatin1StringView Value{"value"};
inline constexpr QLatin1StringView Result{"result"};
inline constexpr QLatin1StringView Release{"release"};
inline constexpr QLatin1StringView Ok{"ok"};
inline constexpr QLatin1StringView Error{"error"};
inline constexpr QLatin1StringView Kind{"kind"};
inline constexpr QLatin1StringView Fatal{"fatal"};
inline constexpr QLatin1StringView Receipt{"receipt"};

inline constexpr QLatin1StringView OpHello{"hello"};
inline constexpr QLatin1StringView OpCreate{"create"};
inline constexpr QLatin1StringView OpInvoke{"invoke"};
inline constexpr QLatin1StringView OpGet{"get"};
inline constexpr QLatin1StringView OpSet{"set"};

inline constexpr QLatin1StringView KindOle{"ole"};
inline constexpr QLatin1StringView KindAbort{"abort"};
inline constexpr QLatin1StringView KindVariant{"variant"};

} // namespace tessaro::transport::proto
