/*
 * Builds the candidate data module's fields from two column tables, one for the master data set
 * and one for the nested interview rows, then adds hidden audit and user columns to each. The
 * constructor defines every field before any data set opens, and defineMaster installs the
 * per-column validation handlers, which look codes up through FetchReference, fill name columns,
 * set the document number and recolour the identity editors of the owning window. New master
 * records get fixed defaults. Before a post, and again when the server refuses an update,
 * CheckDuplicates looks for identity-card and passport numbers held by another candidate.
 */
#include "candidate/CndI02CD.h"

#include "candidate/IdentityNumber.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/FieldWriter.h"
#include "forms/BaseCF.h"
#include "session/Brokers.h"

#include <QApplication>
#include <QDate>
#include <QPalette>
#include <QWidget>

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;

namespace {

// Decides the field type in define: Number becomes Float, Nested becomes a nested DataSet field,
// and Text and Date both become String, with Date also bound to the date field kind.
enum class Kind { Text, Date, Number, Nested };

struct Column {
    const char *name;
    const char *caption; // empty: hidden
    Kind kind;
    // String length for Text and Date columns; define passes 0 for Number and Nested, so their
    // size here is ignored.
    int size;
    int width; // display width in characters; 0: the column's own
};

// The master columns in the module's order.
const Column MasterColumns[] = {
    { "TA001", "人才编号", Kind::Text, 11, 0 },
    { "TA002", "建立日期", Kind::Date, 8, 0 },
    { "TA003", "姓名", Kind::Text, 10, 0 },
    { "TA007", "出生日期", Kind::Date, 8, 0 },
    { "TA045", "工作年资", Kind::Number, 0, 0 },
    { "TA008", "身份证号", Kind::Text, 18, 0 },
    { "TA046", "目前年薪", Kind::Number, 0, 0 },
    { "TA044", "户口信息", Kind::Text, 60, 0 },
    { "TA009", "性别", Kind::Text, 1, 0 },
    { "TA015", "联络电话一", Kind::Text, 20, 0 },
    { "TA016", "联络电话二", Kind::Text, 20, 0 },
    { "TA037", "电子邮件", Kind::Text, 255, 20 },
    { "TA004", "应聘项目一", Kind::Text, 20, 0 },
    { "TA033", "应聘项目二", Kind::Text, 20, 0 },
    { "TA034", "应聘项目三", Kind::Text, 20, 0 },
    { "TA010", "来源", Kind::Text, 6, 0 },
    { "TA010C", "来源名称", Kind::Text, 20, 0 },
    { "TA047", "民族", Kind::Text, 10, 0 },
    { "TA048", "政治面貌", Kind::Text, 10, 0 },
    { "TA012", "期望工资", Kind::Number, 0, 0 },
    { "TA013", "期望工作地区", Kind::Text, 40, 0 },
    { "TA014", "开始上班时间", Kind::Date, 8, 0 },
    { "TA011", "介绍人", Kind::Text, 10, 0 },
    { "TA011C", "员工姓名", Kind::Text, 10, 0 },
    { "TA017", "婚姻状况", Kind::Text, 1, 0 },
    { "TA042", "是否应届毕业生", Kind::Text, 1, 0 },
    { "TA043", "预计毕业日期", Kind::Date, 8, 8 },
    { "TA035", "身份别", Kind::Text, 1, 0 },
    { "TA036", "护照号码", Kind::Text, 20, 0 },
    { "TA022", "英文姓名", Kind::Text, 30, 0 },
    { "TA023", "血型", Kind::Text, 2, 0 },
    { "TA026", "户籍邮政编码", Kind::Text, 10, 0 },
    { "TA027", "户籍地址", Kind::Text, 72, 0 },
    { "TA028", "通讯邮政编码", Kind::Text, 10, 0 },
    { "TA029", "通讯地址", Kind::Text, 72, 0 },
    { "TA031", "备注", Kind::Text, 255, 20 },
    { "TA024", "身高", Kind::Number, 0, 0 },
    { "TA025", "体重", Kind::Number, 0, 0 },
    { "TA030", "公司E-MAIL", Kind::Text, 255, 20 },
    { "qryBody", "", Kind::Nested, 0, 0 },
    { "TA032", "", Kind::Text, 4, 0 },
    { "TA041", "", Kind::Text, 8, 0 },
    { "TA039", "", Kind::Text, 255, 0 },
    { "TA038", "", Kind::Text, 255, 0 },
    { "TA021", "", Kind::Text, 1, 0 },
    { "TA020", "", Kind::Text, 1, 0 },
    { "TA040", "", Kind::Text, 1, 0 },
    { "TA019", "", Kind::Text, 8, 0 },
    { "TA018", "", Kind::Text, 1, 0 },
    { "TA006", "", Kind::Text, 8, 0 },
    { "TA005", "", Kind::Text, 10, 0 },
};

// Shown body columns; every one is read-only here.
const Column BodyColumns[] = {
    { "TH002", "序号", Kind::Text, 4, 0 },
    { "TH023", "应试类别", Kind::Text, 1, 6 },
    { "TH003", "应试日期", Kind::Date, 8, 0 },
    { "TH004", "应试部门", Kind::Text, 6, 0 },
    { "TH005", "应试职务", Kind::Text, 6, 0 },
    { "TH006", "应试主管", Kind::Text, 10, 0 },
    { "TH008", "应试结果", Kind::Text, 1, 8 },
    { "TH012", "总分", Kind::Number, 0, 0 },
    { "TH013", "总评", Kind::Text, 255, 20 },
    { "TH001", "", Kind::Text, 11, 0 },
    { "TH022", "", Kind::Text, 8, 0 },
    { "TH021", "", Kind::Text, 4, 0 },
    { "TH020", "", Kind::Text, 11, 0 },
    { "TH019", "", Kind::Text, 4, 0 },
    { "TH018", "", Kind::Text, 1, 0 },
    { "TH017", "", Kind::Text, 1, 0 },
    { "TH016", "", Kind::Text, 10, 0 },
    { "TH015", "", Kind::Text, 8, 0 },
    { "TH014", "", Kind::Text, 8, 0 },
    { "TH011", "", Kind::Number, 0, 0 },
    { "TH010", "", Kind::Text, 1, 0 },
    { "TH009", "", Kind::Text, 6, 0 },
    { "TH007", "", Kind::Number, 0, 0 },
};

// Turns one table row into a field, for example TA001 (Text, 11, width 0) becomes a visible String
// of 11 with display width 13, and TA002 (Date, 8) becomes a String of 8 bound as a date with
// width 11.
Field &define(TdmVoredir &dm, ClientDataSet &dataSet, const Column &c)
{
    const QString name = QLatin1String(c.name);
    const FieldType type = c.kind == Kind::Number ? FieldType::Float
        : c.kind == Kind::Nested                  ? FieldType::DataSet
                                                  : FieldType::String;
    Field &field = dataSet.addField(name, type, c.kind == Kind::Number || c.kind == Kind::Nested ? 0 : c.size);
    // An empty caption leaves the label unset and hides the field.
    if (*c.caption)
        field.setDisplayLabel(QString::fromUtf8(c.caption));
    field.setVisible(*c.caption != 0);
    if (c.width > 0)
        field.setDisplayWidth(c.width);
    // Runs after the explicit width is set and only fills in a width when none was given, so TA043
    // keeps its 8 while other dates get 11.
    if (c.kind == Kind::Date) {
        dm.BindFieldKind(field, TdmVoredir::fkDate);
        // Room for the shown date with its separators.
        if (c.width == 0)
            field.setDisplayWidth(11);
    } else if (c.kind == Kind::Text && c.width == 0 && c.size > 1 && c.size <= 20) {
        // Short codes and numbers show whole in the grids.
        field.setDisplayWidth(c.size + 2);
    }
    return field;
}

// Adds the hidden FLAG float and six hidden strings: the two names ending in DATE (MODI_DATE,
// CREATE_DATE) get length 17, the other four get 10.
void defineAudit(ClientDataSet &dataSet)
{
    const char *const texts[] = { "MODI_DATE", "MODIFIER", "CREATE_DATE", "USR_GROUP", "CREATOR", "COMPANY" };
    dataSet.addField(QStringLiteral("FLAG"), FieldType::Float).setVisible(false);
    for (const char *name : texts) {
        const QString n = QLatin1String(name);
        dataSet.addField(n, FieldType::String, n.endsWith(QLatin1String("DATE")) ? 17 : 10).setVisible(false);
    }
}

// Adds UDF01 to UDF12 as hidden 255-character strings (zero-padded to two digits) and UDF51 to
// UDF62 as hidden floats.
void defineUserColumns(ClientDataSet &dataSet)
{
    for (int i = 1; i <= 12; ++i)
        dataSet.addField(QStringLiteral("UDF%1").arg(i, 2, 10, QLatin1Char('0')), FieldType::String, 255)
            .setVisible(false);
    for (int i = 51; i <= 62; ++i)
        dataSet.addField(QStringLiteral("UDF%1").arg(i), FieldType::Float).setVisible(false);
}

// True only while the data set is in Edit or Insert.
bool inEditState(const ClientDataSet &dataSet)
{
    return dataSet.state() == tessaro::DataSetState::Edit || dataSet.state() == tessaro::DataSetState::Insert;
}

} // namespace

