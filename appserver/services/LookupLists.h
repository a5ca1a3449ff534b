#pragma once

#include "core/Variant.h"

namespace tessaro::server {

class ServiceSession;

// The rows behind the host's lookup windows: a lookup definition's rows for
// the F2 grid, the user's phrases, addresses and special characters.
class LookupLists
{
public:
    explicit LookupLists(ServiceSession &session);

    // The 19-element request: [0] lookup name, [1] lookup text, [2] the
    // extra value (its elements fill the definition's "?" in order), [5]
    // company, [6] database. Answers [captions, rows, title, English
    // captions, English title]; the titles are empty when the field
    // dictionary has none.
    Variant f2Rows(const Variant &request) const;

    // [[phrase], ...]: the user's own phrases, else the common ones.
    Variant phrases(const QString &company, const QString &user) const;
    // Replaces the user's phrases by `rows` ([[phrase], ...]).
    void savePhrases(const QString &company, const QString &user, const Variant &rows);

    // [[address], ...] containing `filter`; every address when none does.
    Variant addresses(const QString &filter) const;
    // [[character, description], ...]
    Variant characters() const;

    static constexpr int MaxPhraseLength = 255;

private:
    ServiceSession &m_session;
};

} // namespace tessaro::server
