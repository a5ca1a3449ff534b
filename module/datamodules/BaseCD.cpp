/*
 * Builds the master dataset cdsMain and its colour companion cdsMainColor with their data sources,
 * and routes the master's events to virtual handlers. The master is opened by OpenMaster after
 * connecting, or reopened with a condition by OpenByCondition. After each open, the total row
 * count is taken from the rows already fetched when every row arrived at once. Otherwise it is
 * polled from the application server on a timer until it settles, and then TotalCountChanged is
 * posted. The file also builds a key condition for the current row, keeps the auto-numbering
 * settings in step with the key field list, and deletes rows together with their nested datasets.
 */
#include "datamodules/BaseCD.h"

#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "datamodules/FieldWriter.h"
#include "datamodules/SelectTexts.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "localisation/WideText.h"
#include "session/Brokers.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

using tessaro::ClientDataSet;
using tessaro::DataSetEvent;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;

TdmBase::TdmBase(QObject *owner)
    : TdmVoredir(owner)
{
    setObjectName(QStringLiteral("dmBase"));
    m_main = new ClientDataSet(this);
    m_main->setObjectName(QStringLiteral("cdsMain"));
    // Rows come in packets of 20 at first. Fetching on demand is off; MainBeforeScroll asks for
    // the next packet itself.
    m_main->setPacketRecords(20);
    m_main->setFetchOnDemand(false);
    m_dsMain = new tessaro::DataSource(this);
    m_dsMain->setObjectName(QStringLiteral("dsMain"));
    m_dsMain->setDataSet(m_main);
    m_mainColor = new ClientDataSet(this);
    m_mainColor->setObjectName(QStringLiteral("cdsMainColor"));
    m_dsMainColor = new tessaro::DataSource(this);
    m_dsMainColor->setObjectName(QStringLiteral("dsMainColor"));
    m_dsMainColor->setDataSet(m_mainColor);

    // Each event forwards to a virtual method, so derived modules change the behaviour without
    // registering again.
    m_main->setHandler(DataSetEvent::BeforeOpen, [this](ClientDataSet &d) { MainBeforeOpen(d); });
    m_main->setHandler(DataSetEvent::AfterOpen, [this](ClientDataSet &d) { MainAfterOpen(d); });
    m_main->setHandler(DataSetEvent::BeforeScroll, [this](ClientDataSet &d) { MainBeforeScroll(d); });
    m_main->setHandler(DataSetEvent::NewRecord, [this](ClientDataSet &d) { MainNewRecord(d); });
    m_main->setHandler(DataSetEvent::AfterEdit, [this](ClientDataSet &d) { MainAfterEdit(d); });
    m_main->setHandler(DataSetEvent::BeforePost, [this](ClientDataSet &d) { MainBeforePost(d); });
    m_main->setHandler(DataSetEvent::BeforeCancel, [this](ClientDataSet &d) { MainBeforeCancel(d); });
    // Closing the master drops a count that is still on its way.
    m_main->setHandler(DataSetEvent::AfterClose, [this](ClientDataSet &) { dropTotalCount(); });
    m_countTimer = new QTimer(this);
    // The server is polled every 200 ms.
    m_countTimer->setInterval(CountPollMs);
    connect(m_countTimer, &QTimer::timeout, this, &TdmBase::pollTotalCount);
}

TdmBase::~TdmBase()
{
    // The datasets outlive this part of the module: nothing may call back into it.
    for (int e = 0; e < tessaro::DataSetEventCount; ++e)
        m_main->setHandler(DataSetEvent(e), {});
    // The reconcile callback is cleared for the same reason.
    m_main->setOnReconcileError({});
    // Each close is wrapped, so one failing dataset neither stops the others nor lets an exception
    // leave the destructor.
    for (ClientDataSet *dataSet : DataSets()) {
        try {
            dataSet->close();
        } catch (const std::exception &) {
        }
    }
}

QString TdmBase::sessionValue(const QString &name) const
{
    return Brokers() ? Brokers()->GetServerSetting(name) : QString();
}

void TdmBase::Alert(const QString &source, const QString &message) const
{
    // An empty source falls back to the program code, or to an empty name when there is no broker.
    const QString name = source.isEmpty() ? (Brokers() ? Brokers()->ProgramCode() : QString()) : source;
    WriteAlert(name, message, QLatin1Char('D'));
}

// ---- events of cdsMain

void TdmBase::MainBeforeOpen(ClientDataSet &)
{
    // The calculated column must exist before the open, so it is added here unless it is already
    // there.
    EnsureMultiSelectField();
}

