/*
 * TdmSingle adds to the base data module the sequence each new master row goes through, and
 * carries field values from one saved insert to the next. SetKeepFields names the fields to carry.
 * After a successful insert, ApplyMaster records each of their values with a trailing blank.
 * MainNewRecord then fills a new row in a fixed order: the audit stamp, the kept values (trimmed),
 * the start values, the layout defaults, the descendant's defaults, the user defaults and finally
 * the null defaults, so a later step can overwrite an earlier one. With colour management on, a
 * successful apply reopens the colour companion. Reconcile errors are reported and the failing
 * change is skipped.
 */
#include "datamodules/SingleCD.h"

#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "datamodules/FieldWriter.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "localisation/ScreenText.h"
#include "session/Brokers.h"

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::Variant;

TdmSingle::TdmSingle(QObject *owner)
    : TdmBase(owner)
{
    setObjectName(QStringLiteral("dmSingle"));
    // The handler calls the virtual ReconcileError, so a descendant's override is the one that
    // runs.
    cdsMain()->setOnReconcileError([this](ClientDataSet &d, const tessaro::UpdateError &e, tessaro::DeltaKind k,
                                          tessaro::ReconcileAction &a) { ReconcileError(d, e, k, a); });
}

TdmSingle::~TdmSingle() = default;

void TdmSingle::SetKeepFields(const QString &fields)
{
    // A blank list leaves the fields kept so far in place instead of clearing them.
    if (fields.trimmed().isEmpty())
        return;
    m_kept.clear();
    const QStringList names = fields.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        // Each name starts with a single blank as its value, which MainNewRecord trims to an empty
        // text. For "CODE, ,NAME", SkipEmptyParts keeps " ", and this test drops it, giving two
        // entries.
        if (!name.trimmed().isEmpty())
            m_kept.append({name.trimmed(), QStringLiteral(" ")});
    }
}

void TdmSingle::ClearKeptValues()
{
    // One blank, the same value SetKeepFields starts with, so nothing but an empty text is written
    // until the next saved insert.
    for (auto &kept : m_kept)
        kept.second = QStringLiteral(" ");
}

void TdmSingle::NewRecordDefaults(ClientDataSet &) {}

void TdmSingle::MainNewRecord(ClientDataSet &dataSet)
{
    // The stamp comes first, so kept or start values that name an audit column overwrite what it
    // wrote.
    StampRecord(&dataSet);
    ResetAutoNumberFlag();
    for (const auto &kept : std::as_const(m_kept)) {
        // A kept value that raises is dropped for this row, and the remaining kept fields are
        // still written.
        try {
            SetFieldText(dataSet.findField(kept.first), kept.second.trimmed());
        } catch (const std::exception &) {
            // A value that no longer fits is left out.
        }
    }
    // Row 0 holds names and row 1 values, and highBound(2) is the last column index. Names
    // {"STATUS","QTY"} with values {"N",0} set STATUS at c=0 and QTY at c=1; a name the dataset
    // lacks is skipped.
    if (m_startValues.isArray() && m_startValues.dimCount() == 2) {
        for (int c = 0; c <= m_startValues.highBound(2); ++c) {
            if (Field *field = dataSet.findField(m_startValues.at(0, c).toString().trimmed()))
                field->setValue(m_startValues.at(1, c));
        }
    }
    if (m_layoutDefaults)
        m_layoutDefaults();
    NewRecordDefaults(dataSet);
    if (m_userFieldDefaults)
        m_userFieldDefaults(dataSet);
    // This runs last, so only text and number fields still null after every earlier default get an
    // empty text or 0.
    FillNullDefaults(&dataSet);
}

void TdmSingle::MainBeforePost(ClientDataSet &)
{
    // With no check set, every post goes on.
    if (m_postCheck && !m_postCheck())
        tessaro::Abort();
}

bool TdmSingle::ApplyMaster(ClientDataSet *dataSet)
{
    // The state is read before the base apply, so the insert case below reflects the form as the
    // apply began.
    const bool inserting = FormState() == TFormState::Insert;
    const bool done = TdmBase::ApplyMaster(dataSet);
    if (done && inserting && dataSet) {
        // The loop walks backwards so removeAt does not shift entries not yet visited. A kept
        // field that is missing or null after the save is dropped for good, until SetKeepFields is
        // called again.
        for (qsizetype i = m_kept.size() - 1; i >= 0; --i) {
            const Field *field = dataSet->findField(m_kept.at(i).first);
            if (!field || field->isNull()) {
                m_kept.removeAt(i);
                continue;
            }
            // "A01" is stored as "A01 ", and MainNewRecord trims it back to "A01".
            m_kept[i].second = field->asString() + QLatin1Char(' ');
        }
    }
    // The colour companion is reopened only when it is already open.
    if (ColorManage() && cdsMainColor()->isActive())
        reopenColors(inserting);
    return done;
}

void TdmSingle::reopenColors(bool inserting)
{
    // Outside an insert, the condition used last is reused.
    QString condition = m_condition;
    if (inserting) {
        // The new record alone, by its key.
        QStringList items;
        const QStringList names = KeyFields().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &raw : names) {
            const Field *field = cdsMain()->findField(raw.trimmed());
            if (!field)
                continue;
            // A column is qualified by the master table when one is set, e.g. ORDERS.ORDER_NO.
            const QString column = MasterTable().isEmpty() ? field->fieldName() : MasterTable() + QLatin1Char('.') + field->fieldName();
            // Numbers go in as they are. Texts are quoted, with inner quotes doubled, so O'NEIL
            // becomes 'O''NEIL'.
            const QString value = tessaro::FieldTypes::isNumeric(field->dataType())
                                          ? field->asString()
                                          : QLatin1Char('\'') + field->asString().replace(QLatin1Char('\''), QStringLiteral("''"))
                                                    + QLatin1Char('\'');
            items.append(column + QLatin1Char('=') + value);
        }
        // This gives, e.g., ORDERS.CO='A' and ORDERS.NO=12. When no key field is found, the
        // condition is empty.
        condition = items.join(QStringLiteral(" and "));
        // The condition is kept, so later reopens still show just the new record.
        m_condition = condition;
    }
    try {
        cdsMainColor()->close();
        // The condition and the order go to the provider as a two-item request before the open.
        cdsMainColor()->dataRequest(Variant::fromList({condition, m_order}));
        cdsMainColor()->open();
        AfterColourCompanionOpen();
    } catch (const std::exception &e) {
        Alert({}, tessaro::messageOf(e));
    }
}

void TdmSingle::ReconcileError(ClientDataSet &, const tessaro::UpdateError &error, tessaro::DeltaKind,
                               tessaro::ReconcileAction &action)
{
    // The server's message is shown as an error, then two alerts prefixed with "Single" and the
    // localised save-failure text.
    const QString text = DataScreenText(Converter(), error.message);
    tessaro::Dialogs::message(tessaro::DialogKind::Error, text);
    const auto design = Converter() ? Converter()->DesignType() : TCodeConverter::dtClient;
    const QString prefix = QStringLiteral("Single") + ReadLangText(design, QStringLiteral("TdmSingle"),
                                                                    QStringLiteral("sFailedSave"), QStringLiteral("保存失败"));
    Alert({}, prefix + QStringLiteral("Context :") + error.context);
    Alert({}, prefix + QStringLiteral("PreviousError :") + QString::number(error.errorCode));
    // Every reconcile error ends in Skip after it is reported.
    action = tessaro::ReconcileAction::Skip;
}
