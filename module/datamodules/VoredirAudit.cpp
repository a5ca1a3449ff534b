// TdmVoredir: the audit columns every maintained table carries, and the
// change counter FLAG that is negative while a stamped change is unsaved.
#include "datamodules/VoredirCD.h"

#include "data/ClientDataSet.h"
#include "datamodules/FieldWriter.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "session/Brokers.h"

#include <QDate>

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;

namespace {

// One audit column: its field name, its language key in the TdmVoredir section, and the caption
// used when no text is found.
struct AuditColumn {
    const char *name;
    const char *key;
    const char *caption;
};

// IsAuditColumn, CaptionAuditColumns and ShowAuditColumns all work from these seven entries.
const AuditColumn AuditColumns[] = {
        {"COMPANY", "sCompany", "公司编号"},    {"CREATOR", "sCreator", "录入者"},
        {"USR_GROUP", "sGroup", "组编号"},      {"CREATE_DATE", "sCreateDate", "录入日期"},
        {"MODIFIER", "sModifier", "更改者"},    {"MODI_DATE", "sModiDate", "更改日期"},
        {"FLAG", "sFlag", "标识"},
};

// FLAG read as text; empty or unreadable counts as 0.
int counterOf(const Field *flag)
{
    if (!flag)
        return 0;
    bool ok = false;
    // The text is read as a double and then truncated, so "3.0" gives 3, "-2" gives -2 and "abc"
    // gives 0.
    const double v = flag->asString().trimmed().toDouble(&ok);
    return ok ? int(v) : 0;
}

void write(ClientDataSet &dataSet, const char *name, const QString &text)
{
    SetFieldText(dataSet.findField(QLatin1String(name)), text);
}

} // namespace