void TdmBase::MainAfterOpen(ClientDataSet &dataSet)
{
    ApplyCurrencyOf(nullptr, nullptr, QString());
    startTotalCount(dataSet);
}

// ---- the count of the last open

void TdmBase::startTotalCount(ClientDataSet &dataSet)
{
    // A previous count is cancelled first, so a reopen during polling starts over.
    m_countTimer->stop();
    m_countPending = false;
    // Without an application server, m_totalCount keeps the value from the previous open.
    if (!AppServer().objectOrNull())
        return;
    // Every row came with the first packet: they are the count.
    if (dataSet.allFetched()) {
        m_totalCount = dataSet.recordCount();
        return;
    }
    // The window shows the first packet now; the count follows.
    m_totalCount = 0;
    // While the count is pending, TotalCount waits on the server and TotalCountText shows an
    // ellipsis.
    m_countPending = true;
    m_countTimer->start();
}

void TdmBase::pollTotalCount()
{
    const tessaro::AutomationRef server = AppServer().objectOrNull();
    // Polling stops once the count was settled or dropped elsewhere, or when the server is gone.
    if (!m_countPending || !server) {
        m_countTimer->stop();
        return;
    }
    try {
        const qint64 count = server->call(QStringLiteral("PeekRecCount")).toInt64Or(0);
        // A negative answer leaves the count pending and the timer running for the next poll.
        if (count >= 0)
            settleTotalCount(count);
    } catch (const std::exception &) {
        // A server that cannot answer without waiting (or a count that
        // failed, which the waiting call reports).
        waitTotalCount();
    }
}

void TdmBase::waitTotalCount()
{
    const tessaro::AutomationRef server = AppServer().objectOrNull();
    // The count stays 0 when there is no server or the call fails; either way pending ends here.
    qint64 count = 0;
    try {
        if (server)
            count = server->call(QStringLiteral("GetRecCount")).toInt64Or(0);
    } catch (const std::exception &e) {
        Alert({}, tessaro::messageOf(e));
    }
    settleTotalCount(count);
}

void TdmBase::settleTotalCount(qint64 count)
{
    // Pending is cleared before the signal, so a slot that reads TotalCount gets the stored value
    // without waiting again.
    m_countTimer->stop();
    m_countPending = false;
    m_totalCount = count;
    QMetaObject::invokeMethod(this, &TdmBase::TotalCountChanged, Qt::QueuedConnection);
}

void TdmBase::dropTotalCount()
{
    // Only a count still on its way is dropped; a settled count keeps its value after close.
    if (!m_countPending)
        return;
    m_countTimer->stop();
    m_countPending = false;
    m_totalCount = 0;
    const tessaro::AutomationRef server = AppServer().objectOrNull();
    try {
        if (server)
            server->call(QStringLiteral("DropRecCount"));
    } catch (const std::exception &) {
        // A server without it lets the count run to its end.
    }
}

qint64 TdmBase::TotalCount()
{
    // This may block on the server while the count is pending.
    if (m_countPending)
        waitTotalCount();
    return m_totalCount;
}

QString TdmBase::TotalCountText() const
{
    return m_countPending ? QStringLiteral("…") : QString::number(m_totalCount);
}

void TdmBase::MainBeforeScroll(ClientDataSet &dataSet)
{
    // Another packet loads only on a browse-state scroll at the end of the fetched rows, with
    // fetch-on-scroll on and rows still left on the server.
    if (!dataSet.eof() || dataSet.state() != DataSetState::Browse || !m_fetchOnScroll || dataSet.allFetched())
        return;
    // The next packet arrives before the move, quietly for the controls.
    RecordEventSuspension quiet(dataSet, {}, true);
    dataSet.getNextPacket();
}

void TdmBase::MainNewRecord(ClientDataSet &dataSet)
{
    StampRecord(&dataSet);
    FillNullDefaults(&dataSet);
}

void TdmBase::MainAfterEdit(ClientDataSet &dataSet)
{
    // An edit is stamped only while the form itself is editing, not when code changes a row during
    // browse or insert.
    if (m_formState == TFormState::Edit)
        StampRecord(&dataSet);
}

// An empty hook that derived modules may override.
void TdmBase::MainBeforePost(ClientDataSet &) { }

