/*
 * Serves the files attached to records in ATTACH: listing them, listing the keys that have any,
 * reading one, adding one and removing one, always filtered by the session's company. Read paths
 * pass requireRead first, which only asks whether the program may run. Write paths pass
 * requireChange, which needs the record to exist, the change right on its creator and group, and
 * the record inside the base-data limit as checked through a separate ServerSession. ensureColumns
 * adds FileSize and Content to older tables before they are used. add bounds the size both before
 * and after decoding the base64. Every write runs in its own WriteTransaction.
 */
#include "services/Attachments.h"
#include "objects/ServerSession.h"
#include "providers/RecordAttachments.h"
#include "providers/TableProvider.h"
#include "services/Catalogue.h"
#include "services/ServiceSession.h"
#include "storage/SqlNames.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QDate>
#include <QSqlQuery>
#include <QTime>

namespace tessaro::server {

namespace {

constexpr qint64 DefaultMaxMb = 20;
// Key texts and names beyond the table's columns cannot be kept whole.
constexpr int MaxTextLength = 255;

// One value from ADMSV for the given program and setting name, trimmed; an empty text when no such
// row exists.
QString programSetting(QSqlDatabase db, const QString &program, const QString &name)
{
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT SV003 FROM ADMSV WHERE SV001 = ? AND SV002 = ?"),
        { program, name }, QStringLiteral("Cannot read the program settings"));
    return q.next() ? q.value(0).toString().trimmed() : QString();
}

} // namespace

Attachments::Attachments(ServiceSession &session)
    : m_session(session)
{
}

void Attachments::refuse(const QString &id, const QStringList &args) const
{
    // The catalogue text in the session's language; without one, the answer is "E", the id and the
    // arguments joined by spaces.
    QString text = Catalogue::message(m_session.storage(), QStringLiteral("E"), id, m_session.language());
    if (text.isEmpty())
        text = QStringLiteral("E%1 %2").arg(id, args.join(QLatin1Char(' ')));
    for (const QString &arg : args)
        text.replace(text.indexOf(QLatin1String("%s")), 2, arg);
    // Always throws, so a caller's code after a refusal never runs.
    throw Exception(text);
}

qint64 Attachments::maxFileSize() const
{
    QSqlQuery q = execQuery(m_session.storage().connection(),
        QStringLiteral("SELECT SS003 FROM ADMSS WHERE SS001 = ? AND SS002 = 'ATTMAXMB'"), { m_session.company() },
        QStringLiteral("Cannot read the system settings"));
    bool ok = false;
    const qint64 mb = q.next() ? q.value(0).toString().trimmed().toLongLong(&ok) : 0;
    // Only a whole number from 1 to 1024 is taken; an unset, non-numeric, zero or larger value
    // falls back to 20 MB. For example, a setting of "50" gives 50 * 1024 * 1024 = 52428800 bytes.
    return (ok && mb > 0 && mb <= 1024 ? mb : DefaultMaxMb) * 1024 * 1024;
}

void Attachments::ensureColumns() const
{
    QSqlDatabase db = m_session.storage().connection();
    QSqlQuery probe(db);
    // The condition 1 = 0 returns no rows. The probe only fails when a column is missing, and only
    // then are the columns added.
    if (probe.exec(QStringLiteral("SELECT FileSize, Content FROM ATTACH WHERE 1 = 0")))
        return;
    QSqlQuery alter(db);
    alter.exec(QStringLiteral("ALTER TABLE ATTACH ADD COLUMN FileSize INTEGER DEFAULT 0"));
    alter.exec(QStringLiteral("ALTER TABLE ATTACH ADD COLUMN Content BYTEA"));
}

