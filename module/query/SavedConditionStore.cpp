/*
 * Lists, stores, renames and deletes a user's saved query conditions through calls on the data
 * module's application server. Each call is keyed by the condition name together with the
 * session's user id and program code. Load asks the server to load its table and then reopens the
 * saved-condition dataset. Find, and the local step of Rename, search that dataset through locate,
 * so they see only what the last Load read. Save and Rename turn exceptions into false or a
 * message. Load and Remove have no handler of their own, and Remove throws the server's refusal.
 */
#include "query/SavedConditionStore.h"

#include "core/Automation.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/VoredirCD.h"
#include "session/Brokers.h"

#include <QDate>

using tessaro::ClientDataSet;
using tessaro::Variant;

TSavedConditionStore::TSavedConditionStore(TdmVoredir *dataModule, TBrokers *brokers)
    : m_dataModule(dataModule)
    , m_brokers(brokers)
{
}

bool TSavedConditionStore::Available() const
{
    // Load needs both the dataset and a live server object, because it calls the server and then
    // reads the dataset.
    return m_dataModule && m_brokers && m_dataModule->cdsSaveCondition()
        && m_dataModule->AppServer().objectOrNull();
}

QList<TSavedConditionStore::Entry> TSavedConditionStore::Load()
{
    QList<Entry> entries;
    if (!Available())
        return entries;
    m_dataModule->AppServer().objectOrNull()->call(
        QStringLiteral("LoadTable"), Variant::fromList({ m_brokers->UserId(), m_brokers->ProgramCode() }));
    ClientDataSet *cds = m_dataModule->cdsSaveCondition();
    // The dataset is closed and reopened after the server call, so it is read afresh rather than
    // kept from an earlier open.
    cds->close();
    cds->open();
    for (cds->first(); !cds->eof(); cds->next())
        entries.append({ cds->fieldByName(QStringLiteral("NCONDITION")).asString(),
            cds->fieldByName(QStringLiteral("CREATE_DATE")).asString().left(8) });
    return entries;
}

bool TSavedConditionStore::Save(const QString &name, const QString &text, int page, bool replace)
{
    if (!m_dataModule || !m_brokers)
        return false;
    try {
        const tessaro::AutomationRef server = m_dataModule->AppServer().objectOrNull();
        if (!server)
            return false;
        const Variant answer = server->call(QStringLiteral("InsertConTable"),
            Variant::fromList({ name, m_brokers->UserId(), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")),
                m_brokers->ProgramCode(), text, qint64(page), replace }));
        // An empty answer means stored. Any text is a refusal; it is dropped and only false is
        // returned.
        return answer.toString().isEmpty();
    } catch (const std::exception &) {
        return false;
    }
}

bool TSavedConditionStore::Exists(const QString &name) const
{
    if (!m_brokers)
        return false;
    Variant row;
    // Only the boolean is used; the row the check fills is ignored.
    return m_brokers->CheckValue(QStringLiteral("DOCUS"), QStringLiteral("01"),
        Variant::fromList({ name, m_brokers->UserId(), m_brokers->ProgramCode() }), row);
}

bool TSavedConditionStore::locate(const QString &name) const
{
    ClientDataSet *cds = m_dataModule->cdsSaveCondition();
    // Callers check the data module, brokers and dataset first, since this dereferences them. All
    // three key columns must match, so a same-named condition of another user or program is not
    // found. An inactive dataset finds nothing.
    return cds->isActive()
        && cds->locate(QStringLiteral("NCONDITION;CREATOR;PROGRAMME"),
            Variant::fromList({ name, m_brokers->UserId(), m_brokers->ProgramCode() }));
}

bool TSavedConditionStore::Find(const QString &name, int &page, QString &text) const
{
    if (!m_dataModule || !m_brokers || !m_dataModule->cdsSaveCondition() || !locate(name))
        return false;
    ClientDataSet *cds = m_dataModule->cdsSaveCondition();
    // An ActivePage that cannot be read as a number falls back to page 0.
    page = int(cds->fieldByName(QStringLiteral("ActivePage")).value().toInt64Or(0));
    text = cds->fieldByName(QStringLiteral("VCONDITION")).asString();
    return true;
}

bool TSavedConditionStore::Remove(const QString &name)
{
    const tessaro::AutomationRef server
        = m_dataModule && m_brokers ? m_dataModule->AppServer().objectOrNull() : nullptr;
    if (!server)
        return false;
    const QString answer
        = server
              ->call(QStringLiteral("DeleteConTable"),
                  Variant::fromList({ name, m_brokers->UserId(), m_brokers->ProgramCode() }))
              .toString();
    // Unlike Save, a refusal is raised as an exception that carries the server's text, rather than
    // returned as false.
    if (!answer.isEmpty())
        throw tessaro::Exception(answer);
    return true;
}

std::optional<QString> TSavedConditionStore::Rename(const QString &oldName, const QString &newName)
{
    if (!m_dataModule || !m_brokers)
        return std::nullopt;
    QString answer;
    try {
        const tessaro::AutomationRef server = m_dataModule->AppServer().objectOrNull();
        if (!server)
            return std::nullopt;
        answer = server
                     ->call(QStringLiteral("ChangeConName"),
                         Variant::fromList({ oldName, m_brokers->UserId(), m_brokers->ProgramCode() }),
                         Variant::fromList({ newName, m_brokers->UserId(), m_brokers->ProgramCode() }))
                     .toString();
    } catch (const std::exception &e) {
        // A failure of the call itself becomes its message, so the caller sees it the same way as
        // a server refusal.
        answer = tessaro::messageOf(e);
    }
    if (!answer.isEmpty())
        return answer;
    // The loaded record follows, so that opening it still finds it.
    if (ClientDataSet *cds = m_dataModule->cdsSaveCondition()) {
        try {
            // If the local update fails, the edit is cancelled. The rename on the server still
            // stands, and an empty string is still returned.
            if (locate(oldName)) {
                cds->edit();
                cds->fieldByName(QStringLiteral("NCONDITION")).setAsString(newName);
                cds->post();
            }
        } catch (const std::exception &) {
            cds->cancel();
        }
    }
    return QString();
}