void TdmBase::MainBeforeCancel(ClientDataSet &dataSet)
{
    // A new record dropped unsaved gives its number back (the server keeps
    // it when a later one was taken), so that cancelled adds leave no gaps.
    if (dataSet.state() != DataSetState::Insert || !m_autoNumber || m_autoNumberField.isEmpty() || !Brokers())
        return;
    if (const Field *number = dataSet.findField(m_autoNumberField))
        Brokers()->ReleaseMaxSeq(number->asString().trimmed());
}

// ---- opening

void TdmBase::AfterConnect()
{
    TdmVoredir::AfterConnect();
    OpenMaster();
}

bool TdmBase::OpenMaster()
{
    const int maxRecord = Brokers() ? Brokers()->GetMaxRecord() : 0;
    // The packet size is capped at 40 rows; for example, a broker maximum of 100 gives 40 and a
    // maximum of 25 gives 25.
    m_main->setPacketRecords(qMin(maxRecord, 40));
    // The table and key fields are read from session settings on each open, so a reconnect picks
    // up changes.
    m_masterTable = sessionValue(QStringLiteral("M11_TABLE"));
    SetKeyFields(sessionValue(QStringLiteral("M11_KEY")));
    // The select texts are parsed only when system setting SYS150 starts with 'Y'.
    if (Brokers() && Brokers()->GetSystemSetting(QStringLiteral("SYS150")).startsWith(QLatin1Char('Y'))) {
        ParseMasterSelect(sessionValue(QStringLiteral("M11_SELECT")));
        ParseDetailSelect(sessionValue(QStringLiteral("D11_SELECT")));
    }
    try {
        m_main->close();
        // The provider keeps the last request: a reconnect must not reopen an old query.
        if (m_main->appServer() && !m_main->providerName().isEmpty())
            m_main->dataRequest(Variant::fromList({ QString(), QString() }));
        m_main->open();
    } catch (const std::exception &e) {
        // A failed open is only alerted; the return value still reports it through isActive.
        Alert(QStringLiteral("knlBase-103"), tessaro::messageOf(e));
    }
    // This runs even after a failed open.
    CaptionAuditColumns(m_main);
    const bool opened = m_main->isActive();
    try {
        m_mainColor->close();
        // The companion is rebuilt every time against the current server with the pvdColor
        // provider.
        m_mainColor->setPacketRecords(20);
        m_mainColor->setAppServer(AppServer().objectOrNull());
        m_mainColor->setProviderName(QStringLiteral("pvdColor"));
        m_mainColor->open();
    } catch (const std::exception &e) {
        // The colour companion is optional.
        Alert({}, tessaro::messageOf(e));
    }
    return opened;
}

void TdmBase::OpenByCondition(ClientDataSet *dataSet, const QString &condition, const QString &orderKeys)
{
    if (!dataSet)
        return;
    // 'All', in any letter case and with surrounding blanks, means no condition.
    QString where = condition;
    if (where.trimmed().compare(QLatin1String("All"), Qt::CaseInsensitive) == 0)
        where.clear();
    QString indexFields;
    // Only for the master: the index fields are saved so they can be restored after the reopen,
    // and the condition and order are kept for CurrentCondition and CurrentOrder.
    if (dataSet == m_main) {
        indexFields = m_main->indexFieldNames();
        if (!indexFields.isEmpty())
            m_savedIndexFields = indexFields;
        m_condition = where;
        m_order = orderKeys;
        // Before the master: on a storage that streams, the companion's new
        // statement and the master's then read the same state of the data.
        reopenColourCompanion(where, orderKeys);
    }
    // The wait cursor is set only in a GUI application, and the same flag decides the restore, so
    // the two stay paired.
    const bool busy = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    try {
        dataSet->close();
        // The request carries the converted condition and the order keys.
        dataSet->dataRequest(Variant::fromList({ ToWideText(Variant(where), 936), orderKeys }));
        dataSet->open();
        // The saved index fields are put back only when the reopen lost them.
        if (!indexFields.isEmpty() && dataSet->indexFieldNames().isEmpty())
            dataSet->setIndexFieldNames(indexFields);
    } catch (const std::exception &e) {
        Alert(QStringLiteral("knlBase-103"), tessaro::messageOf(e));
        // After a failed open the dataset is closed again; a second failure is ignored.
        try {
            dataSet->close();
        } catch (const std::exception &) {
        }
    }
    if (busy)
        QGuiApplication::restoreOverrideCursor();
}

