/*
 * Hands out document numbers made of a prefix and a zero-padded sequence. The rule per document
 * type comes from $$CMSMQ, and a counter per database, table and prefix is kept in ADMNR. rule()
 * turns a type and date into a prefix and a total width. lastUsed() takes the larger of that
 * counter and the largest matching key in the table, so next() continues past rows added by other
 * means. Methods that write lock the key database.table.prefix through the driver before reading
 * and changing the counter; take, takeAfter, keeps and giveBack all build on the same rule and
 * counter.
 */
#include "objects/Numbering.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QDate>
#include <QSqlQuery>

namespace tessaro::server {

Numbering::Numbering(Storage &storage, QSqlDatabase db, QString database)
    : m_storage(storage)
    , m_db(std::move(db))
    , m_database(std::move(database))
{
}

Numbering::Rule Numbering::rule(const QString &documentType, const QString &date)
{
    // $$ is resolved to the company database, and the type is trimmed so that padded codes still
    // match.
    QSqlQuery q = execQuery(m_db, m_storage.resolve(QStringLiteral("SELECT MQ004, MQ005, MQ006 FROM $$CMSMQ WHERE MQ001 = ?"),
                                                    m_database),
                            {documentType.trimmed()});
    if (!q.next())
        throw StorageError(QStringLiteral("Unknown document type \"%1\"").arg(documentType.trimmed()));
    Rule r;
    const QString kind = q.value(0).toString().trimmed();
    // Kind 4 returns the default Rule, whose byHand is true, so every caller stops without a
    // prefix.
    if (kind == QLatin1String("4"))
        return r;
    // A date that does not parse as yyyyMMdd, including an empty one, falls back to today.
    QDate day = QDate::fromString(date.trimmed(), QStringLiteral("yyyyMMdd"));
    if (!day.isValid())
        day = QDate::currentDate();
    r.prefix = q.value(1).toString().trimmed();
    // Kind 2 appends eight date digits, kind 3 two, and any other kind six. For example, prefix AB
    // with kind 1 gives an 8-character prefix, so a width of 12 leaves 4 sequence digits.
    if (kind == QLatin1String("2"))
        r.prefix += day.toString(QStringLiteral("yyyyMMdd"));
    else if (kind == QLatin1String("3"))
        r.prefix += day.toString(QStringLiteral("yy"));
    else
        r.prefix += day.toString(QStringLiteral("yyyyMM"));
    r.width = q.value(2).toInt();
    r.byHand = false;
    // At least one digit must remain after the prefix; width 8 with an 8-character prefix throws.
    if (r.width - int(r.prefix.size()) < 1)
        throw StorageError(QStringLiteral("The numbering rule of \"%1\" leaves no digits").arg(documentType));
    return r;
}

qint64 Numbering::counter(const QString &table, const QString &prefix, bool *exists)
{
    // A missing row reports exists as false and returns 0, which callers read as nothing used yet.
    QSqlQuery q = execQuery(m_db, QStringLiteral("SELECT NR004 FROM ADMNR WHERE NR001 = ? AND NR002 = ? AND NR003 = ?"),
                            {m_database, table, prefix});
    *exists = q.next();
    return *exists ? q.value(0).toLongLong() : 0;
}

bool Numbering::keeps(const QString &table, const QString &keyField, const QString &documentType, const QString &date,
                      const QString &number)
{
    const Rule r = rule(documentType, date);
    // Only a number of this rule's exact width and prefix qualifies. Its sequence must also not
    // exceed the counter, which next() with take raised to it.
    if (r.byHand || number.size() != r.width || !number.startsWith(r.prefix))
        return false;
    bool ok = false;
    const qint64 sequence = number.mid(r.prefix.size()).toLongLong(&ok);
    bool hasCounter = false;
    if (!ok || sequence < 1 || sequence > counter(table, r.prefix, &hasCounter))
        return false;
    // The same numbering key as next() is locked before the table is checked for a row using the
    // number.
    m_storage.driver().lockNumbering(m_db, m_database + QLatin1Char('.') + table + QLatin1Char('.') + r.prefix);
    const QString sqlTable = m_storage.driver().companyTable(m_database, table);
    return !execQuery(m_db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(sqlTable, keyField), {number}).next();
}

bool Numbering::giveBack(const QString &table, const QString &keyField, const QString &documentType,
    const QString &date, const QString &number)
{
    const Rule r = rule(documentType, date);
    if (r.byHand || number.size() != r.width || !number.startsWith(r.prefix))
        return false;
    bool ok = false;
    const qint64 sequence = number.mid(r.prefix.size()).toLongLong(&ok);
    if (!ok || sequence < 1)
        return false;
    // The counter is read only after the key is locked, just as next() locks before writing it.
    m_storage.driver().lockNumbering(m_db, m_database + QLatin1Char('.') + table + QLatin1Char('.') + r.prefix);
    bool hasCounter = false;
    // Only the last number handed out can go back. With counter 42, sequence 42 lowers the counter
    // to 41, while sequence 41 returns false.
    if (counter(table, r.prefix, &hasCounter) != sequence)
        return false;
    const QString sqlTable = m_storage.driver().companyTable(m_database, table);
    if (execQuery(m_db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(sqlTable, keyField), { number }).next())
        return false;
    execQuery(m_db, QStringLiteral("UPDATE ADMNR SET NR004 = ? WHERE NR001 = ? AND NR002 = ? AND NR003 = ?"),
        { sequence - 1, m_database, table, r.prefix });
    return true;
}

QString Numbering::next(const QString &table, const QString &keyField, const QString &documentType,
                        const QString &date, bool take)
{
    const Rule r = rule(documentType, date);
    if (r.byHand)
        return {};
    const QString &prefix = r.prefix;
    const int width = r.width;
    // For example, width 12 with an 8-character prefix leaves 4 digits.
    const int digits = width - int(prefix.size());
    // This check also runs without take, so a preview refuses numbers too wide for the key column.
    checkWidth(table, keyField, documentType, r);

    // Only a taking call locks, so a preview reads without the lock.
    if (take)
        m_storage.driver().lockNumbering(m_db, m_database + QLatin1Char('.') + table + QLatin1Char('.') + prefix);
    bool hasCounter = false;
    const qint64 number = lastUsed(table, keyField, r, &hasCounter) + 1;
    // rightJustified never truncates, so a sequence that outgrows the digits shows up as a longer
    // text. With 4 digits, 10000 gives five characters and throws.
    const QString text = QString::number(number).rightJustified(digits, QLatin1Char('0'));
    if (text.size() > digits)
        throw StorageError(QStringLiteral("The numbers of \"%1\" are used up").arg(prefix));
    if (take) {
        // The counter row is updated, or created when missing, so the next call starts after this
        // number even if no row is saved.
        if (hasCounter)
            execQuery(m_db, QStringLiteral("UPDATE ADMNR SET NR004 = ? WHERE NR001 = ? AND NR002 = ? AND NR003 = ?"),
                 {number, m_database, table, prefix});
        else
            execQuery(m_db, QStringLiteral("INSERT INTO ADMNR (NR001, NR002, NR003, NR004) VALUES (?, ?, ?, ?)"),
                 {m_database, table, prefix, number});
    }
    return prefix + text;
}

qint64 Numbering::lastUsed(const QString &table, const QString &keyField, const Rule &rule, bool *hasCounter)
{
    const QString sqlTable = m_storage.driver().companyTable(m_database, table);
    // LIKE on the prefix plus the exact width keeps MAX to keys of this rule. A text MAX then
    // follows numeric order, because every sequence is padded to the same width.
    QSqlQuery largest = execQuery(m_db,
        QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %1 LIKE ? AND LENGTH(%1) = ?").arg(keyField, sqlTable),
        { rule.prefix + QLatin1Char('%'), rule.width });
    qint64 last = 0;
    if (largest.next())
        last = largest.value(0).toString().mid(rule.prefix.size()).toLongLong();
    return qMax(last, counter(table, rule.prefix, hasCounter));
}

qint64 Numbering::capacity(const QString &documentType, const QString &date)
{
    const Rule r = rule(documentType, date);
    if (r.byHand)
        return 0;
    qint64 n = 1;
    // Multiplies by ten for each digit after the prefix and stops once n reaches 2^58, so it
    // cannot overflow. Five digits give 100000, returned as 99999.
    for (int i = int(r.prefix.size()); i < r.width && n < (qint64(1) << 58); ++i)
        n *= 10;
    return n - 1;
}

void Numbering::checkWidth(const QString &table, const QString &keyField, const QString &documentType, const Rule &r)
{
    // A number wider than its column would be cut to one that repeats.
    const QList<ColumnInfo> columns = m_storage.columns(m_database, table);
    for (const ColumnInfo &c : columns) {
        // Only the key column is compared, case-insensitively, and a column without a positive
        // size is not checked.
        if (c.name.compare(keyField, Qt::CaseInsensitive) == 0 && c.size > 0 && r.width > c.size)
            throw StorageError(QStringLiteral("The numbers of \"%1\" have %2 characters; %3.%4 holds %5")
                                   .arg(documentType.trimmed())
                                   .arg(r.width)
                                   .arg(table, keyField)
                                   .arg(c.size));
    }
}

qint64 Numbering::last(const QString &table, const QString &keyField, const QString &documentType, const QString &date)
{
    const Rule r = rule(documentType, date);
    if (r.byHand)
        return 0;
    checkWidth(table, keyField, documentType, r);
    bool hasCounter = false;
    return lastUsed(table, keyField, r, &hasCounter);
}

QStringList Numbering::takeAfter(
    const QString &table, const QString &documentType, const QString &date, qint64 last, int count)
{
    QStringList numbers;
    const Rule r = rule(documentType, date);
    if (r.byHand || count <= 0)
        return numbers;
    const int digits = r.width - int(r.prefix.size());
    // The range last+1 to last+count comes only from the caller's last, and the counter is set to
    // its end whatever it held before.
    const qint64 end = last + count;
    if (QString::number(end).size() > digits)
        throw StorageError(QStringLiteral("The numbers of \"%1\" are used up").arg(r.prefix));
    m_storage.driver().lockNumbering(m_db, m_database + QLatin1Char('.') + table + QLatin1Char('.') + r.prefix);
    bool hasCounter = false;
    // The counter is read here only to learn whether its row exists, which chooses between UPDATE
    // and INSERT.
    counter(table, r.prefix, &hasCounter);
    if (hasCounter)
        execQuery(m_db, QStringLiteral("UPDATE ADMNR SET NR004 = ? WHERE NR001 = ? AND NR002 = ? AND NR003 = ?"),
            { end, m_database, table, r.prefix });
    else
        execQuery(m_db, QStringLiteral("INSERT INTO ADMNR (NR001, NR002, NR003, NR004) VALUES (?, ?, ?, ?)"),
            { m_database, table, r.prefix, end });
    numbers.reserve(count);
    for (qint64 n = last + 1; n <= end; ++n)
        numbers.append(r.prefix + QString::number(n).rightJustified(digits, QLatin1Char('0')));
    return numbers;
}

QString Numbering::prefixOf(const QString &documentType, const QString &date)
{
    const Rule r = rule(documentType, date);
    return r.byHand ? QString() : r.prefix;
}

QStringList Numbering::take(const QString &table, const QString &keyField, const QString &documentType,
    const QString &date, int count)
{
    QStringList numbers;
    if (count <= 0)
        return numbers;
    // next() takes the first number under the lock and writes the counter; the rest follow it
    // consecutively.
    const QString first = next(table, keyField, documentType, date, true);
    if (first.isEmpty())
        return numbers;
    const Rule r = rule(documentType, date);
    const int digits = r.width - int(r.prefix.size());
    const qint64 start = first.mid(r.prefix.size()).toLongLong();
    const qint64 last = start + count - 1;
    if (QString::number(last).size() > digits)
        throw StorageError(QStringLiteral("The numbers of \"%1\" are used up").arg(r.prefix));
    // With one number, next() has already stored the counter. Otherwise the counter is raised to
    // the end of the run, so start 41 with count 3 gives 41 to 43 and counter 43.
    if (count > 1)
        execQuery(m_db, QStringLiteral("UPDATE ADMNR SET NR004 = ? WHERE NR001 = ? AND NR002 = ? AND NR003 = ?"),
            { last, m_database, table, r.prefix });
    numbers.reserve(count);
    for (qint64 n = start; n <= last; ++n)
        numbers.append(r.prefix + QString::number(n).rightJustified(digits, QLatin1Char('0')));
    return numbers;
}

} // namespace tessaro::server