// Both data sets get all their fields here, master first, before anything can open them.
TdmCndI02::TdmCndI02(QObject *owner)
    : TdmDouble(owner)
{
    setObjectName(QStringLiteral("dmCndI02"));
    defineMaster();
    defineBody();
}

TdmCndI02::~TdmCndI02() = default;

void TdmCndI02::defineMaster()
{
    ClientDataSet &main = *cdsMain();
    for (const Column &c : MasterColumns)
        define(*this, main, c);
    defineAudit(main);
    defineUserColumns(main);
    main.setControlType({ QStringLiteral("TA009;CustomEdit;cboTA009G"), QStringLiteral("TA017;CustomEdit;cboTA017G"),
        QStringLiteral("TA042;CheckBox;Y;N"), QStringLiteral("TA035;CustomEdit;cboTA035G") });

    // Uses fieldByName because every named column was added just above; TA046 shares TA012's
    // check, so both refuse a negative amount.
    auto bind = [&main](const char *name, auto check) { main.fieldByName(QLatin1String(name)).setOnValidate(check); };
    bind("TA001", [this](Field &f) { cdsMainTA001Validate(f); });
    bind("TA008", [this](Field &f) { cdsMainTA008Validate(f); });
    bind("TA010", [this](Field &f) { cdsMainTA010Validate(f); });
    bind("TA011", [this](Field &f) { cdsMainTA011Validate(f); });
    bind("TA012", [this](Field &f) { cdsMainTA012Validate(f); });
    bind("TA046", [this](Field &f) { cdsMainTA012Validate(f); });
    bind("TA027", [this](Field &f) { cdsMainTA027Validate(f); });
    bind("TA032", [this](Field &f) { cdsMainTA032Validate(f); });
    bind("TA035", [this](Field &f) { cdsMainTA035Validate(f); });
}

