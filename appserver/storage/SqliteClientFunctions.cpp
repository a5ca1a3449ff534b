#include "storage/SqliteClientFunctions.h"

#include <QSet>
#include <QString>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::server {

namespace {

// Knuth-Morris-Pratt: every byte of the text is looked at a bounded number
// of times, whatever the two strings are.
class Search
{
public:
    explicit Search(std::string_view needle)
        : m_needle(needle)
        , m_fail(needle.size(), 0)
    {
        for (size_t i = 1, k = 0; i < needle.size(); ++i) {
            while (k > 0 && needle[i] != needle[k])
                k = m_fail[k - 1];
            if (needle[i] == needle[k])
                ++k;
            m_fail[i] = k;
        }
    }

    // The offset of the first occurrence at or after `from`, or npos.
    size_t in(std::string_view text, size_t from = 0) const
    {
        const size_t n = m_needle.size();
        if (n == 0)
            return from <= text.size() ? from : std::string_view::npos;
        for (size_t i = from, k = 0; i < text.size(); ++i) {
            while (k > 0 && text[i] != m_needle[k])
                k = m_fail[k - 1];
            if (text[i] == m_needle[k] && ++k == n)
                return i + 1 - n;
        }
        return std::string_view::npos;
    }

private:
    std::string_view m_needle;
    std::vector<size_t> m_fail;
};

std::string_view textOf(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return text ? std::string_view(text, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

std::string_view blobOf(sqlite3_value *value)
{
    const auto *blob = static_cast<const char *>(sqlite3_value_blob(value));
    return blob ? std::string_view(blob, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// instr(X, Y): the 1-based position of Y in X, in characters (in bytes
// when both are blobs); 0 when absent, 1 for an empty Y.
void instrFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const int haystackType = sqlite3_value_type(argv[0]);
    const int needleType = sqlite3_value_type(argv[1]);
    if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL)
        return;
    const bool bytes = haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB;
    const std::string_view haystack = bytes ? blobOf(argv[0]) : textOf(argv[0]);
    const std::string_view needle = bytes ? blobOf(argv[1]) : textOf(argv[1]);
    if (needle.empty()) {
        sqlite3_result_int(context, 1);
        return;
    }
    const size_t at = Search(needle).in(haystack);
    if (at == std::string_view::npos) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3_int64 position = 1;
    for (size_t i = 0; i < at; ++i) {
        if (bytes || !isContinuation(haystack[i]))
            ++position;
    }
    sqlite3_result_int64(context, position);
}

// replace(X, Y, Z): every occurrence of Y in X, left to right, by Z.
void replaceFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;
    const std::string_view text = textOf(argv[0]);
    const std::string_view pattern = textOf(argv[1]);
    if (pattern.empty()) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    if (sqlite3_value_type(argv[2]) == SQLITE_NULL)
        return;
    const std::string_view replacement = textOf(argv[2]);
    const auto limit = size_t(sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1));
    const Search search(pattern);
    std::string result;
    size_t from = 0;
    for (size_t at; (at = search.in(text, from)) != std::string_view::npos; from = at + pattern.size()) {
        result.append(text.substr(from, at - from)).append(replacement);
        if (result.size() > limit) {
            sqlite3_result_error_toobig(context);
            return;
        }
    }
    result.append(text.substr(from));
    if (result.size() > limit) {
        sqlite3_result_error_toobig(context);
        return;
    }
    sqlite3_result_text64(context, result.data(), result.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// trim(X, Y), ltrim, rtrim: the characters of Y taken off X's ends; the
// sides are the function's user data (1 left, 2 right).
void trimFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;
    std::string_view text = textOf(argv[0]);
    const std::string_view characters = textOf(argv[1]);
    QSet<QByteArray> set;
    int longest = 0;
    for (size_t i = 0; i < characters.size();) {
        size_t end = i + 1;
        while (end < characters.size() && isContinuation(characters[end]))
            ++end;
        set.insert(QByteArray(characters.data() + i, qsizetype(end - i)));
        longest = qMax(longest, int(end - i));
        i = end;
    }
    // The length of the set's character at the start (or end) of `text`, 0 when none.
    const auto matchAt = [&](bool atEnd) {
        for (int length = 1; length <= longest && size_t(length) <= text.size(); ++length) {
            const char *start = atEnd ? text.data() + text.size() - length : text.data();
            if (set.contains(QByteArray::fromRawData(start, length)))
                return length;
        }
        return 0;
    };
    const auto sides = reinterpret_cast<quintptr>(sqlite3_user_data(context));
    if (!set.isEmpty()) {
        if (sides & 1) {
            while (const int length = matchAt(false))
                text.remove_prefix(size_t(length));
        }
        if (sides & 2) {
            while (const int length = matchAt(true))
                text.remove_suffix(size_t(length));
        }
    }
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// like(P, X[, E]) and glob(P, X): "X LIKE P", through SQLite's own
// matcher, once the work is known to fit. The user data is 1 for GLOB.
void matchFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const bool glob = sqlite3_user_data(context) != nullptr;
    const std::string_view pattern = textOf(argv[0]);
    const std::string_view text = textOf(argv[1]);
    sqlite3 *db = sqlite3_context_db_handle(context);
    if (pattern.size() > size_t(sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    unsigned int escape = 0;
    if (argc == 3) {
        if (sqlite3_value_type(argv[2]) == SQLITE_NULL)
            return;
        const std::string_view given = textOf(argv[2]);
        const QList<uint> characters = QString::fromUtf8(given.data(), qsizetype(given.size())).toUcs4();
        if (characters.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = characters.first();
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;
    // Without a wildcard for any run of characters each pattern character
    // meets at most one text character; with one, every pair may meet.
    const bool wildcard = pattern.find(glob ? '*' : '%') != std::string_view::npos;
    if (wildcard && qint64(pattern.size()) * qint64(text.size()) > LikeBudget) {
        sqlite3_result_error(context, "interrupted: the pattern's work on the text is too large", -1);
        sqlite3_result_error_code(context, SQLITE_INTERRUPT);
        return;
    }
    // Both are the values' own texts, which end in a zero byte.
    const char *p = pattern.data() ? pattern.data() : "";
    const char *x = text.data() ? text.data() : "";
    sqlite3_result_int(context, (glob ? sqlite3_strglob(p, x) : sqlite3_strlike(p, x, escape)) == 0);
}

void install(sqlite3 *handle, const char *name, int argc, void (*function)(sqlite3_context *, int, sqlite3_value **),
    quintptr data = 0)
{
    sqlite3_create_function_v2(handle, name, argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC, reinterpret_cast<void *>(data),
        function, nullptr, nullptr, nullptr);
}

} // namespace

void installClientFunctions(sqlite3 *handle)
{
    install(handle, "instr", 2, instrFunction);
    install(handle, "replace", 3, replaceFunction);
    install(handle, "ltrim", 2, trimFunction, 1);
    install(handle, "rtrim", 2, trimFunction, 2);
    install(handle, "trim", 2, trimFunction, 3);
    install(handle, "like", 2, matchFunction);
    install(handle, "like", 3, matchFunction);
    install(handle, "glob", 2, matchFunction, 1);
}

} // namespace tessaro::server
