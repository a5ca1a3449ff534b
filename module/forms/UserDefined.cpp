/*
 * Builds and runs the user-defined columns of TfrmSingle. BuildPage creates the edit and hidden
 * combo for each UDF column, and SetupMaster binds them to master fields and captions them from
 * server rows. LoadDefinitions reads each definition: a target column, a value query and a list of
 * source references. HookSources then chains a change handler onto every source field. When a
 * source changes, SourceChanged recomputes the dependent targets through QueryValue; for a
 * TdmDouble module, body targets are listed so the body can be recomputed after the master is
 * posted. The TfrmSingle methods at the end forward to this helper.
 */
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

namespace {

QString quoted(const QString &text)
{
    // Doubles embedded apostrophes, so O'K becomes 'O''K'.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Row `row` of a rows answer, or an empty list.
VariantList rowOf(const Variant &rows, int row)
{
    // Returns an empty list when there are no rows, when the row is past highBound, or when the
    // row is not itself an array.
    if (!rows.isArray() || row > rows.highBound())
        return {};
    const Variant &r = rows.at(row);
    return r.isArray() ? r.toList() : VariantList {};
}

bool sameTable(const QString &a, const QString &b)
{
    // A blank name never matches, even against another blank name.
    return !a.trimmed().isEmpty() && a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Ranges of the master editors: text columns and number columns.
constexpr int TextColumns[] = { 1, 12 };
// Text columns are UDF01 to UDF12 and number columns are UDF51 to UDF62: twelve of each, laid out
// side by side one pair per row.
constexpr int NumberColumns[] = { 51, 62 };

} // namespace

// Two NUL characters, so a missing setting can be told apart from an empty one. SettingText turns
// it into an empty string.
const QString Udf::MissingSetting = QString(2, QChar(0));

bool TUDFField::DependsOn(const Field *field) const
{
    for (const TUDFRelatedField &source : Sources) {
        // A null field never matches, even though unresolved sources also hold null.
        if (field && source.SourceField == field)
            return true;
    }
    return false;
}

QString Udf::ColumnName(int number)
{
    // Pads to two digits: 7 gives "UDF07" and 100 gives "UDF100".
    return QStringLiteral("UDF") + QString::number(number).rightJustified(2, QLatin1Char('0'));
}

QString Udf::DefinitionSql(const QString &program, const QString &group, const QString &filter)
{
    // "Y" keeps definitions that have a source list, "N" keeps those without one, and any other
    // filter keeps all of them.
    const QString where = filter == QLatin1String("Y") ? QStringLiteral(" TL012 <> '' ")
        : filter == QLatin1String("N")                 ? QStringLiteral(" TL012 = '' ")
                                                       : QStringLiteral(" 1=1 ");
    return QStringLiteral(" SELECT TL006,TL013,TL012 FROM $$ADMTK ADMTK  LEFT JOIN $$ADMTL ADMTL ON TK001 = TL001 AND "
                          "TL010 = 'Y'  WHERE ")
        + where + QStringLiteral(" AND TK003 = 'Y' AND TL005 = ") + quoted(group) + QStringLiteral(" AND TL003 = ")
        + quoted(program) + QStringLiteral(" ORDER BY TL011 ");
}

QStringList Udf::SourcePieces(const QString &list)
{
    QStringList pieces;
    // Stops at the first empty piece: "A;B;;C" gives A and B, "A;B;" gives A and B, and an empty
    // list gives none.
    for (const QString &piece : list.split(QLatin1Char(';'))) {
        if (piece.isEmpty())
            break;
        pieces.append(piece);
    }
    return pieces;
}

bool Udf::SplitReference(const QString &reference, QString *table, QString *column)
{
    // For "T.ABC#.x", the table is "T" and the column is "ABC", because the text is cut at the
    // second dot and the last character is dropped. "T." and "T.A" are rejected because they leave
    // an empty column.
    const qsizetype dot = reference.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    QString rest = reference.mid(dot + 1);
    const qsizetype next = rest.indexOf(QLatin1Char('.'));
    if (next >= 0)
        rest.truncate(next);
    // The last character is a marker of the reference, not of the column.
    rest.chop(1);
    if (rest.isEmpty())
        return false;
    *table = reference.left(dot);
    *column = rest;
    return true;
}

QString Udf::SettingText(const QString &setting)
{
    return setting == MissingSetting ? QString() : setting;
}

// ---- the window's user-defined columns

TUserFields::TUserFields(TfrmSingle &form)
    : m_form(form)
{
}

TUserFields::~TUserFields()
{
    // The fields outlive this object: the handlers they had come back.
    for (const Hook &h : std::as_const(m_hooks)) {
        // Only hooks that still have a recorded data set get their earlier handler back.
        if (h.dataSet)
            h.field->setOnChange(h.previous);
    }
}

QString TUserFields::langText(const char *key, const char *fallback) const
{
    return m_form.GetLangText(QStringLiteral("TfrmSingle"), QLatin1String(key), QString::fromUtf8(fallback), true);
}

void TUserFields::alert(const QString &text) const
{
    // The alert falls back to "UserDefined" when there is no broker or its program code is empty.
    const QString name = m_form.Brokers() ? m_form.Brokers()->ProgramCode() : QStringLiteral("UserDefined");
    WriteAlert(name.isEmpty() ? QStringLiteral("UserDefined") : name, text, QLatin1Char('D'));
}

void TUserFields::BuildPage(QWidget *page)
{
    // A page that already has edUDF01 is left alone, so building it twice adds nothing.
    if (!page || page->findChild<QWidget *>(QStringLiteral("edUDF01")))
        return;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("sbUDF"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("pnlUDF"));
    scroll->setWidget(body);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Text columns on the left, number columns on the right, one pair a
    // row; each edit's lookup button sits in the column after it.
    const int *ranges[] = { TextColumns, NumberColumns };
    int buttonRoom = 0;
    for (int side = 0; side < 2; ++side) {
        for (int n = ranges[side][0]; n <= ranges[side][1]; ++n) {
            const QString name = Udf::ColumnName(n);
            auto *edit = new TKlBtnDBEdit(body);
            edit->setObjectName(QStringLiteral("ed") + name);
            edit->SetCaption(name);
            // The grid row is the offset within a range, so UDF01 and UDF51 share row 0, up to
            // UDF12 and UDF62 on row 11.
            const int row = n - ranges[side][0];
            grid->addWidget(edit->EditLabel(), row, side * 3, Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(edit, row, side * 3 + 1);
            if (edit->F2Button())
                buttonRoom = qMax(buttonRoom, edit->F2Button()->sizeHint().width() + edit->ButtonSpacing());
            if (side == 0) {
                // The drop-down alternative stays out of sight until the layout places it.
                auto *combo = new TKlDBComboBox(body);
                combo->setObjectName(QStringLiteral("cbo") + name);
                combo->SetCaption(name);
                combo->hide();
            }
        }
    }
    // Columns 2 and 5 are wide enough for the widest lookup button plus its spacing.
    grid->setColumnMinimumWidth(2, buttonRoom);
    grid->setColumnMinimumWidth(5, buttonRoom);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    // Stretching the row after the last one (row 12) keeps the pairs packed at the top.
    grid->setRowStretch(TextColumns[1] - TextColumns[0] + 1, 1);
}

void TUserFields::SetupMaster()
{
    ClientDataSet *master = m_form.cdsMain();
    TdmBase *dm = m_form.dmBase();
    if (!dm || !master)
        return;
    bool asked = false;
    bool answered = false;
    Variant rows;
    const bool chinese
        = m_form.DisplayCodePage() == QLatin1String("936") || m_form.DisplayCodePage() == QLatin1String("950");
    int handled = 0;
    // Checks UDF01 to UDF100, and binds only those numbers that have both an edit on the form and
    // a master column.
    for (int n = 1; n <= 100; ++n) {
        const QString name = Udf::ColumnName(n);
        auto *edit = m_form.findChild<TKlBtnDBEdit *>(QStringLiteral("ed") + name);
        auto *combo = m_form.findChild<TKlDBComboBox *>(QStringLiteral("cbo") + name);
        Field *field = master->findField(name);
        if (!edit || !field)
            continue;
        ++handled;
        edit->SetDataSource(dm->dsMain());
        edit->SetDataField(field->fieldName());
        field->setVisible(false);
        if (combo) {
            combo->SetDataSource(dm->dsMain());
            combo->SetDataField(field->fieldName());
            combo->hide();
        }
        // The caption rows are fetched once, at the first column that matches, and reused for all
        // the others.
        if (!asked) {
            asked = true;
            if (TBrokers *brokers = m_form.Brokers()) {
                answered = brokers->QueryData(QStringLiteral("ADMMD"), QStringLiteral("03"),
                    Variant::fromList({ brokers->GetServerSetting(QStringLiteral("M11_TABLE")) }), rows);
            }
        }
        QString label;
        // Uses the first row whose first element equals the column name.
        for (int r = 0; answered && rows.isArray() && r <= rows.highBound(); ++r) {
            const VariantList row = rowOf(rows, r);
            if (row.size() < 3 || row.at(0).toString() != field->fieldName())
                continue;
            // A caption the company left empty for this display takes the other one.
            label = row.at(chinese ? 1 : 2).toString().trimmed();
            if (label.isEmpty())
                label = row.at(chinese ? 2 : 1).toString().trimmed();
            if (!label.isEmpty() && m_form.KlConverter())
                label = m_form.KlConverter()->ToScreenText(label);
            break;
        }
        if (label.isEmpty())
            label = langText("sUdfFieldDisplay", "自定义项%d").replace(QLatin1String("%d"), QString::number(handled));
        field->setDisplayLabel(label);
        edit->SetCaption(label);
        if (combo)
            combo->SetCaption(label);
    }
}

TUDFFields TUserFields::LoadDefinitions(const QString &program, const QString &group, const QString &filter)
{
    TUDFFields definitions;
    TBrokers *brokers = m_form.Brokers();
    if (!brokers)
        return definitions;
    Variant rows;
    try {
        rows = brokers->CallCounter(QStringLiteral("SimpleSql"),
            Variant::fromList({ Udf::DefinitionSql(program, group, filter), QStringLiteral("TL006,TL013,TL012"),
                brokers->DatabaseName(), QStringLiteral("N") }));
    } catch (const std::exception &e) {
        alert(QStringLiteral("User-defined columns of %1 %2: %3").arg(program, group, tessaro::messageOf(e)));
        return definitions;
    }
    for (int r = 0; rows.isArray() && r <= rows.highBound(); ++r) {
        const VariantList row = rowOf(rows, r);
        if (row.size() < 3)
            continue;
        TUDFField definition;
        definition.TargetField = row.at(0).toString().trimmed();
        definition.ValueQuery = row.at(1).toString();
        // Each source reference is resolved now through the overridable UdfSourceField. An
        // unresolved reference keeps its name with a null field.
        for (const QString &piece : Udf::SourcePieces(row.at(2).toString()))
            definition.Sources.append({ piece, m_form.UdfSourceField(piece) });
        definitions.append(definition);
    }
    return definitions;
}

TUDFFields TUserFields::HookSources(const QString &program, const QString &group)
{
    const TUDFFields definitions = LoadDefinitions(program, group, QStringLiteral("Y"));
    for (const TUDFField &definition : definitions) {
        for (const TUDFRelatedField &source : definition.Sources)
            hook(source.SourceField);
    }
    return definitions;
}

void TUserFields::hook(Field *field)
{
    if (!field)
        return;
    // A field already hooked is not wrapped twice, so its recompute runs once for each change.
    for (const Hook &h : std::as_const(m_hooks)) {
        if (h.field == field)
            return;
    }
    // A handler the column already had keeps running first.
    Hook h { field, &field->dataSet(), field->onChange() };
    m_hooks.append(h);
    TfrmSingle *form = &m_form;
    // The chained handler captures the form, and calls the overridable UdfSourceChanged after the
    // handler the field had before.
    field->setOnChange([form, previous = h.previous](Field &f) {
        if (previous)
            previous(f);
        form->UdfSourceChanged(f);
    });
}

Field *TUserFields::SourceField(const QString &reference) const
{
    QString table, column;
    if (!Udf::SplitReference(reference, &table, &column))
        return nullptr;
    TBrokers *brokers = m_form.Brokers();
    if (!brokers)
        return nullptr;
    // A reference to the table in the M11_TABLE server setting resolves in the master. A reference
    // to m_bodyTable resolves in the body. Anything else gives null.
    if (sameTable(table, brokers->GetServerSetting(QStringLiteral("M11_TABLE"))))
        return m_form.cdsMain() ? m_form.cdsMain()->findField(column) : nullptr;
    if (m_body && sameTable(table, m_bodyTable))
        return m_body->findField(column);
    return nullptr;
}

QString TUserFields::QueryValue(const TUDFField &definition, const QHash<QString, QString> *values) const
{
    TBrokers *brokers = m_form.Brokers();
    if (!brokers)
        return {};
    VariantList parameters;
    // Each source provides a parameter in order: the field's current text, otherwise the value
    // stored under its name in values, otherwise an empty string.
    for (const TUDFRelatedField &source : definition.Sources) {
        if (source.SourceField)
            parameters.append(source.SourceField->asString());
        else
            parameters.append(values ? values->value(source.SourceName) : QString());
    }
    const Variant rows = brokers->CallCounter(QStringLiteral("QueryUDFData"),
        Variant::fromList({ definition.ValueQuery, QString(), brokers->DatabaseName(), QStringLiteral("N"),
            Variant::fromList(parameters) }));
    const VariantList first = rowOf(rows, 0);
    return first.isEmpty() ? QString() : first.at(0).toString();
}

// Writes a computed value; a value the column refuses is logged, and the
// first refusal of a pass is shown.
void TUserFields::writeComputed(Field *target, const std::function<QString()> &value, bool &reported)
{
    try {
        // The third argument asks SetFieldText to write the computed value.
        SetFieldText(target, value(), true);
    } catch (const tessaro::EAbort &) {
        // The column's own check has spoken.
    } catch (const std::exception &e) {
        // Every refusal is logged, but only the first one in a pass is shown, because reported is
        // shared across that pass.
        alert(tessaro::messageOf(e));
        if (!reported) {
            reported = true;
            reportWriteError(target);
        }
    }
}

void TUserFields::reportWriteError(const Field *target)
{
    TBrokers *brokers = m_form.Brokers();
    if (!brokers)
        return;
    const QString label = target ? target->displayLabel() : QString();
    brokers->ShowMessageId(QStringLiteral("E"), QStringLiteral("000032"),
        { langText("sUDFError", "自定义栏位(%s)赋值错误，可能是类型不匹配！！").replace(QLatin1String("%s"), label) });
}

void TUserFields::recompute(ClientDataSet &dataSet, const TUDFFields &definitions, Field &changed)
{
    bool reported = false;
    for (const TUDFField &definition : definitions) {
        if (!definition.DependsOn(&changed))
            continue;
        const QString key = dataSet.objectName() + QLatin1Char('.') + definition.TargetField.toUpper();
        // The key blocks re-entry: writing a target that is also a hooked source calls back into
        // this method, which then skips that same target instead of recursing.
        if (m_computing.contains(key))
            continue;
        Field *target = dataSet.findField(definition.TargetField);
        if (!target) {
            // A target that the data set lacks is logged and skipped, and the other definitions
            // still run.
            alert(QStringLiteral("User-defined column %1 is not a column of %2.")
                      .arg(definition.TargetField, dataSet.objectName()));
            continue;
        }
        m_computing.insert(key);
        writeComputed(target, [&] { return m_form.QueryUdfValue(definition, nullptr); }, reported);
        m_computing.remove(key);
    }
}

void TUserFields::SourceChanged(Field &field)
{
    ClientDataSet *master = m_form.cdsMain();
    // A master change recomputes the master's definitions first, whether or not there is a body.
    if (&field.dataSet() == master && !m_master.isEmpty())
        recompute(*master, m_master, field);
    if (!m_body)
        return;
    if (&field.dataSet() == m_body.data()) {
        recompute(*m_body, m_bodyDefinitions, field);
        return;
    }
    // From here on, only master fields that body definitions depend on matter.
    if (&field.dataSet() != master)
        return;
    // The body rows are computed again after the master is posted.
    bool added = false;
    for (const TUDFField &definition : std::as_const(m_bodyDefinitions)) {
        // Collects the body targets that depend on this master field, ignoring case and
        // duplicates.
        if (definition.DependsOn(&field) && !m_affectedBody.contains(definition.TargetField, Qt::CaseInsensitive)) {
            m_affectedBody.append(definition.TargetField);
            added = true;
        }
    }
    auto *dm = qobject_cast<TdmDouble *>(m_form.DataModule());
    if (added && dm) {
        QStringList affected = dm->AffectedBodyColumns();
        for (const QString &column : std::as_const(m_affectedBody)) {
            if (!affected.contains(column, Qt::CaseInsensitive))
                affected.append(column);
        }
        // The names are merged into the module's list without case-insensitive duplicates, and
        // nothing changes when the module is not a TdmDouble.
        dm->SetAffectedBodyColumns(affected);
    }
    // The list serves only one call, so it is emptied every time.
    m_affectedBody.clear();
}

void TUserFields::FillDefaults(ClientDataSet &dataSet, const TUDFFields &definitions)
{
    TBrokers *brokers = m_form.Brokers();
    if (!brokers)
        return;
    bool reported = false;
    for (const TUDFField &definition : definitions) {
        VariantList parameters;
        for (const TUDFRelatedField &source : definition.Sources)
            parameters.append(source.SourceField ? source.SourceField->asString() : QString());
        Variant rows;
        try {
            rows = brokers->CallCounter(QStringLiteral("QueryUDFData"),
                Variant::fromList({ definition.ValueQuery, QString(), brokers->DatabaseName(), QStringLiteral("N"),
                    Variant::fromList(parameters) }));
        } catch (const std::exception &e) {
            // A definition the server refuses gives no value; the row goes on.
            alert(QStringLiteral("User-defined column %1: %2").arg(definition.TargetField, tessaro::messageOf(e)));
            continue;
        }
        // A definition is skipped when it returns no rows, or when its first row is not an array.
        if (!rows.isArray() || rows.length() == 0 || !rows.at(0).isArray())
            continue;
        Field *target = dataSet.findField(definition.TargetField);
        // A missing target is skipped without an alert, unlike in recompute.
        if (!target)
            continue;
        const VariantList first = rowOf(rows, 0);
        writeComputed(target, [&] { return first.isEmpty() ? QString() : first.at(0).toString(); }, reported);
    }
}

void TfrmSingle::SetupUserFields()
{
    m_userFields->SetupMaster();
}

TUDFFields TfrmSingle::LoadUdfDefinitions(const QString &program, const QString &group, const QString &filter)
{
    return m_userFields->LoadDefinitions(program, group, filter);
}

TUDFFields TfrmSingle::HookUdfSources(const QString &program, const QString &group)
{
    return m_userFields->HookSources(program, group);
}

void TfrmSingle::FillUdfDefaults(ClientDataSet &dataSet, const TUDFFields &definitions)
{
    m_userFields->FillDefaults(dataSet, definitions);
}

void TfrmSingle::UdfLookup(ClientDataSet *dataSet, QWidget *editor, Field *column, const QString &gridName)
{
    m_userFields->Lookup(dataSet, editor, column, gridName);
}

void TfrmSingle::SetUdfHints()
{
    m_userFields->SetHints();
}

QString TfrmSingle::QueryUdfValue(const TUDFField &definition, const QHash<QString, QString> *values)
{
    return m_userFields->QueryValue(definition, values);
}

void TfrmSingle::UdfSourceChanged(Field &field)
{
    m_userFields->SourceChanged(field);
}

Field *TfrmSingle::UdfSourceField(const QString &reference)
{
    return m_userFields->SourceField(reference);
}

QString TfrmSingle::UdfComponentSetting(const QString &component, const QString &property) const
{
    // The layout document is read on first use.
    return const_cast<TfrmSingle *>(this)->LayoutDoc().ComponentSetting(component, property);
}

QString TfrmSingle::UdfGridFieldSetting(const QString &grid, const QString &field, const QString &property) const
{
    return const_cast<TfrmSingle *>(this)->LayoutDoc().GridFieldSetting(grid, field, property);
}

void TfrmSingle::HandleF2(int &key, QWidget *control)
{
    TfrmBase::HandleF2(key, control);
    // The lookup runs only for edUDF controls, and only when the base left the key non-zero.
    if (key != 0 && control && control->objectName().startsWith(QLatin1String("edUDF")))
        UdfLookup(cdsMain(), control, nullptr, QString());
}

void TfrmSingle::AfterShow()
{
    TfrmBase::AfterShow();
    // Hints are set after the base has finished AfterShow, and not when RunMode() is 10.
    if (RunMode() != 10)
        SetUdfHints();
}