void TdmCndI02::defineBody()
{
    ClientDataSet &body = *cdsBody1();
    // Only visible body columns become read-only; the hidden ones, like the audit and user
    // columns, stay writable.
    for (const Column &c : BodyColumns) {
        Field &field = define(*this, body, c);
        // Interview rows are entered elsewhere: this program only shows them.
        if (field.isVisible())
            field.setReadOnly(true);
    }
    defineAudit(body);
    defineUserColumns(body);
    body.setControlType({ QStringLiteral("TH023;CustomEdit;cboTH023G"), QStringLiteral("TH008;CustomEdit;cboTH008G") });
}

void TdmCndI02::LocaliseCaptions()
{
    // Skips uncaptioned columns and any field not found; each label comes from ExportText under
    // section TdmCndI02 with key "s" plus the column name, such as sTA003, and the built-in
    // caption as the default.
    auto localise = [this](ClientDataSet &dataSet, const auto &columns) {
        for (const Column &c : columns) {
            if (!*c.caption)
                continue;
            if (Field *field = dataSet.findField(QLatin1String(c.name)))
                field->setDisplayLabel(ExportText(QStringLiteral("TdmCndI02"), QLatin1Char('s') + QLatin1String(c.name),
                    QString::fromUtf8(c.caption)));
        }
    };
    localise(*cdsMain(), MasterColumns);
    localise(*cdsBody1(), BodyColumns);
}

void TdmCndI02::OpenNestedDataSets()
{
    // With the master closed, nothing opens, so the interview rows never open on their own.
    if (cdsMain()->isActive())
        TdmDouble::OpenNestedDataSets();
}

TfrmBase *TdmCndI02::window() const
{
    // Null when the parent is not a TfrmBase; every caller returns early in that case.
    return qobject_cast<TfrmBase *>(parent());
}

// ---- new candidate

