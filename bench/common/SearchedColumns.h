#pragma once

// What the searched-column benches look for: values that only the last three
// candidates hold (markLastRows puts them there) or that none holds, for the
// name, the identity card and the first telephone.

#include "core/Exception.h"
#include "storage/Storage.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

namespace tessaro::bench {

struct SearchedValue {
    const char *column;
    const char *caption; // as the condition builder lists it
    const char *english;
    const char *rows; // "last rows" or "no rows"
    const char *equal;
    const char *start;
    const char *inside;
};

inline constexpr SearchedValue SearchedValues[] = {
    { "TA003", "姓名", "name", "last rows", "Wqz末尾一", "Wqz末", "qz末尾" },
    { "TA003", "姓名", "name", "no rows", "Wqy无此", "Wqy无", "qy无此" },
    { "TA008", "身份证号", "identity card", "last rows", "99999919991231001X", "99999919991231", "99912310" },
    { "TA008", "身份证号", "identity card", "no rows", "88888819991231001X", "88888819991231", "888812310" },
    { "TA015", "联络电话一", "telephone", "last rows", "19999999001", "199999990", "99999900" },
    { "TA015", "联络电话一", "telephone", "no rows", "17777777001", "177777770", "77777700" },
};

// The last three candidates get the values searched for, through the
// server's own connection (the trigram index follows by its triggers).
inline void markLastRows(tessaro::server::Storage &storage, const QString &company)
{
    QSqlDatabase db = storage.connection();
    QSqlQuery keys(db);
    if (!keys.exec(storage.resolve(QStringLiteral("SELECT TA001 FROM $$CNDTA ORDER BY TA001 DESC LIMIT 3"), company)))
        throw tessaro::Exception(keys.lastError().text());
    QStringList last;
    while (keys.next())
        last.append(keys.value(0).toString());
    keys.finish();
    for (int i = 0; i < last.size(); ++i) {
        QSqlQuery q(db);
        q.prepare(storage.resolve(
            QStringLiteral("UPDATE $$CNDTA SET TA003 = ?, TA008 = ?, TA015 = ? WHERE TA001 = ?"), company));
        q.addBindValue(QStringLiteral("Wqz末尾%1").arg(QStringLiteral("一二三").at(i)));
        q.addBindValue(QStringLiteral("9999991999123100%1X").arg(i + 1));
        q.addBindValue(QStringLiteral("1999999900%1").arg(i + 1));
        q.addBindValue(last.at(i));
        if (!q.exec())
            throw tessaro::Exception(q.lastError().text());
    }
    storage.giveBackConnections();
}

// Drops the pages of the folder's database files from the page cache (no
// root needed: the files are ours).
inline void dropPages(const QString &folder)
{
    const QStringList files = QDir(folder).entryList({ QStringLiteral("*.sqlite*") }, QDir::Files);
    for (const QString &file : files) {
        const int fd = ::open(QDir(folder).filePath(file).toLocal8Bit().constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

} // namespace tessaro::bench
