/*
 * Builds a master-detail data module. cdsBody1 is bound to the main dataset's first nested-dataset
 * field and opened with it, cdsBodyColor follows the colour companion's nested field, and a cloned
 * cursor of the body is used to find the next sequence number. Body events stamp rows, fill keys
 * and numbers, run the check hooks, and may put the master into edit after body changes. Handlers
 * on the main dataset are chained after whatever was already set. Counter caption and text are
 * computed here and sent through CountersChanged, using the SetPageQuery callbacks to tell which
 * page shows. Before a change, body rows and sub-body rows are checked against base-data rights.
 */
#include "datamodules/DoubleCD.h"

#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "datamodules/FieldWriter.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "localisation/ScreenText.h"
#include "session/Brokers.h"

using tessaro::ClientDataSet;
using tessaro::DataSetEvent;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;
namespace FieldTypes = tessaro::FieldTypes;

namespace {

// The handler already set still runs first, then `after`. Setting the handler directly would drop
// it.
void chain(ClientDataSet &dataSet, DataSetEvent event, tessaro::DataSetNotify after)
{
    tessaro::DataSetNotify before = dataSet.handler(event);
    dataSet.setHandler(event, [before, after](ClientDataSet &d) {
        if (before)
            before(d);
        after(d);
    });
}

} // namespace

// Keeps each comma-separated entry up to its first blank, so 'TD001 DESC, TD002' gives TD001 and
// TD002.
QStringList TdmDouble::KeyNames(const QString &list)
{
    QStringList names;
    for (const QString &raw : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        const qsizetype blank = entry.indexOf(QLatin1Char(' '));
        names.append(blank < 0 ? entry : entry.left(blank));
    }
    return names;
}

// The clone has no QObject parent and is owned by m_clone alone. The body, colour dataset and data
// sources are children of this module.
TdmDouble::TdmDouble(QObject *owner)
    : TdmSingle(owner)
    , m_clone(std::make_unique<ClientDataSet>())
{
    setObjectName(QStringLiteral("dmDouble"));
    m_clone->setObjectName(QStringLiteral("cdsBodyClone"));
    m_body = new ClientDataSet(this);
    m_body->setObjectName(QStringLiteral("cdsBody1"));
    m_dsBody = new tessaro::DataSource(this);
    m_dsBody->setObjectName(QStringLiteral("dsBody1"));
    m_dsBody->setDataSet(m_body);
    m_bodyColor = new ClientDataSet(this);
    m_bodyColor->setObjectName(QStringLiteral("cdsBodyColor"));
    m_dsBodyColor = new tessaro::DataSource(this);
    m_dsBodyColor->setObjectName(QStringLiteral("dsBodyColor"));
    m_dsBodyColor->setDataSet(m_bodyColor);

    m_body->setHandler(DataSetEvent::AfterOpen, [this](ClientDataSet &d) { BodyAfterOpen(d); });
    m_body->setHandler(DataSetEvent::AfterEdit, [this](ClientDataSet &d) { BodyAfterEdit(d); });
    m_body->setHandler(DataSetEvent::BeforePost, [this](ClientDataSet &d) { BodyBeforePost(d); });
    m_body->setHandler(DataSetEvent::AfterPost, [this](ClientDataSet &d) { BodyAfterPost(d); });
    m_body->setHandler(DataSetEvent::AfterDelete, [this](ClientDataSet &d) { BodyAfterDelete(d); });
    m_body->setHandler(DataSetEvent::AfterScroll, [this](ClientDataSet &d) { BodyAfterScroll(d); });
    m_body->setHandler(DataSetEvent::NewRecord, [this](ClientDataSet &d) { BodyNewRecord(d); });
    m_body->setOnReconcileError([this](ClientDataSet &d, const tessaro::UpdateError &e, tessaro::DeltaKind k,
                                    tessaro::ReconcileAction &a) { BodyReconcileError(d, e, k, a); });
    m_dsBody->setOnDataChange([this](tessaro::DataSource &, Field *) { Q_EMIT BodyDataChanged(); });
    chain(*cdsMain(), DataSetEvent::AfterScroll, [this](ClientDataSet &d) { MainAfterScroll(d); });
    chain(*cdsMain(), DataSetEvent::AfterPost, [this](ClientDataSet &d) { MainAfterPost(d); });
    // The head's total arrives after its first packet.
    connect(this, &TdmBase::TotalCountChanged, this, [this] {
        if (m_headShowsGrid && m_headShowsGrid())
            showHeadCounter();
    });

    CaptureDefaultBodyOrder();
}

