/*
 * Builds a private demo installation in a temporary directory: a copy of the demo databases, made
 * once per process by the server's --init-db, a copy of the client folder, a home folder, and a
 * registry file naming both paths. It also opens its own SQLite connection, under a UUID name, to
 * the company database, through which tests query rows or run set-up statements. setClientSetting
 * edits the client INI file in place and must run before the host reads it.
 */
#include "Installation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {

void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    // Hidden files are included too; QFile::copy does not overwrite, so an existing target file is
    // left as it is.
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}

// The demo databases, made once by the real server's --init-db.
QString demoTemplate()
{
    // Function statics make the template once per process, and it is removed when the process
    // ends.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        // Set before the server runs, so a failed --init-db is reported once and later
        // installations copy whatever the directory holds.
        made = true;
        QProcess init;
        init.setProcessChannelMode(QProcess::MergedChannels);
        init.start(Installation::binDir() + QStringLiteral("/tessaro-appserver"),
            { QStringLiteral("--init-db"), dir.path() + QStringLiteral("/demo") });
        // Up to 300 s; a timeout and a non-zero exit code both fail the test with the server's
        // output.
        if (!init.waitForFinished(300000) || init.exitCode() != 0)
            ADD_FAILURE() << "--init-db failed: " << init.readAll().toStdString();
    }
    return dir.path() + QStringLiteral("/demo");
}

} // namespace

QString Installation::binDir()
{
    return QStringLiteral(TESSARO_BIN_DIR);
}

QString Installation::sourceDir()
{
    return QStringLiteral(TESSARO_SOURCE_DIR);
}

Installation::Installation()
{
    copyTree(demoTemplate(), serverPath());
    copyTree(sourceDir() + QStringLiteral("/data/client"), clientPath());
    QDir().mkpath(homePath());
    QFile registry(registryFile());
    if (registry.open(QIODevice::WriteOnly))
        registry.write(QStringLiteral("[General]\nClientPath=%1/\nServerPath=%2/\n")
                           .arg(clientPath(), serverPath())
                           .toUtf8());
    // A unique connection name lets several installations each hold their own connection at once.
    m_connection = QUuid::createUuid().toString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(serverPath() + QStringLiteral("/OWJnez49.sqlite"));
    // SQLite waits up to 5 s on a lock held by the host instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        ADD_FAILURE() << "cannot open the company database: " << db.lastError().text().toStdString();
}

Installation::~Installation()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

void Installation::setClientSetting(const QString &section, const QString &key, const QString &value)
{
    // The file is the installation's own INI text; keep its other lines.
    const QString file = clientPath() + QStringLiteral("/StewardC.ini");
    QFile in(file);
    QStringList lines;
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    in.close();
    const QString header = QLatin1Char('[') + section + QLatin1Char(']');
    // at ends as -1 when no section matches, as the line after the last matching header when the
    // key is absent, or as -2 when the key's line was replaced.
    int at = -1;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line.compare(header, Qt::CaseInsensitive) == 0;
            if (inSection)
                at = i + 1;
            continue;
        }
        // Keys match case-insensitively but are written in the case given. E.g. "[CodePage]" then
        // "Other=1", setting UICodePage: no key matches, at = 1, and the new line goes right under
        // the header.
        if (inSection && line.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = key + QLatin1Char('=') + value;
            at = -2;
            break;
        }
    }
    if (at == -1) {
        // A missing or unreadable file gives no lines, so the section and key are appended to an
        // empty list and the file is created.
        lines << header << key + QLatin1Char('=') + value;
    } else if (at >= 0) {
        lines.insert(at, key + QLatin1Char('=') + value);
    }
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(lines.join(QLatin1Char('\n')).toUtf8());
}

QList<QStringList> Installation::rows(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    // A failed statement fails the test and returns no rows, so callers go on with an empty
    // result.
    if (!query.exec()) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return {};
    }
    QList<QStringList> result;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << (query.value(i).isNull() ? QStringLiteral("<null>") : query.value(i).toString());
        result << row;
    }
    return result;
}

QString Installation::value(const QString &sql, const QVariantList &values) const
{
    const QList<QStringList> all = rows(sql, values);
    // Empty when the query returned no rows or failed; a NULL first cell reads "<null>".
    return all.isEmpty() || all.first().isEmpty() ? QString() : all.first().first();
}

void Installation::exec(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
}
