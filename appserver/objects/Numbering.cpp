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

QString Numbering::next(const QString &table, const QString &keyField, const QString &documentType,
                        const QString &date, bool take)
{
    QSqlQuery rule = execQuery(m_db, m_storage.resolve(QStringLiteral("SELECT MQ004, MQ005, MQ006 FROM $$CMSMQ WHERE MQ001 = ?"),
                                                  m_database),
                          {documentType.trimmed()});
    if (!rule.next())
        throw StorageError(QStringLiteral("Unknown document type \"%1\"").arg(documentType.trimmed()));
    const QString kind = rule.value(0).toString().trimmed();
    if (kind == QLatin1String("4"))
        return {};
    QDate day = QDate::fromString(date.trimmed(), QStringLiteral("yyyyMMdd"));
    if (!day.isValid())
        day = QDate::currentDate();
    QString prefix = rule.value(1).toString().trimmed();
    if (kind == QLatin1String("2"))
        prefix += day.toString(QStringLiteral("yyyyMMdd"));
    else if (kind == QLatin1String("3"))
        prefix += day.toString(QStringLiteral("yy"));
    else
        prefix += day.toString(QStringLiteral("yyyyMM"));
    const int width = rule.value(2).toInt();
    const int digits = width - int(prefix.size());
    if (digits < 1)
        throw StorageError(QStringLiteral("The numbering rule of \"%1\" leaves no digits").arg(documentType));

    if (take)
        m_storage.driver().lockNumbering(m_db, m_database + QLatin1Char('.') + table + QLatin1Char('.') + prefix);
    const QString sqlTable = m_storage.driver().companyTable(m_database, table);
    QSqlQuery largest = execQuery(m_db,
                             QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %1 LIKE ? AND LENGTH(%1) = ?")
                                     .arg(keyField, sqlTable),
                             {prefix + QLatin1Char('%'), width});
    qint64 last = 0;
    if (largest.next())
        last = largest.value(0).toString().mid(prefix.size()).toLongLong();
    QSqlQuery counter = execQuery(m_db, QStringLiteral("SELECT NR004 FROM ADMNR WHERE NR001 = ? AND NR002 = ? AND NR003 = ?"),
                             {m_database, table, prefix});
    const bool hasCounter = counter.next();
    if (hasCounter)
        last = qMax(last, counter.value(0).toLongLong());
    const qint64 number = last + 1;
    const QString text = QString::number(number).rightJustified(digits, QLatin1Char('0'));
    if (text.size() > digits)
        throw StorageError(QStringLiteral("The numbers of \"%1\" are used up").arg(prefix));
    if (take) {
        if (hasCounter)
            execQuery(m_db, QStringLiteral("UPDATE ADMNR SET NR004 = ? WHERE NR001 = ? AND NR002 = ? AND NR003 = ?"),
                 {number, m_database, table, prefix});
        else
            execQuery(m_db, QStringLiteral("INSERT INTO ADMNR (NR001, NR002, NR003, NR004) VALUES (?, ?, ?, ?)"),
                 {m_database, table, prefix, number});
    }
    return prefix + text;
}

} // namespace tessaro::server
