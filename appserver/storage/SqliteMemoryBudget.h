#pragma once

#include <QtGlobal>

namespace tessaro::server {

// What SQLite allocates on a thread while a budget is open there is counted
// as it is allocated; an allocation past the budget fails, and the statement
// with it, before a runaway row or sort has taken the memory. SQLite builds
// a whole result row before anyone can count its values, so the answer's own
// count alone would come too late for one very wide row.
//
// The counting allocator is put in place when the process starts, before
// SQLite's first use; where that was too late the budget counts nothing.
class SqliteMemoryBudget
{
public:
    explicit SqliteMemoryBudget(qint64 bytes);
    ~SqliteMemoryBudget();
    SqliteMemoryBudget(const SqliteMemoryBudget &) = delete;
    SqliteMemoryBudget &operator=(const SqliteMemoryBudget &) = delete;

    // Whether the thread's last budget refused an allocation.
    static bool exceeded();
    static bool installed();
};

} // namespace tessaro::server
