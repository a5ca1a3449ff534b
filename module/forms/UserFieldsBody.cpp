// TUserFields: the editors' lookups and hints, and the user-defined columns of the body.
#include "forms/UserDefined.h"


#include "controls/KlcEdit.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/DoubleCD.h"
#include "datamodules/FieldWriter.h"
#include "environment/Alerts.h"
#include "forms/SingleCF.h"
#include "localisation/CodeConverter.h"
#include "session/Brokers.h"
#include "settings/LayoutDoc.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::Variant;
using tessaro::VariantList;

// An editor finds its setting by object name and a body column by grid name and field name. With
// neither, the missing-setting answer comes back, which SettingText turns into empty text.
QString TUserFields::setting(QWidget *editor, Field *column, const QString &gridName, const QString &name) const
{
    if (editor)
        return m_form.UdfComponentSetting(editor->objectName(), name);
    if (column)
        return m_form.UdfGridFieldSetting(gridName, column->fieldName(), name);
    return Udf::MissingSetting;
}

// Fills the target column either from the phrase picker (no DataSource, or "Custom") or from the
// linked lookup named by RefFileID, which writes the first result row's values joined by commas.
// In collecting mode (LookupMode 1) nothing is written.
void TUserFields::Lookup(ClientDataSet *dataSet, QWidget *editor, Field *column, const QString &gridName)
{
    TBrokers *brokers = m_form.Brokers();
    if (!brokers || !dataSet || (!editor && !column))
        return;
    // For an editor, the target is the dataset column the editor is bound to; for a grid column,
    // it is the column itself.
    Field *target = column;
    if (editor)
        target = dataSet->findField(TfrmBase::BoundField(editor));
    if (!target)
        return;
    auto text
        = [&](const char *name) { return Udf::SettingText(setting(editor, column, gridName, QLatin1String(name))); };
    const QString source = text("DataSource");
    // A browsing dataset goes into edit only when the window itself is editing and the dataset is
    // open; otherwise the lookup ends here.
    if (dataSet->state() == tessaro::DataSetState::Browse) {
        // A lookup changes the row only while the window changes it.
        if (m_form.FormState() == TfrmBase::fsBrowse || !dataSet->isActive())
            return;
        dataSet->edit();
    }
    // Collecting a request for a lookup control outside the module writes nothing.
    const bool collecting = m_form.LookupMode() == 1;
    if (source.isEmpty() || source == QLatin1String("Custom")) {
        if (collecting)
            return;
        QString phrase = target->asString();
        // A negative answer from the picker counts as a cancel and clears the column.
        if (brokers->PickPhrase(phrase) < 0)
            phrase.clear();
        SetFieldText(target, phrase, true);
        return;
    }
    const QString refFile = text("RefFileID");
    // RefFileID splits at its first dash, so "AB-CD" gives "AB" and "CD". Without a dash, the
    // whole text is the first part and the second part is empty.
    const qsizetype dash = refFile.indexOf(QLatin1Char('-'));
    const QString first = dash < 0 ? refFile : refFile.left(dash);
    const QString second = dash < 0 ? QString() : refFile.mid(dash + 1);
    Variant link;
    if (!brokers->CheckValue(QStringLiteral("F2LINK"), QStringLiteral("01"),
            Variant::fromList({ QStringLiteral("1"), first, second }), link))
        return;
    const VariantList linked = link.isArray() ? link.toList() : VariantList {};
    // The first two linked items are the lookup's first two arguments, so a shorter answer ends
    // the lookup.
    if (linked.size() < 2)
        return;
    VariantList conditions;
    for (int i = 0; i < 10; ++i)
        conditions.append(QString());
    // Names fill the ten slots in order with the current row's values; unused slots stay empty.
    const QStringList names = text("RefCondID").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The lookup takes ten condition values; further names have no place.
    for (int i = 0; i < names.size() && i < 10; ++i)
        conditions[i] = dataSet->fieldByName(names.at(i).trimmed()).asString();
    Variant result;
    brokers->LookupData(linked.at(0).toString(), linked.at(1).toString(), result, text("F2Field"), text("F2FieldID"),
        text("RefFieldID"), quintptr(m_form.winId()), false, false, QString(), Variant::fromList(conditions));
    QStringList values;
    // When the first row of the result is itself an array, its items are the values; otherwise the
    // result's own items form the single row.
    if (result.isArray() && result.length() > 0) {
        const Variant &row = result.at(result.lowBound());
        for (const Variant &value : row.isArray() ? row.toList() : result.toList())
            values.append(value.toString());
    }
    if (!collecting)
        SetFieldText(target, values.join(QLatin1Char(',')), true);
}

