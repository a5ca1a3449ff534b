#include "services/AttachmentStatements.h"
#include "services/ServiceSession.h"
#include "providers/TableProvider.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace tessaro::server {

namespace {

QString unquoted(const QString &literal)
{
    QString text = literal.mid(1, literal.size() - 2);
    return text.replace(QStringLiteral("''"), QStringLiteral("'"));
}

} // namespace

AttachmentStatements::AttachmentStatements(ServiceSession &session)
    : m_session(session)
{
}

AttachmentStatements::Delete AttachmentStatements::parse(const QString &statement, QString &error) const
{
    static const QString literal = QStringLiteral("('(?:[^']|'')*')");
    static const QRegularExpression form(
            QStringLiteral("^\\s*DELETE\\s+FROM\\s+ATTACH\\s+WHERE\\s+Parent\\s*=\\s*%1\\s+AND\\s+CompanyID\\s*=\\s*%1"
                           "\\s+AND\\s+KeyValues\\s*=\\s*%1\\s*;?\\s*$")
                    .arg(literal),
            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(statement);
    if (!m.hasMatch()) {
        error = QStringLiteral("Only the removal of a record's attachments is accepted: %1").arg(statement.simplified().left(120));
        return {};
    }
    Delete d{unquoted(m.captured(1)).trimmed(), unquoted(m.captured(2)).trimmed(), unquoted(m.captured(3))};
    if (d.company != m_session.company())
        error = QStringLiteral("The attachments of company %1 belong to another session.").arg(d.company);
    else if (!mayDelete(d))
        error = QStringLiteral("%1 may not delete this record of %2.").arg(m_session.user(), d.program);
    return d;
}

bool AttachmentStatements::mayDelete(const Delete &d) const
{
    const Rights rights = m_session.rightsFor(d.program);
    if (!rights.canRun())
        return false;
    Storage &storage = m_session.storage();
    QSqlDatabase db = storage.connection();
    auto setting = [&](const QString &name) {
        QSqlQuery q = execQuery(db, QStringLiteral("SELECT SV003 FROM ADMSV WHERE SV001 = ? AND SV002 = ?"), {d.program, name},
                                QStringLiteral("Cannot read the program settings"));
        return q.next() ? q.value(0).toString().trimmed() : QString();
    };
    const QString table = checkedName(setting(QStringLiteral("M11_TABLE")), QStringLiteral("table"));
    QStringList keys;
    const QStringList entries = setting(QStringLiteral("M11_KEY")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &entry : entries)
        keys.append(checkedName(entry, QStringLiteral("key column")));
    // The key text is the record's key values joined by "||".
    const QStringList values = d.key.split(QStringLiteral("||"));
    if (keys.isEmpty() || values.size() != keys.size())
        return false;
    QStringList tests;
    QVariantList bound;
    for (int i = 0; i < keys.size(); ++i) {
        tests.append(keys.at(i) + QStringLiteral(" = ?"));
        bound.append(values.at(i));
    }
    QSqlQuery q = execQuery(db,
                            QStringLiteral("SELECT CREATOR, USR_GROUP FROM %1 WHERE %2")
                                    .arg(storage.driver().companyTable(m_session.database(), table),
                                         tests.join(QStringLiteral(" AND "))),
                            bound, QStringLiteral("Cannot read the record"));
    // A record that is still there is judged as its delete would be. The
    // record's own delete usually ran first: what is left of it needs the
    // right to delete one's own records.
    if (!q.next())
        return rights.canDelete(m_session.user(), m_session.userGroup());
    return rights.canDelete(q.value(0).toString(), q.value(1).toString());
}

QString AttachmentStatements::run(const Variant &statements)
{
    m_session.require();
    const VariantList list = statements.isArray() ? statements.toList() : VariantList{statements};
    QList<Delete> deletes;
    for (const Variant &statement : list) {
        if (statement.isEmptyOrNull() || statement.toString().trimmed().isEmpty())
            continue;
        QString error;
        const Delete d = parse(statement.toString(), error);
        if (!error.isEmpty())
            return error;
        deletes.append(d);
    }
    try {
        Storage &storage = m_session.storage();
        QSqlDatabase db = storage.connection();
        WriteTransaction transaction(storage, db);
        for (const Delete &d : deletes)
            execQuery(db, QStringLiteral("DELETE FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ?"),
                      {d.program, d.company, d.key}, QStringLiteral("Cannot remove the attachments"));
        transaction.commit();
        return {};
    } catch (const Exception &e) {
        return e.message();
    }
}

} // namespace tessaro::server
