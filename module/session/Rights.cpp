/*
 * Keeps a user's rights for one program as a 64-bit set of numbered positions and turns positions
 * into command flags. SetRights rebuilds the set from a comma-separated text but leaves the flags
 * alone, so DeriveCommandRights must follow it. With position 31 set, RecordRights picks per
 * record which five positions the edit, delete, confirm, unconfirm and void flags come from.
 */
#include "session/Rights.h"

#include <QStringList>

namespace {
// Bits from to to inclusive, both within 0..63; from greater than to gives 0. range(0, 2) is
// 0b111.
quint64 range(int from, int to)
{
    quint64 set = 0;
    for (int i = from; i <= to; ++i)
        set |= quint64(1) << i;
    return set;
}

// Character n (from 1) of a token is the letter; a missing one is not.
bool charIs(const QStringList &tokens, int token, int n, QChar letter)
{
    if (token >= tokens.size())
        return false;
    const QString &t = tokens.at(token);
    return n >= 1 && n <= t.size() && t.at(n - 1) == letter;
}
} // namespace

TProgramRights::TProgramRights()
    : m_set(InitialSet())
{
    takeRecordFlags(38, 39, 40, 41, 45);
    DeriveCommandRights();
}

quint64 TProgramRights::InitialSet()
{
    return range(0, 14) | range(22, 59);
}

bool TProgramRights::SetRights(const QString &power, const QString &groups, const QString &extra)
{
    // An empty power still stores groups and extra, and leaves only positions 15 to 29 set.
    m_set = range(15, 29);
    m_groups = groups;
    m_extra = extra;
    if (power.isEmpty())
        return false;
    // Token 0 is not read.
    const QStringList tokens = power.split(QLatin1Char(','));
    m_set = range(0, 14);
    setPosition(37);
    if (tokens.size() > 1 && tokens.at(1).compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0)
        setPosition(30);
    if (tokens.size() > 2 && tokens.at(2).compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0)
        setPosition(31);
    const QChar Y = QLatin1Char('Y');
    const QChar R = QLatin1Char('R');
    // Token 3 is read by character, counting from 1: characters 7 and 8 hold Y or R for 32/33 or
    // 34/35, character 9 gives 36, 2..6 give 38..42, and 10..12 give 43..45.
    if (charIs(tokens, 3, 7, Y))
        setPosition(32);
    if (charIs(tokens, 3, 8, Y))
        setPosition(33);
    if (charIs(tokens, 3, 7, R))
        setPosition(34);
    if (charIs(tokens, 3, 8, R))
        setPosition(35);
    if (charIs(tokens, 3, 9, Y))
        setPosition(36);
    for (int n = 2; n <= 6; ++n) {
        if (charIs(tokens, 3, n, Y))
            setPosition(38 + n - 2);
    }
    if (charIs(tokens, 3, 10, Y))
        setPosition(43);
    if (charIs(tokens, 3, 11, Y))
        setPosition(44);
    if (charIs(tokens, 3, 12, Y))
        setPosition(45);
    // Character n of token 4 sets 45 + n and of token 5 sets 52 + n; a Y first in token 5 sets 53.
    for (int n = 1; n <= 7; ++n) {
        if (charIs(tokens, 4, n, Y))
            setPosition(46 + n - 1);
        if (charIs(tokens, 5, n, Y))
            setPosition(53 + n - 1);
    }
    return true;
}

void TProgramRights::takeRecordFlags(int edit, int del, int confirm, int unconfirm, int voidPosition)
{
    m_canEdit = Has(edit);
    m_canDelete = Has(del);
    m_canConfirm = Has(confirm);
    m_canUnconfirm = Has(unconfirm);
    m_canVoid = Has(voidPosition);
}

void TProgramRights::DeriveCommandRights()
{
    m_canQuery = Has(37);
    m_canAdd = Has(36);
    m_canPrint = Has(42);
    m_canSubmit = Has(43);
    // With position 31 set, the record flags stay as the constructor or RecordRights last took
    // them.
    if (!Has(31))
        takeRecordFlags(38, 39, 40, 41, 45);
}

void TProgramRights::RecordRights(const QString &creator, const QString &recordGroup, const QString &userId)
{
    if (!Has(31))
        return;
    if (!creator.isEmpty() && creator != userId) {
        // Groups are matched with their quotes, so a list "'HR','SALES'" matches group HR but not
        // H.
        const bool ownGroup = m_groups.contains(QLatin1Char('\'') + recordGroup + QLatin1Char('\''))
                || m_groups.contains(QLatin1Char('"') + recordGroup + QLatin1Char('"'));
        if (ownGroup)
            takeRecordFlags(47, 48, 49, 50, 52);
        else
            takeRecordFlags(54, 55, 56, 57, 59);
    } else {
        // A record with no creator, or created by this user, uses positions 38 to 41 and 45.
        takeRecordFlags(38, 39, 40, 41, 45);
    }
    DeriveCommandRights();
}