// Only master columns named UDF… that have a matching edUDF… button editor get a hint. A query
// source names the editor's caption, any other source gives the phrase-query text, and the tooltip
// adds "[F2]" in front.
void TUserFields::SetHints()
{
    ClientDataSet *master = m_form.cdsMain();
    if (!master)
        return;
    for (Field *field : master->fields()) {
        if (!field->fieldName().startsWith(QLatin1String("UDF"), Qt::CaseInsensitive))
            continue;
        auto *edit = m_form.findChild<TKlBtnDBEdit *>(QStringLiteral("ed") + field->fieldName());
        if (!edit)
            continue;
        const QString source = Udf::SettingText(setting(edit, nullptr, {}, QStringLiteral("DataSource")));
        const QString hint = !source.isEmpty() && source != QLatin1String("Custom")
            ? langText("sQuery", "%s查询").replace(QLatin1String("%s"), edit->Caption())
            : langText("sHINT_PHRASE", "常用语查询");
        edit->SetButtonHint(hint);
        edit->setToolTip(QStringLiteral("[F2]") + hint);
    }
}

// ---- body

void TUserFields::AttachBody(ClientDataSet *body, const QString &bodyTable)
{
    // The body and its table are stored before the checks, so a null body also detaches the
    // previous one.
    m_body = body;
    m_bodyTable = bodyTable.trimmed();
    TBrokers *brokers = m_form.Brokers();
    if (!body || !brokers)
        return;
    // place counts only the columns that exist. With just UDF01 and UDF03 present, the default
    // captions are numbered 1 and 2.
    int place = 0;
    for (int n = 1; n <= 100; ++n) {
        Field *field = body->findField(Udf::ColumnName(n));
        if (!field)
            continue;
        ++place;
        Variant answer;
        QString label;
        if (brokers->CheckValue(QStringLiteral("ADMMD"), QStringLiteral("02"),
                Variant::fromList({ m_bodyTable, field->fieldName() }), answer)) {
            const VariantList row = answer.isArray() ? answer.toList() : VariantList {};
            // With display code page 936 or 950, the first answer item is the caption. On any
            // other page, a non-empty second item replaces it.
            const bool chinese
                = m_form.DisplayCodePage() == QLatin1String("936") || m_form.DisplayCodePage() == QLatin1String("950");
            label = row.value(0).toString().trimmed();
            if (!chinese && !row.value(1).toString().trimmed().isEmpty())
                label = row.value(1).toString().trimmed();
            if (!label.isEmpty() && m_form.KlConverter())
                label = m_form.KlConverter()->ToScreenText(label);
        }
        // A column the company gave a caption is configured and shown.
        field->setVisible(!label.isEmpty());
        // A column without a company caption stays hidden and gets the numbered default caption.
        if (label.isEmpty())
            label = m_form
                        .GetLangText(QStringLiteral("TfrmDouble"), QStringLiteral("sDefItem"),
                            QStringLiteral("自定义项%d"), true)
                        .replace(QLatin1String("%d"), QString::number(place));
        field->setDisplayLabel(label);
    }
    // The body definitions with sources are hooked. A TdmDouble data module then gets BodyValue as
    // its body formula; the callback holds this object's raw pointer.
    m_bodyDefinitions = HookSources(brokers->ProgramCode(), QStringLiteral("Z01D"));
    if (auto *dm = qobject_cast<TdmDouble *>(m_form.DataModule())) {
        dm->SetBodyFormula([this](ClientDataSet &b, const QString &column) { return BodyValue(b, column); });
    }
}

