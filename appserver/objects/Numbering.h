#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace tessaro::server {

class Storage;

// Document numbers by the rule of the document type (company table CMSMQ:
// MQ004 kind 1 year-month, 2 year-month-day, 3 two-digit year, 4 by hand;
// MQ005 a fixed prefix; MQ006 the total width). The next number follows the
// larger of the stored counter and the largest number in the table, so
// numbers stay unique even after rows were added by other means. Call
// inside the write transaction of the save so that two sessions never get
// the same number. Raises StorageError.
class Numbering
{
public:
    Numbering(Storage &storage, QSqlDatabase db, QString database);

    // Empty when the type numbers by hand. `date` is YYYYMMDD (today when
    // not a date). With `take` the number is used up.
    QString next(const QString &table, const QString &keyField, const QString &documentType,
                 const QString &date, bool take);
    // True when `number` was handed out before (by next() with `take`, as
    // QueryMaxSeq does for a new document) and no row uses it yet: the save
    // then keeps it instead of taking another one.
    bool keeps(const QString &table, const QString &keyField, const QString &documentType, const QString &date,
               const QString &number);

    // Gives `number` back when it was the last one handed out (by next()
    // with `take`) and no row uses it: the next number is then the same
    // again. False, with nothing changed, when a later number was taken
    // or the number is not of this rule.
    bool giveBack(const QString &table, const QString &keyField, const QString &documentType, const QString &date,
        const QString &number);

    // `count` numbers in a row, taken at once (an import numbers its new
    // documents in one go, not one scan of the table each). Empty when the
    // type numbers by hand.
    QStringList take(const QString &table, const QString &keyField, const QString &documentType, const QString &date,
        int count);
    // The fixed part of the numbers of a type on `date`; empty by hand.
    QString prefixOf(const QString &documentType, const QString &date);
    // How many numbers the rule's digits hold after its prefix (99999 for
    // five digits); 0 by hand.
    qint64 capacity(const QString &documentType, const QString &date);
    // The last number used on `date` (the larger of the counter and the
    // largest in the table), as a sequence after the prefix; 0 by hand.
    qint64 last(const QString &table, const QString &keyField, const QString &documentType, const QString &date);
    // `count` numbers after sequence `last`, taken without looking at the
    // table again: for a writer that holds the numbering (the transaction
    // of an import) and knows the last number it took. Empty by hand.
    QStringList takeAfter(
        const QString &table, const QString &documentType, const QString &date, qint64 last, int count);

private:
    struct Rule {
        bool byHand = true;
        QString prefix;
        int width = 0;
    };
    Rule rule(const QString &documentType, const QString &date);
    qint64 counter(const QString &table, const QString &prefix, bool *exists);
    // A number wider than its column would be cut to one that repeats: raises.
    void checkWidth(const QString &table, const QString &keyField, const QString &documentType, const Rule &rule);
    // The larger of the stored counter and the largest number in the table.
    qint64 lastUsed(const QString &table, const QString &keyField, const Rule &rule, bool *hasCounter);

    Storage &m_storage;
    QSqlDatabase m_db;
    QString m_database;
};

} // namespace tessaro::server