void TdmCndI02::NewRecordDefaults(ClientDataSet &dataSet)
{
    // The base defaults apply to every data set; the rest applies to the master only.
    TdmDouble::NewRecordDefaults(dataSet);
    if (&dataSet != cdsMain())
        return;
    auto set = [&dataSet](const char *name, const QString &text) {
        SetFieldText(dataSet.findField(QLatin1String(name)), text);
    };
    // The creation date is filled with today as eight digits only when blank after trimming, while
    // the six defaults below always overwrite their fields.
    if (dataSet.fieldByName(QStringLiteral("TA002")).asString().trimmed().isEmpty())
        set("TA002", QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    set("TA032", QStringLiteral("CND"));
    set("TA040", QStringLiteral("2"));
    set("TA009", QStringLiteral("1"));
    set("TA017", QStringLiteral("2"));
    set("TA042", QStringLiteral("N"));
    set("TA035", QStringLiteral("1"));
}

// ---- column checks

void TdmCndI02::warnOrReject(const QString &id, const QString &argument)
{
    // Without brokers no message is shown and the value passes unchanged.
    if (Brokers())
        Brokers()->ShowMessageId(QStringLiteral("W"), id, { argument }, true);
}

void TdmCndI02::cdsMainTA001Validate(Field &field)
{
    // Uniqueness of TA001 is checked only while editing or inserting, with check "01" against
    // CNDTA.
    if (!inEditState(field.dataSet()))
        return;
    CheckKeyUnique(&field, QStringLiteral("CNDTA"), QStringLiteral("01"), QStringLiteral("TA001"), QStringLiteral("E"));
}

void TdmCndI02::cdsMainTA008Validate(Field &field)
{
    const QString value = field.asString();
    // The length counts the trimmed value while IsValid receives it as entered; an empty or
    // 16-character value warns without regard to IsValid.
    const qsizetype length = value.trimmed().size();
    if ((length != 15 && length != 18) || !IdentityNumber::IsValid(value))
        warnOrReject(QStringLiteral("100054"), field.displayLabel());
}

// An empty code changes nothing. An unknown code warns and clears the name field. A known one
// copies element `column` of the result, whose element 0 holds the count; with column 2 a result
// of count 2 copies element 2, a count of 1 leaves the name as it was.
void TdmCndI02::fillName(Field &field, const QString &table, const QString &nameField, int column)
{
    if (field.asString().isEmpty())
        return;
    Variant result;
    const bool found = FetchReference(&field, table, QStringLiteral("01"), Variant(field.asString()), result);
    Field *name = field.dataSet().findField(nameField);
    if (!found) {
        warnOrReject(QStringLiteral("000004"), field.displayLabel());
        SetFieldText(name, QString());
        return;
    }
    const int count = result.isArray() && result.length() > 0 ? result.at(0).toInt() : 0;
    if (count >= column)
        SetFieldText(name, result.at(column).toString());
}

void TdmCndI02::cdsMainTA010Validate(Field &field)
{
    fillName(field, QStringLiteral("CNDMV"), QStringLiteral("TA010C"), 2);
}

void TdmCndI02::cdsMainTA011Validate(Field &field)
{
    fillName(field, QStringLiteral("CMSMV"), QStringLiteral("TA011C"), 1);
}

void TdmCndI02::cdsMainTA012Validate(Field &field)
{
    // A null amount passes; a negative one shows error 100012 and Abort rejects the value.
    if (!field.isNull() && field.asFloat() < 0) {
        if (Brokers())
            Brokers()->ShowMessageId(QStringLiteral("E"), QStringLiteral("100012"), { QString() });
        tessaro::Abort();
    }
}

void TdmCndI02::cdsMainTA027Validate(Field &field)
{
    // TA029 takes TA027's text only while TA029 is empty, so a TA029 already entered is kept.
    Field *postal = field.dataSet().findField(QStringLiteral("TA029"));
    if (postal && postal->asString().isEmpty())
        SetFieldText(postal, field.asString());
}

void TdmCndI02::cdsMainTA032Validate(Field &field)
{
    Variant result;
    const QString user = Brokers() ? Brokers()->UserId() : QString();
    // The lookup key is the entered type, the fixed "HR" and the current user id, which is empty
    // without brokers.
    if (!FetchReference(&field, QStringLiteral("CMSMQ"), QStringLiteral("01"),
            Variant::fromList({ field.asString(), QStringLiteral("HR"), user }), result)) {
        RefuseValue(QStringLiteral("100007"));
    }
    const int count = result.isArray() && result.length() > 0 ? result.at(0).toInt() : 0;
    // A lookup that yields no count leaves the number and numbering mode untouched.
    if (count == 0)
        return;
    // The number handed out under the type before goes back first (kept by
    // the server when a later one was taken), so a changed type leaves no gap.
    if (const Field *number = field.dataSet().findField(QStringLiteral("TA001")); number && Brokers())
        Brokers()->ReleaseMaxSeq(number->asString().trimmed());
    // Numbering turns manual only when at least three values came back and the third, trimmed, is
    // "4"; a count of 2, or a third value of "3", keeps automatic numbering.
    SetAutoNumber(!(count >= 3 && result.at(3).toString().trimmed() == QLatin1String("4")));
    if (!AutoNumber())
        return;
    TfrmBase *form = window();
    if (!form)
        return;
    // The new number goes into TA001, then focus moves to the creation-date editor only if it is
    // visible and enabled.
    SetFieldText(field.dataSet().findField(QStringLiteral("TA001")), form->GenerateDocumentNumber());
    if (auto *date = form->findChild<QWidget *>(QStringLiteral("edTA002"));
        date && date->isVisible() && date->isEnabled())
        date->setFocus();
}

void TdmCndI02::ApplyIdentityType(const QString &type)
{
    TfrmBase *form = window();
    if (!form)
        return;
    // Any type other than "1" or "2" leaves both editors as they are.
    const bool domestic = type == QLatin1String("1");
    if (!domestic && type != QLatin1String("2"))
        return;
    auto paint = [form](const char *name, bool required) {
        auto *editor = form->findChild<QWidget *>(QLatin1String(name));
        if (!editor)
            return;
        // The disabled look of a window in browse state stays the system's.
        const QColor colour = required ? QColor(255, 255, 175) : QApplication::palette(editor).color(QPalette::Base);
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Active, QPalette::Base, colour);
        palette.setColor(QPalette::Inactive, QPalette::Base, colour);
        editor->setPalette(palette);
    };
    paint("edTA008", domestic);
    paint("edTA036", !domestic);
}