std::optional<Attachments::Owner> Attachments::recordOwner(
    ServiceSession &session, const QString &program, const QString &key, bool *keyFits)
{
    Storage &storage = session.storage();
    QSqlDatabase db = storage.connection();
    const QString table
        = checkedName(programSetting(db, program, QStringLiteral("M11_TABLE")), QStringLiteral("table"));
    QStringList keys;
    const QStringList entries
        = programSetting(db, program, QStringLiteral("M11_KEY")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &entry : entries)
        keys.append(checkedName(entry.trimmed(), QStringLiteral("key column")));
    // The key text is split on "||". With M11_KEY "TA001,TA002", the text "A01||7" gives two
    // values, one per column, and fits. Three parts, or a program without key columns, do not fit.
    const QStringList values = key.split(QStringLiteral("||"));
    const bool fits = !keys.isEmpty() && values.size() == keys.size();
    if (keyFits)
        *keyFits = fits;
    if (!fits)
        return std::nullopt;
    QStringList tests;
    QVariantList bound;
    for (int i = 0; i < keys.size(); ++i) {
        tests.append(keys.at(i) + QStringLiteral(" = ?"));
        bound.append(values.at(i));
    }
    QSqlQuery q = execQuery(db,
        QStringLiteral("SELECT CREATOR, USR_GROUP FROM %1 WHERE %2")
            .arg(storage.driver().companyTable(session.database(), table), tests.join(QStringLiteral(" AND "))),
        bound, QStringLiteral("Cannot read the record"));
    if (!q.next())
        return std::nullopt;
    return Owner { q.value(0).toString(), q.value(1).toString() };
}

void Attachments::removeAll(QSqlDatabase db, const QString &program, const QString &company, const QString &key)
{
    removeRecordAttachments(db, program, company, key);
}

void Attachments::requireRead(const QString &program) const
{
    m_session.require();
    if (!m_session.rightsFor(program).canRun())
        refuse(QStringLiteral("000086"), { program });
}

void Attachments::requireChange(const QString &program, const QString &key) const
{
    m_session.require();
    const Rights rights = m_session.rightsFor(program);
    // The owner is only looked up when the program may run at all; otherwise it stays empty and
    // the change is refused.
    const std::optional<Owner> owner = rights.canRun() ? recordOwner(m_session, program, key) : std::nullopt;
    // Only stored records have attachments: a record being added has none yet.
    if (!owner || !rights.canChange(owner->creator, owner->group))
        refuse(QStringLiteral("000086"), { key });
    // The base-data limit holds as for a change of the record itself.
    auto session = std::make_shared<ServerSession>(m_session.storage());
    session->setAuthenticatedUser(m_session.user());
    session->setAuthenticatedCompany(m_session.company());
    QString error;
    // The separate session connects as this program, user, company and database; any nonzero
    // answer is refused like a missing right.
    if (session->connect({ program, m_session.user(), m_session.company(), m_session.database() }, error) != 0)
        refuse(QStringLiteral("000086"), { key });
    // The key values are split exactly as recordOwner splits them and are handed to the grid
    // provider's limit check.
    TableProvider(session, QStringLiteral("qryBody")).requireWithinLimit(key.split(QStringLiteral("||")));
}

Variant Attachments::list(const QString &program, const QString &key) const
{
    requireRead(program);
    ensureColumns();
    QSqlQuery q = execQuery(m_session.storage().connection(),
        QStringLiteral("SELECT SeqNo, FileName, FileSize, AddDate, AddTime, UserID FROM ATTACH "
                       "WHERE Parent = ? AND CompanyID = ? AND KeyValues = ? ORDER BY SeqNo"),
        { program, m_session.company(), key }, QStringLiteral("Cannot read the attachments"));
    VariantList rows;
    while (q.next())
        rows.append(Variant::fromList({ q.value(0).toInt(), q.value(1).toString(), q.value(2).toLongLong(),
            q.value(3).toString(), q.value(4).toString(), q.value(5).toString() }));
    // The size limit comes first and the rows second, as the header describes the answer.
    return Variant::fromList({ maxFileSize(), Variant::fromList(rows) });
}

Variant Attachments::keys(const QString &program) const
{
    requireRead(program);
    QSqlQuery q = execQuery(m_session.storage().connection(),
        QStringLiteral("SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent = ? AND CompanyID = ? ORDER BY KeyValues"),
        { program, m_session.company() }, QStringLiteral("Cannot read the attachments"));
    VariantList rows;
    while (q.next())
        rows.append(Variant::fromList({ q.value(0).toString() }));
    return Variant::fromList(rows);
}