void TdmDouble::CaptureDefaultBodyOrder()
{
    // The body's design-time order, as the window definition gave it.
    if (!m_body->indexName().isEmpty())
        m_defaultOrder = QStringLiteral("IndexName=") + m_body->indexName();
    else if (!m_body->indexFieldNames().isEmpty())
        m_defaultOrder = QStringLiteral("IndexFieldNames=") + m_body->indexFieldNames();
}

// Every handler on the body and the main dataset is cleared first, so no lambda capturing `this`
// runs during teardown. A failure to close the clone is swallowed.
TdmDouble::~TdmDouble()
{
    for (int e = 0; e < tessaro::DataSetEventCount; ++e) {
        m_body->setHandler(DataSetEvent(e), {});
        cdsMain()->setHandler(DataSetEvent(e), {});
    }
    m_body->setOnReconcileError({});
    try {
        m_clone->close();
    } catch (const std::exception &) {
    }
}

QString TdmDouble::langText(const QString &section, const QString &key, const QString &fallback) const
{
    const auto design = Converter() ? Converter()->DesignType() : TCodeConverter::dtClient;
    const QString text = ReadLangText(design, section, key, fallback);
    return ScreenText(Converter(), text);
}

// ---- opening

void TdmDouble::bindBody()
{
    // The first DataSet-typed field of the main dataset feeds the body. The body is rebound only
    // when that field differs from its current one.
    Field *nested = nullptr;
    for (Field *field : cdsMain()->fields()) {
        if (field->dataType() == FieldType::DataSet) {
            nested = field;
            break;
        }
    }
    if (nested && m_body->dataSetField() != nested)
        m_body->setDataSetField(nested);
}

// Returns whether the body ended up open. Failures while binding or opening the body are alerted,
// not thrown.
bool TdmDouble::OpenMaster()
{
    TdmSingle::OpenMaster();
    SetBodyKeyList(Brokers() ? Brokers()->GetServerSetting(QStringLiteral("D11_KEY")) : QString());
    // A program that orders its body after creation has it taken here.
    if (m_defaultOrder.isEmpty())
        CaptureDefaultBodyOrder();
    try {
        bindBody();
        if (cdsMain()->isActive() && m_body->dataSetField())
            m_body->open();
    } catch (const std::exception &e) {
        Alert({}, tessaro::messageOf(e));
    }
    try {
        if (Field *colors
            = cdsMainColor()->isActive() ? cdsMainColor()->findField(QStringLiteral("qryBodyColor")) : nullptr) {
            m_bodyColor->setDataSetField(colors);
            m_bodyColor->open();
        }
    } catch (const std::exception &) {
        // The body's colours are optional.
    }
    CaptionAuditColumns(m_body);
    return m_body->isActive();
}

void TdmDouble::AfterColourCompanionOpen()
{
    // The body's colour rows are nested in the reopened companion's.
    try {
        Field *colors = cdsMainColor()->findField(QStringLiteral("qryBodyColor"));
        if (!colors || !cdsMainColor()->isActive())
            return;
        // The binding and the open happen only when needed, so calling this again is harmless.
        if (m_bodyColor->dataSetField() != colors)
            m_bodyColor->setDataSetField(colors);
        if (!m_bodyColor->isActive())
            m_bodyColor->open();
    } catch (const std::exception &e) {
        Alert({}, tessaro::messageOf(e));
    }
}

void TdmDouble::MainAfterOpen(ClientDataSet &dataSet)
{
    TdmSingle::MainAfterOpen(dataSet);
    // A reopened master brings new body rows: the body follows it.
    try {
        bindBody();
        if (m_body->dataSetField() && !m_body->isActive())
            m_body->open();
    } catch (const std::exception &e) {
        Alert({}, tessaro::messageOf(e));
    }
    // The total is new: the counters show it even when no row scrolls in.
    if (m_headShowsGrid && m_headShowsGrid())
        showHeadCounter();
}

// Audit columns shown or hidden on the main dataset also change on the body.
void TdmDouble::ShowAuditColumns(ClientDataSet *dataSet, bool visible)
{
    TdmSingle::ShowAuditColumns(dataSet, visible);
    if (dataSet == cdsMain())
        TdmSingle::ShowAuditColumns(m_body, visible);
}

// ---- keys and numbering