QString TdmCndI02::RequiredIdentityField() const
{
    // A foreign candidate proves identity by passport, a domestic one by card.
    const Field *type = cdsMain()->findField(QStringLiteral("TA035"));
    // Only a TA035 of exactly "2" after trimming selects TA036; anything else, including empty or
    // a missing field, selects TA008.
    return type && type->asString().trimmed() == QLatin1String("2") ? QStringLiteral("TA036")
                                                                     : QStringLiteral("TA008");
}

void TdmCndI02::cdsMainTA035Validate(Field &field)
{
    ApplyIdentityType(field.asString());
}

// ---- duplicates

QString TdmCndI02::duplicateOf(const QString &checkId, const QString &fieldName)
{
    // A missing or blank field, a failed lookup, a result shorter than two or a count below 1 all
    // mean no duplicate.
    Field *field = cdsMain()->findField(fieldName);
    if (!field || field->asString().trimmed().isEmpty())
        return {};
    Variant result;
    if (!FetchReference(field, QStringLiteral("CNDTA"), checkId, Variant(field->asString()), result))
        return {};
    if (!result.isArray() || result.length() < 2 || result.at(0).toInt() < 1)
        return {};
    const QString holder = result.at(1).toString();
    const Field *number = cdsMain()->findField(QStringLiteral("TA001"));
    // A holder equal to the current TA001 after trimming is the record itself, not a duplicate.
    return number && holder.trimmed() != number->asString().trimmed() ? holder : QString();
}

bool TdmCndI02::CheckDuplicates()
{
    const struct {
        const char *check;
        const char *field;
    } checks[] = { { "02", "TA008" }, { "03", "TA036" } };
    // Checks run in order and stop at the first hit, so a duplicated identity card means the
    // passport is not checked.
    for (const auto &c : checks) {
        if (duplicateOf(QLatin1String(c.check), QLatin1String(c.field)).isEmpty())
            continue;
        if (Brokers())
            Brokers()->ShowMessageId(QStringLiteral("E"), QStringLiteral("000002"),
                { cdsMain()->fieldByName(QLatin1String(c.field)).displayLabel() });
        return false;
    }
    return true;
}

void TdmCndI02::ReconcileError(ClientDataSet &dataSet, const tessaro::UpdateError &error, tessaro::DeltaKind kind,
    tessaro::ReconcileAction &action)
{
    // Another workstation saved the same number first: the server refused
    // this one, and the user learns which number it was.
    bool duplicate = false;
    // Only master inserts and edits are checked; an exception from the check counts as no
    // duplicate and falls through to the base handling.
    if (&dataSet == cdsMain() && kind != tessaro::DeltaKind::Delete) {
        try {
            duplicate = !CheckDuplicates();
        } catch (const std::exception &) {
            duplicate = false;
        }
    }
    if (!duplicate) {
        TdmDouble::ReconcileError(dataSet, error, kind, action);
        return;
    }
    // After the duplicate message the refused update is skipped instead of going through the base
    // handling.
    action = tessaro::ReconcileAction::Skip;
}