QString Attachments::read(const QString &program, const QString &key, int seqNo) const
{
    requireRead(program);
    ensureColumns();
    QSqlQuery q = execQuery(m_session.storage().connection(),
        QStringLiteral("SELECT Content FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ? "
                       "AND SeqNo = ?"),
        { program, m_session.company(), key, seqNo }, QStringLiteral("Cannot read the attachment"));
    if (!q.next())
        refuse(QStringLiteral("000087"), { QString::number(seqNo) });
    // A row stored before Content existed has a null value there, which gives an empty text.
    return QString::fromLatin1(q.value(0).toByteArray().toBase64());
}

int Attachments::add(const QString &program, const QString &key, const QString &keyFields, const QString &fileName,
    const QString &base64)
{
    requireChange(program, key);
    ensureColumns();
    // A blank file name is stored as "?".
    const QString name = fileName.trimmed().isEmpty() ? QStringLiteral("?") : fileName;
    // 255 is the column width of the names and the key text; a NUL character in the name is
    // refused as well.
    if (name.size() > MaxTextLength || key.size() > MaxTextLength || name.contains(QChar(0)))
        throw Exception(QStringLiteral("The file name or record key is too long to keep: %1").arg(name.left(60)));
    const qint64 limit = maxFileSize();
    // Checked on the text first: nothing larger than the limit is decoded.
    if (base64.size() > (limit + 2) / 3 * 4 + 4)
        refuse(QStringLiteral("000085"), { name, QString::number(limit / (1024 * 1024)) });
    const QByteArray content = QByteArray::fromBase64(base64.toLatin1());
    // The text bound lets a few bytes over the limit through, so the decoded size is checked
    // again.
    if (content.size() > limit)
        refuse(QStringLiteral("000085"), { name, QString::number(limit / (1024 * 1024)) });

    Storage &storage = m_session.storage();
    QSqlDatabase db = storage.connection();
    // The numbering query and the insert run in one transaction.
    WriteTransaction transaction(storage, db);
    QSqlQuery last = execQuery(db,
        QStringLiteral("SELECT MAX(SeqNo) FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ?"),
        { program, m_session.company(), key }, QStringLiteral("Cannot number the attachment"));
    // MAX over no rows is null, which toInt turns into 0, so a record's first file is number 1.
    // Numbers freed by removals are not reused while a higher one exists.
    const int seqNo = (last.next() ? last.value(0).toInt() : 0) + 1;
    const QDateTime now = QDateTime::currentDateTime();
    execQuery(db,
        QStringLiteral("INSERT INTO ATTACH (Parent, CompanyID, KeyValues, SeqNo, UserID, FileName, DocName, AddDate, "
                       "AddTime, KeyFields, FileSize, Content) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { program, m_session.company(), key, seqNo, m_session.user(), name, name,
            now.toString(QStringLiteral("yyyyMMdd")), now.toString(QStringLiteral("HHmmss")),
            keyFields.left(MaxTextLength), qint64(content.size()), content },
        QStringLiteral("Cannot store the attachment"));
    transaction.commit();
    return seqNo;
}

void Attachments::remove(const QString &program, const QString &key, int seqNo)
{
    requireChange(program, key);
    Storage &storage = m_session.storage();
    QSqlDatabase db = storage.connection();
    WriteTransaction transaction(storage, db);
    QSqlQuery q = execQuery(db,
        QStringLiteral("DELETE FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ? AND SeqNo = ?"),
        { program, m_session.company(), key, seqNo }, QStringLiteral("Cannot remove the attachment"));
    // When no row matched, the refusal throws before the commit, so the transaction is not
    // committed.
    if (q.numRowsAffected() == 0)
        refuse(QStringLiteral("000087"), { QString::number(seqNo) });
    transaction.commit();
}

} // namespace tessaro::server