void TdmDouble::SetBodyKeyList(const QString &keys)
{
    // In sequence mode the last body key becomes the numbered field, unless one was already
    // chosen. For example, keys 'TD001,TD002,TD003' make TD003 the numbered field.
    m_bodyKeys = keys;
    if (m_isSeq && m_sequenceField.isEmpty()) {
        const QStringList names = KeyNames(keys);
        if (!names.isEmpty())
            m_sequenceField = names.last();
    }
}

// Pairs master and body keys by position; the shorter list sets the count.
QList<QPair<QString, QString>> TdmDouble::KeyPairs() const
{
    const QStringList master = KeyNames(KeyFields());
    const QStringList body = KeyNames(m_bodyKeys);
    QList<QPair<QString, QString>> pairs;
    for (qsizetype i = 0; i < master.size() && i < body.size(); ++i)
        pairs.append({ master.at(i), body.at(i) });
    return pairs;
}

// Scans the whole clone for the largest integer in the field, skipping values that are not
// numbers, and returns that value plus one. The result is zero-padded to the field's width when
// the type is sized. For example, width 4 with highest '0007' gives '0008'.
QString TdmDouble::NextSequenceNumber(const QString &fieldName)
{
    const Field *field = m_body->findField(fieldName);
    const int width = field && FieldTypes::isSized(field->dataType()) ? field->size() : 0;
    qint64 m = 0;
    // The clone is made on demand when it is not open.
    if (m_clone->isActive() || CloneBody()) {
        Field *c = m_clone->findField(fieldName);
        // An empty view must not be positioned: the engine asserts on it.
        if (c && !m_clone->isEmpty()) {
            m_clone->first();
            while (!m_clone->eof()) {
                bool ok = false;
                const qint64 v = c->asString().trimmed().toLongLong(&ok);
                if (ok && v > m)
                    m = v;
                m_clone->next();
            }
        }
    }
    const QString next = QString::number(m + 1).rightJustified(width, QLatin1Char('0'));
    if (width > 0 && next.size() > width) {
        // Cut to the column, 10000 would be 1000 again: the row is refused.
        if (Brokers())
            Brokers()->ShowMessageId(QStringLiteral("E"), QStringLiteral("100280"),
                { field->displayLabel(), QString(width, QLatin1Char('9')) });
        tessaro::Abort();
    }
    return next;
}

// Closes and re-clones the body so the clone holds the current master's rows. Returns false when
// the body is closed or cloning fails, the latter after an alert.
bool TdmDouble::CloneBody()
{
    try {
        m_clone->close();
        if (!m_body->isActive())
            return false;
        m_clone->cloneCursor(*m_body, true);
        return m_clone->isActive();
    } catch (const std::exception &e) {
        Alert({}, tessaro::messageOf(e));
        return false;
    }
}

void TdmDouble::copyMasterKeys(ClientDataSet &body)
{
    for (const auto &pair : KeyPairs()) {
        const Field *from = cdsMain()->findField(pair.first);
        Field *to = body.findField(pair.second);
        if (!from || !to)
            continue;
        // A browsing body row is put into edit before the first key is written.
        if (body.state() == DataSetState::Browse)
            body.edit();
        to->setValue(from->value());
    }
}

// A body row can only be added while the master is being inserted or edited; otherwise the new row
// is cancelled. An edited master has its keys copied right away. For a new master, every body key
// except the last one gets Placeholder text, but only on sized, non-memo fields. Numbering, the
// defaults hook, null defaults and the grid hook follow in that order.
void TdmDouble::BodyNewRecord(ClientDataSet &body)
{
    const DataSetState master = cdsMain()->state();
    if (master != DataSetState::Insert && master != DataSetState::Edit) {
        body.cancel();
        return;
    }
    StampRecord(&body);
    if (master == DataSetState::Edit) {
        copyMasterKeys(body);
    } else {
        const QStringList names = KeyNames(m_bodyKeys);
        for (qsizetype i = 0; i + 1 < names.size(); ++i) {
            Field *field = body.findField(names.at(i));
            if (field && FieldTypes::isSized(field->dataType()) && field->dataType() != FieldType::Memo)
                SetFieldText(field, QLatin1String(Placeholder), false);
        }
    }
    if (!m_sequenceField.isEmpty())
        SetFieldText(body.findField(m_sequenceField), NextSequenceNumber(m_sequenceField), false);
    if (m_bodyDefaults)
        m_bodyDefaults(body);
    FillNullDefaults(&body);
    if (m_bodyGridStart)
        m_bodyGridStart();
}