bool TdmVoredir::IsAuditColumn(const QString &fieldName)
{
    // Names compare case-insensitively, so "flag" matches FLAG.
    for (const AuditColumn &c : AuditColumns) {
        if (fieldName.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TdmVoredir::StampRecord(ClientDataSet *dataSet)
{
    if (!dataSet)
        return;
    const int n = counterOf(dataSet->findField(QStringLiteral("FLAG")));
    // A negative FLAG marks a change already stamped and unsaved. It is not stamped again, so the
    // first stamp's values stand.
    if (n < 0)
        return;
    const QString company = m_brokers ? m_brokers->CompanyId() : QString();
    const QString user = m_brokers ? m_brokers->UserId() : QString();
    const QString group = m_brokers ? m_brokers->UserGroup() : QString();
    // Insert fills the creation columns and sets FLAG to -1. Edit fills the modifier columns and
    // stores the next count, modulo 1000, negated: n=5 gives "-6". Any other state writes nothing.
    switch (dataSet->state()) {
    case DataSetState::Insert:
        write(*dataSet, "COMPANY", company);
        write(*dataSet, "CREATOR", user);
        write(*dataSet, "CREATE_DATE", m_todayText);
        write(*dataSet, "USR_GROUP", group);
        write(*dataSet, "FLAG", QStringLiteral("-1"));
        break;
    case DataSetState::Edit:
        write(*dataSet, "MODIFIER", user);
        write(*dataSet, "MODI_DATE", m_todayText);
        write(*dataSet, "FLAG", QString::number(-((n + 1) % 1000)));
        break;
    default:
        break;
    }
}

void TdmVoredir::RefreshToday()
{
    const tessaro::AutomationRef server = m_appServer.objectOrNull();
    // Without a server, the stored date text is left unchanged.
    if (!server)
        return;
    try {
        // When the server call raises, the local date in yyyyMMdd form is used instead.
        m_todayText = server->call(QStringLiteral("Whatis"), QStringLiteral("TODAY")).toString();
    } catch (const std::exception &) {
        m_todayText = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    }
}

void TdmVoredir::settleRow(ClientDataSet &dataSet)
{
    // Rows of nested datasets are settled first, recursively, before the row that holds them.
    for (Field *field : dataSet.fields()) {
        if (field->dataType() == FieldType::DataSet && field->nestedDataSet())
            SettleFlags(field->nestedDataSet(), true);
    }
    Field *flag = dataSet.findField(QStringLiteral("FLAG"));
    const int n = counterOf(flag);
    // Only a negative counter is settled: -6 is written back as 6 and posted. A missing FLAG or a
    // counter of 0 or more is left alone.
    if (!flag || n >= 0)
        return;
    // Edit is opened only from browse. A row already in insert or edit is posted as it is.
    if (dataSet.state() == DataSetState::Browse)
        dataSet.edit();
    SetFieldText(flag, QString::number(-n));
    dataSet.post();
}

void TdmVoredir::SettleFlags(ClientDataSet *dataSet, bool recursive)
{
    if (!dataSet || !dataSet->isActive())
        return;
    // Controls and record events stay held while rows are edited and posted.
    ControlsHeldBack held(*dataSet);
    RecordEventSuspension suspended(*dataSet);
    // A nested dataset settled recursively has every row settled, from the last to the first,
    // until recNo is 1 or less.
    if (dataSet->dataSetField() && recursive) {
        if (dataSet->isEmpty())
            return;
        // From the last row back, so that a post that moves rows cannot skip one.
        dataSet->last();
        while (true) {
            settleRow(*dataSet);
            if (dataSet->recNo() <= 1)
                break;
            dataSet->prior();
        }
        return;
    }
    // Otherwise only the current row is settled, including an insert row in an empty dataset.
    if (!dataSet->isEmpty() || dataSet->state() == DataSetState::Insert)
        settleRow(*dataSet);
}

void TdmVoredir::CaptionAuditColumns(ClientDataSet *dataSet)
{
    if (!dataSet)
        return;
    const auto design = m_converter ? m_converter->DesignType() : TCodeConverter::dtClient;
    ControlsHeldBack held(*dataSet);
    for (const AuditColumn &c : AuditColumns) {
        Field *field = dataSet->findField(QLatin1String(c.name));
        if (!field)
            continue;
        field->setDisplayLabel(ReadLangText(design, QStringLiteral("TdmVoredir"), QLatin1String(c.key),
                                            QString::fromUtf8(c.caption)));
        // The two date columns get width 23, and their text is formed by DateTimeFieldGetText.
        if (qstrcmp(c.name, "CREATE_DATE") == 0 || qstrcmp(c.name, "MODI_DATE") == 0) {
            field->setDisplayWidth(23);
            field->setOnGetText([this](Field &f, QString &t, bool d) { DateTimeFieldGetText(f, t, d); });
        }
    }
}

void TdmVoredir::ShowAuditColumns(ClientDataSet *dataSet, bool visible)
{
    if (!dataSet)
        return;
    for (Field *field : dataSet->fields()) {
        if (IsAuditColumn(field->fieldName())) {
            field->setVisible(visible);
            // A shown audit column is also made read-only, and a hidden one is made editable.
            field->setReadOnly(visible);
        }
    }
}

void TdmVoredir::FillNullDefaults(ClientDataSet *dataSet)
{
    if (!dataSet)
        return;
    for (Field *field : dataSet->fields()) {
        // Calculated fields and fields that already hold a value are skipped. Only string and
        // small-integer, integer or float types get a default.
        if (field->isCalculated() || !field->isNull())
            continue;
        const FieldType type = field->dataType();
        const bool text = type == FieldType::String || type == FieldType::FixedChar || type == FieldType::WideString;
        const bool number = type == FieldType::SmallInt || type == FieldType::Integer || type == FieldType::Float;
        if (!text && !number)
            continue;
        Field::FieldNotify validate = field->onValidate();
        // The validate handler is detached so writing the default does not trigger it. Reattach
        // restores it at the end of each pass, even when SetFieldText raises.
        field->setOnValidate({});
        struct Reattach {
            Field *field;
            Field::FieldNotify &validate;
            ~Reattach() { field->setOnValidate(std::move(validate)); }
        } reattach{field, validate};
        // Text fields get an empty text, and number fields get "0".
        if (text)
            SetFieldText(field, QString(), false);
        else
            SetFieldText(field, QStringLiteral("0"), true);
    }
}