void TdmBase::reopenColourCompanion(const QString &condition, const QString &orderKeys)
{
    // With colours off the companion is left as it is: nothing to colour.
    if (!m_colorManage || !m_mainColor->appServer() || m_mainColor->providerName().isEmpty())
        return;
    try {
        m_mainColor->close();
        m_mainColor->dataRequest(Variant::fromList({ condition, orderKeys }));
        m_mainColor->open();
        AfterColourCompanionOpen();
    } catch (const std::exception &e) {
        // A broken colour rule colours nothing; the window goes on.
        Alert({}, tessaro::messageOf(e));
    }
}

// ---- saving and deleting

bool TdmBase::ApplyMaster(ClientDataSet *dataSet)
{
    if (!dataSet)
        return false;
    try {
        SettleFlags(dataSet, true);
        // A pending edit or insert is posted before the updates are sent.
        if (dataSet->state() == DataSetState::Edit || dataSet->state() == DataSetState::Insert)
            dataSet->post();
        // True only when applyUpdates returns 0.
        return dataSet->applyUpdates(0) == 0;
    } catch (const tessaro::EAbort &) {
        throw;
    } catch (const std::exception &e) {
        Alert(QStringLiteral("Class knlVoredir-311"), tessaro::messageOf(e));
        throw;
    }
}

void TdmBase::deleteNestedOfCurrent(ClientDataSet &dataSet, bool &ok)
{
    for (Field *field : dataSet.fields()) {
        // The delete comes before && ok, so the remaining nested datasets are still deleted after
        // one fails, while ok stays false from then on.
        if (field->dataType() == FieldType::DataSet && field->nestedDataSet())
            ok = DeleteCascade(field->nestedDataSet(), true, false) && ok;
    }
}

void TdmBase::deleteRows(ClientDataSet &dataSet, bool recursive, bool &ok)
{
    ControlsHeldBack held(dataSet);
    Q_UNUSED(recursive)
    while (!dataSet.isEmpty()) {
        // Rows go from the last one backwards until none is left, each after its nested rows.
        dataSet.last();
        deleteNestedOfCurrent(dataSet, ok);
        dataSet.deleteRecord();
    }
}

bool TdmBase::DeleteCascade(ClientDataSet *dataSet, bool recursive, bool detach)
{
    if (!dataSet || !dataSet->isActive())
        return false;
    std::unique_ptr<RecordEventSuspension> suspended;
    if (detach) {
        suspended = std::make_unique<RecordEventSuspension>(*dataSet,
            QList<DataSetEvent> { DataSetEvent::AfterDelete, DataSetEvent::AfterScroll, DataSetEvent::BeforeDelete,
                DataSetEvent::BeforeScroll },
            false);
    }
    bool ok = true;
    // A nested dataset is emptied completely when recursive; otherwise only the current row and
    // its nested rows are deleted.
    if (dataSet->dataSetField() && recursive) {
        deleteRows(*dataSet, recursive, ok);
        return ok;
    }
    // An empty dataset counts as success.
    if (dataSet->isEmpty())
        return ok;
    deleteNestedOfCurrent(*dataSet, ok);
    dataSet->deleteRecord();
    return ok;
}

// ---- keys

bool TdmBase::KeyWhereText(QString &text) const
{
    text.clear();
    // Outside browse state the text stays empty and the result is false.
    if (m_main->state() != DataSetState::Browse)
        return false;
    const QStringList names = m_keyFields.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList items;
    for (const QString &raw : names) {
        const QString name = raw.trimmed();
        const Field *field = m_main->findField(name);
        // Key names missing from the dataset are skipped.
        if (!field)
            continue;
        // Columns are qualified with the master table when one is set.
        const QString column = m_masterTable.isEmpty() ? name : m_masterTable + QLatin1Char('.') + name;
        QString value;
        // During an insert with numbering on, the numbered key uses the number the form generated
        // rather than the field's value.
        const bool numbered = m_formState == TFormState::Insert && m_autoNumber
            && name.compare(m_autoNumberField, Qt::CaseInsensitive) == 0;
        if (numbered) {
            // Text values are quoted, with embedded quotes doubled; for example, the value AB'C in
            // column CODE of table ITEM gives ITEM.CODE = 'AB''C'.
            value = QLatin1Char('\'') + QString(m_generatedNumber).replace(QLatin1Char('\''), QStringLiteral("''"))
                + QLatin1Char('\'');
        } else if (tessaro::FieldTypes::isText(field->dataType())) {
            value = QLatin1Char('\'') + field->asString().replace(QLatin1Char('\''), QStringLiteral("''"))
                + QLatin1Char('\'');
        } else {
            // Values of other types go in unquoted, as their text.
            value = field->asString();
        }
        items.append(column + QStringLiteral(" = ") + value);
    }
    // Items are joined with "and"; for example, two keys give ITEM.CODE = 'A1' and ITEM.LINE = 3.
    text = items.join(QStringLiteral(" and "));
    return !text.isEmpty();
}