// Walks every body row with the listed events suspended and controls held, copying the master keys
// into each row. The order is switched to FLAG for the walk when that field exists. Afterwards it
// is restored by index name if one was set, otherwise by field names.
void TdmDouble::FillBodyKeys()
{
    if (!m_body->isActive() || m_body->isEmpty())
        return;
    const QList<DataSetEvent> events { DataSetEvent::AfterEdit, DataSetEvent::AfterInsert, DataSetEvent::AfterOpen,
        DataSetEvent::AfterPost, DataSetEvent::BeforeEdit, DataSetEvent::BeforeInsert, DataSetEvent::BeforeOpen,
        DataSetEvent::BeforePost, DataSetEvent::BeforeScroll, DataSetEvent::AfterScroll };
    RecordEventSuspension suspended(*m_body, events, true);
    ControlsHeldBack held(*m_body);
    const QString indexName = m_body->indexName();
    const QString indexFields = m_body->indexFieldNames();
    if (m_body->findField(QStringLiteral("FLAG")))
        m_body->setIndexFieldNames(QStringLiteral("FLAG"));
    m_body->first();
    while (!m_body->eof()) {
        try {
            m_body->edit();
            copyMasterKeys(*m_body);
            m_body->post();
        } catch (const std::exception &e) {
            // The row keeps its placeholder; the server fills it from the master.
            m_body->cancel();
            Alert({}, tessaro::messageOf(e));
        }
        m_body->next();
    }
    if (!indexName.isEmpty())
        m_body->setIndexName(indexName);
    else
        m_body->setIndexFieldNames(indexFields);
}

// ---- body events

void TdmDouble::BodyAfterOpen(ClientDataSet &)
{
    CloneBody();
}

void TdmDouble::BodyAfterEdit(ClientDataSet &body)
{
    StampRecord(&body);
}

// Do nothing here; BodyBeforePost calls them after the check hook, aborting the post when the
// second returns true.
void TdmDouble::BodyPrepare(ClientDataSet &) { }

bool TdmDouble::BodyRefused(ClientDataSet &)
{
    return false;
}

// Order: the window's check hook, then BodyPrepare, then BodyRefused. Any refusal aborts the post.
void TdmDouble::BodyBeforePost(ClientDataSet &body)
{
    if (m_bodyCheck && !m_bodyCheck(body))
        tessaro::Abort();
    BodyPrepare(body);
    if (BodyRefused(body))
        tessaro::Abort();
}

void TdmDouble::BodyAfterPost(ClientDataSet &)
{
    // With m_masterFollows set, a body change puts a browsing master into edit.
    if (m_masterFollows && cdsMain()->state() == DataSetState::Browse)
        cdsMain()->edit();
}

void TdmDouble::BodyAfterDelete(ClientDataSet &)
{
    if (m_masterFollows && cdsMain()->state() == DataSetState::Browse)
        cdsMain()->edit();
}

void TdmDouble::BodyAfterScroll(ClientDataSet &)
{
    // The body counter is shown only when the body page is visible and the head grid is not.
    const bool headGrid = m_headShowsGrid && m_headShowsGrid();
    if (m_bodyPageShown && m_bodyPageShown() && !headGrid)
        showBodyCounter();
}

// Shows the server's message, writes two alert lines and skips the row. Failures while writing the
// alerts are ignored.
void TdmDouble::BodyReconcileError(
    ClientDataSet &, const tessaro::UpdateError &error, tessaro::DeltaKind, tessaro::ReconcileAction &action)
{
    const QString text = DataScreenText(Converter(), error.message);
    tessaro::Dialogs::message(tessaro::DialogKind::Error, text,
        langText(QStringLiteral("TdmDouble"), QStringLiteral("sSaveError"), QStringLiteral("保存错误")));
    try {
        WriteAlert(QStringLiteral("保存失败"), QStringLiteral("Context :") + error.context);
        WriteAlert(QStringLiteral("保存失败"), QStringLiteral("PreviousError :") + QString::number(error.errorCode));
    } catch (const std::exception &) {
    }
    // The refused row stays in the change log with the user's edits.
    action = tessaro::ReconcileAction::Skip;
}

// ---- counters

void TdmDouble::SetPageQuery(std::function<bool()> headShowsGrid, std::function<bool()> bodyPageShown)
{
    m_headShowsGrid = std::move(headShowsGrid);
    m_bodyPageShown = std::move(bodyPageShown);
}

