/*
 * Counts SQLite's allocations on each thread through an allocator registered during static
 * initialisation, and refuses any allocation that would carry the thread's total past its cap
 * while a budget is open there. A SqliteMemoryBudget opens the thread's budget and resets its
 * count, its destruction closes it, and exceeded() reports whether a refusal happened since the
 * last one opened.
 */
#include "storage/SqliteMemoryBudget.h"

#include <cstdlib>
#include <malloc.h>
#include <sqlite3.h>

namespace tessaro::server {

namespace {

struct Budget {
    bool open = false;
    bool exceeded = false;
    qint64 used = 0;
    qint64 cap = 0;
};

thread_local Budget t_budget;

qint64 sizeOf(void *p)
{
    return p ? qint64(malloc_usable_size(p)) : 0;
}

bool refuses(qint64 more)
{
    Budget &b = t_budget;
    // Only growth is checked: with cap 100 and 90 used, a request for 20 is refused and marks the
    // budget exceeded, while a shrinking realloc (more below zero) always passes.
    if (!b.open || more <= 0 || b.used + more <= b.cap)
        return false;
    b.exceeded = true;
    return true;
}

void *budgetMalloc(int n)
{
    if (refuses(n))
        return nullptr;
    void *p = std::malloc(size_t(n));
    // Adds the usable size malloc gave, which may exceed n, so the tally matches what budgetFree
    // later subtracts for the same block.
    if (t_budget.open)
        t_budget.used += sizeOf(p);
    return p;
}

void budgetFree(void *p)
{
    if (t_budget.open)
        t_budget.used -= sizeOf(p);
    std::free(p);
}

void *budgetRealloc(void *p, int n)
{
    if (!t_budget.open)
        return std::realloc(p, size_t(n));
    const qint64 before = sizeOf(p);
    // Only the difference is charged: growing a 64-byte block to 96 asks the budget for 32 more.
    if (refuses(n - before))
        return nullptr;
    void *q = std::realloc(p, size_t(n));
    if (q)
        t_budget.used += sizeOf(q) - before;
    return q;
}

int budgetSize(void *p)
{
    return int(sizeOf(p));
}

int budgetRoundup(int n)
{
    // Rounds up to a multiple of 8, e.g. 13 becomes 16 and 16 stays 16.
    return (n + 7) & ~7;
}

int budgetInit(void *)
{
    return SQLITE_OK;
}

void budgetShutdown(void *) { }

bool install()
{
    static const sqlite3_mem_methods methods
        = { budgetMalloc, budgetFree, budgetRealloc, budgetSize, budgetRoundup, budgetInit, budgetShutdown, nullptr };
    // Refused once SQLite is in use; the budget then counts nothing.
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

// Before main, so before any connection is opened.
const bool g_installed = install();

} // namespace

SqliteMemoryBudget::SqliteMemoryBudget(qint64 bytes)
{
    t_budget = Budget { g_installed && bytes > 0, false, 0, bytes };
}

SqliteMemoryBudget::~SqliteMemoryBudget()
{
    t_budget.open = false;
}

bool SqliteMemoryBudget::exceeded()
{
    return t_budget.exceeded;
}

bool SqliteMemoryBudget::installed()
{
    return g_installed;
}

} // namespace tessaro::server