void TdmBase::RememberKeyValues()
{
    // Records at most ten values, and never more than the key count or the names present.
    constexpr int MaxKeys = 10;
    const QStringList names = m_keyFields.split(QLatin1Char(','), Qt::SkipEmptyParts);
    m_keySlots.clear();
    for (int i = 0; i < qMin(m_keyCount, MaxKeys) && i < names.size(); ++i) {
        const Field *field = m_main->findField(names.at(i).trimmed());
        // A missing field still takes a slot with an empty string, so positions match the key
        // names.
        m_keySlots.append(field ? field->asString() : QString());
    }
}

void TdmBase::SetKeyFields(const QString &fields)
{
    // The text is replaced only when it differs ignoring case, so a change of case alone keeps the
    // old text.
    if (fields.compare(m_keyFields, Qt::CaseInsensitive) != 0)
        m_keyFields = fields;
    const QStringList names = m_keyFields.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Empty entries are not counted: "A,,B" gives 2.
    m_keyCount = int(names.size());
    // With numbering on and no field named yet, the last key field becomes the numbered one, and
    // its field is no longer required.
    if (m_autoNumber && m_autoNumberField.isEmpty() && !names.isEmpty()) {
        m_autoNumberField = names.constLast().trimmed();
        if (Field *field = m_main->findField(m_autoNumberField))
            field->setRequired(false);
    }
}

void TdmBase::SetAutoNumber(bool on)
{
    // The numbered field is reset only when the flag actually changes.
    if (on == m_autoNumber)
        return;
    m_autoNumber = on;
    // Turning numbering off leaves the name empty; turning it on picks the last key field again.
    m_autoNumberField.clear();
    const QStringList names = m_keyFields.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (on && !names.isEmpty()) {
        m_autoNumberField = names.constLast().trimmed();
        if (Field *field = m_main->findField(m_autoNumberField))
            field->setRequired(false);
    }
}

void TdmBase::SetAutoNumberField(const QString &name)
{
    // The name is kept even with numbering off; the required flag is lifted only while numbering
    // is on.
    m_autoNumberField = name.trimmed();
    if (!m_autoNumber)
        return;
    if (Field *field = m_main->findField(m_autoNumberField))
        field->setRequired(false);
}

Field *TdmBase::MultiSelectField() const
{
    // Null until EnsureMultiSelectField has added the column.
    return m_main->findField(QStringLiteral("MultiSelected"));
}

void TdmBase::ParseMasterSelect(const QString &selectText)
{
    m_queryFieldList = SelectTexts::masterFieldList(selectText);
}

void TdmBase::ParseDetailSelect(const QString &selectText)
{
    const SelectTexts::DetailSelect detail = SelectTexts::parseDetail(selectText);
    m_detailSelectList = detail.fieldList;
    m_detailJoins = detail.joins;
}

void TdmBase::SetMultiSelectEnabled(bool on)
{
    m_multiSelectEnabled = on;
    // An existing column follows the setting here; a new column takes it when it is created.
    if (Field *field = m_main->findField(QStringLiteral("MultiSelected")))
        field->setVisible(on);
}

void TdmBase::EnsureMultiSelectField()
{
    // The column is added at most once per dataset.
    if (m_main->findField(QStringLiteral("MultiSelected")))
        return;
    Field &field
        = m_main->addField(QStringLiteral("MultiSelected"), FieldType::String, 1, tessaro::FieldKind::InternalCalc);
    // The column is placed first, read-only and one character wide.
    field.setIndex(0);
    field.setReadOnly(true);
    field.setVisible(m_multiSelectEnabled);
    const QString page = Converter() ? Converter()->DisplayCodePage() : QStringLiteral("936");
    // The caption depends on the display code page, with the English word as the fallback; without
    // a converter the code page is taken as 936.
    field.setDisplayLabel(page == QLatin1String("950") || page == QLatin1String("936") ? QStringLiteral("选定")
                                                                                       : QStringLiteral("Selected"));
    field.setOnGetText([this](Field &, QString &text, bool) {
        // Each row's text is asked from the grid's selection query at display time; without a
        // query every row shows N.
        text = m_rowSelected && m_rowSelected() ? QStringLiteral("Y") : QStringLiteral("N");
    });
}