// For example, position 3 with total 10 gives '3/10'. A position or total of 0 gives '0/0'.
void TdmDouble::setCounters(const QString &key, const QString &fallback, int position, qint64 total)
{
    m_counterCaption = langText(QStringLiteral("TdmDouble"), key, fallback);
    // A negative total: the head's count is still on its way.
    m_counterText = position == 0 || total == 0
        ? QStringLiteral("0/0")
        : QString::number(position) + QLatin1Char('/') + (total < 0 ? TotalCountText() : QString::number(total));
    Q_EMIT CountersChanged(m_counterCaption, m_counterText);
}

void TdmDouble::showHeadCounter()
{
    // A pending total is passed as -1, so TotalCountText() fills in the total.
    setCounters(QStringLiteral("sHeadRecCount"), QStringLiteral("单头笔数"), cdsMain()->recNo(),
        TotalCountPending() ? -1 : TotalCount());
}

void TdmDouble::showBodyCounter()
{
    const bool open = m_body->isActive();
    setCounters(QStringLiteral("sBodyRecCount"), QStringLiteral("单身笔数"), open ? m_body->recNo() : 0,
        open ? m_body->recordCount() : 0);
}

void TdmDouble::MainAfterScroll(ClientDataSet &)
{
    // The body now shows the rows of another master row.
    if (m_clone->isActive() && m_body->isActive())
        CloneBody();
    if (m_headShowsGrid && m_headShowsGrid())
        showHeadCounter();
    else if (m_bodyPageShown && m_bodyPageShown())
        showBodyCounter();
}

// ---- head columns feeding body formulas

void TdmDouble::MainAfterPost(ClientDataSet &)
{
    // Runs only when head columns feeding body formulas changed and the body has rows. Any answer
    // other than OK aborts the post handler, and m_affected is kept.
    if (m_affected.isEmpty() || !m_body->isActive() || m_body->isEmpty())
        return;
    if (Brokers()) {
        const int answer = Brokers()->ShowMessageId(QStringLiteral("W"), QStringLiteral("200399"));
        if (answer != tessaro::mrOk)
            tessaro::Abort();
    }
    recomputeBodyFormulas();
    m_affected.clear();
}

bool TdmDouble::CanChangeRecord()
{
    if (!TdmSingle::CanChangeRecord())
        return false;
    return checkBodyRights();
}

// Checks body rows under D11 first. Then, if F11 is configured and some dataset has the body as
// its master, checks that sub-dataset at each body row, stopping at the first refusal. The body
// returns to its earlier row when that bookmark is still valid.
bool TdmDouble::checkBodyRights()
{
    // Shows the message for a refusal of every row or the one for a partial refusal, the latter
    // listing the refused keys one per line.
    auto refuse = [this](const QString &all, const QString &some, const QString &text) {
        if (!Brokers())
            return;
        if (text == QLatin1String("ALL"))
            Brokers()->ShowMessageId(QStringLiteral("E"), all);
        else
            Brokers()->ShowMessageId(QStringLiteral("E"), some,
                { QStringLiteral("\r\n\r\n") + QString(text).replace(QLatin1Char(';'), QStringLiteral("\r\n")) });
    };
    QString text;
    if (!CheckBaseRights(m_body, QStringLiteral("D11"), text)) {
        refuse(QStringLiteral("200572"), QStringLiteral("200573"), text);
        return false;
    }
    if (!Brokers() || Brokers()->GetServerSetting(QStringLiteral("F11_KEY")).trimmed().isEmpty())
        return true;
    ClientDataSet *sub = nullptr;
    for (ClientDataSet *dataSet : DataSets()) {
        if (dataSet->master() == m_body) {
            sub = dataSet;
            break;
        }
    }
    if (!sub || !m_body->isActive() || m_body->isEmpty())
        return true;
    ControlsHeldBack held(*m_body);
    const tessaro::Bookmark mark = m_body->bookmark();
    bool allowed = true;
    m_body->first();
    while (!m_body->eof()) {
        if (!CheckBaseRights(sub, QStringLiteral("F11"), text)) {
            refuse(QStringLiteral("200574"), QStringLiteral("200575"), text);
            allowed = false;
            break;
        }
        m_body->next();
    }
    if (mark != tessaro::NoBookmark && m_body->bookmarkValid(mark))
        m_body->gotoBookmark(mark);
    return allowed;
}
