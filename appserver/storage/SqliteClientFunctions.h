#pragma once

#include <QtGlobal>

struct sqlite3;

namespace tessaro::server {

// SQLite checks a statement's time limit only between its steps, so one
// call of a function that compares every position of one text with every
// position of another can outlast the limit and its client. On client
// connections these take the built-in ones' places with the same results:
// instr, replace and trim search in linear time, and LIKE and GLOB refuse
// (as a statement stopped for time) a pattern with wildcards whose work on
// the text passes `likeBudget` character comparisons.
void installClientFunctions(sqlite3 *handle);

// Pattern bytes times text bytes that one LIKE or GLOB with wildcards may take.
inline constexpr qint64 LikeBudget = 100'000'000;

} // namespace tessaro::server