void TUserFields::AttachBodyGrid(QAbstractItemView *grid, ClientDataSet *body, const QString &bodyTable)
{
    // A null or unnamed grid keeps the previous grid name, "gdBody1" at first.
    if (grid && !grid->objectName().isEmpty())
        m_bodyGrid = grid->objectName();
    AttachBody(body, bodyTable);
}

void TUserFields::BodyLookup(Field *column)
{
    // Only a column of the attached body is looked up, with the settings of the recorded grid.
    if (m_body && column && &column->dataSet() == m_body.data())
        Lookup(m_body, nullptr, column, m_bodyGrid);
}

QStringList TUserFields::BodyComboItems(Field *column) const
{
    if (!column)
        return {};
    if (Udf::SettingText(setting(nullptr, column, m_bodyGrid, QStringLiteral("ControlType"))) != QLatin1String("Combo"))
        return {};
    QString items = Udf::SettingText(setting(nullptr, column, m_bodyGrid, QStringLiteral("Items")));
    // Both CRLF and LF become tabs before the split, so "A\r\nB" gives "A" and "B"; empty pieces
    // are dropped.
    items.replace(QLatin1String("\r\n"), QLatin1String("\t")).replace(QLatin1Char('\n'), QLatin1Char('\t'));
    return items.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
}

void TUserFields::FillBodyDefaults(ClientDataSet &body)
{
    // Reloads every definition of the body group on each call (empty filter), with and without
    // sources, rather than using BodyDefinitions.
    if (TBrokers *brokers = m_form.Brokers())
        FillDefaults(body, LoadDefinitions(brokers->ProgramCode(), QStringLiteral("Z01D"), QString()));
}

Variant TUserFields::BodyValue(ClientDataSet &body, const QString &column) const
{
    Field *target = body.findField(column);
    if (!target)
        return {};
    // The first definition whose target matches case-insensitively decides the value. A text
    // column gets the raw text; any other column gets null for blank text, a number, or an
    // exception.
    for (const TUDFField &definition : m_bodyDefinitions) {
        if (definition.TargetField.compare(column, Qt::CaseInsensitive) != 0)
            continue;
        const QString text = m_form.QueryUdfValue(definition, nullptr);
        if (tessaro::FieldTypes::isText(target->dataType()))
            return Variant(text);
        if (text.trimmed().isEmpty())
            return Variant::null();
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        if (!ok)
            throw tessaro::Exception(QStringLiteral("\"%1\" is not a number.").arg(text));
        return Variant(number);
    }
    // With no definition for the column, its current value is returned unchanged.
    return target->value();
}

QString TUserFields::BodyColumnHint(const QString &gridName, Field *column) const
{
    // Mirrors SetHints for body columns: the phrase text for no source or "Custom", otherwise the
    // query text with the column's display label.
    const QString source = Udf::SettingText(setting(nullptr, column, gridName, QStringLiteral("DataSource")));
    if (source.isEmpty() || source == QLatin1String("Custom"))
        return QStringLiteral("[F2]")
            + m_form.GetLangText(
                QStringLiteral("TfrmDouble"), QStringLiteral("sHINT_PHRASE"), QStringLiteral("常用语查询"), true);
    return m_form
        .GetLangText(QStringLiteral("TfrmDouble"), QStringLiteral("sF2Query"), QStringLiteral("[F2]%s查询"), true)
        .replace(QLatin1String("%s"), column ? column->displayLabel() : QString());
}

// ---- the single-table window's hooks
