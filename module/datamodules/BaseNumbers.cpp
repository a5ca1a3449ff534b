// TdmBase: money fields whose decimals follow a currency, and numbers that
// must fit their database columns.
#include "datamodules/BaseCD.h"

#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "datamodules/FieldWriter.h"
#include "datamodules/NumberTexts.h"
#include "session/Brokers.h"

#include <QRegularExpression>
#include <pugixml.hpp>

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::Variant;

namespace {

// Serves two roles: the name of the system setting read for the local currency code, and the
// registry source name for field lists that follow that currency instead of a currency field.
constexpr const char *LocalCurrency = "SYS003";
// The four digit kinds. Loops walk this list wherever every registry key a source can have must be
// tried.
constexpr TdmBase::TCurrencyDigitType Kinds[]
    = { TdmBase::cdtPrice, TdmBase::cdtMoney, TdmBase::cdtUnitCost, TdmBase::cdtCostsAmount };

// Whether `name` stands in the list as a whole word.
bool listsField(const QString &list, const QString &name)
{
    // Compiled once. Spaces, line breaks, commas, colons and semicolons all split words, so the
    // dataset name before the colon in a 'cdsX:F1,F2' list also counts as a word. For example,
    // list 'cdsMain:PRICE, AMT' with name 'amt' splits into cdsMain, PRICE and AMT, and matches
    // AMT regardless of case.
    static const QRegularExpression separators(QStringLiteral("[ \\r\\n,:;]"));
    const QStringList words = list.split(separators, Qt::SkipEmptyParts);
    for (const QString &w : words) {
        if (w.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Returns the enumerator's own spelling. Registry keys are built as '<source>||<name>' from it,
// and registrationOf maps the part after '||' back to a kind by comparing against these names. A
// value outside the switch yields an empty string.
QString TdmBase::DigitTypeName(TCurrencyDigitType type)
{
    switch (type) {
    case cdtPrice:
        return QStringLiteral("cdtPrice");
    case cdtMoney:
        return QStringLiteral("cdtMoney");
    case cdtUnitCost:
        return QStringLiteral("cdtUnitCost");
    case cdtCostsAmount:
        return QStringLiteral("cdtCostsAmount");
    }
    return {};
}

// Stores the four flags that NumberTexts::showMoney reads whenever a money cell is drawn.
void TdmBase::SetNumberOptions(bool quantityAutoZero, bool quantityThousand, bool moneyAutoZero, bool moneyThousand)
{
    m_quantityAutoZero = quantityAutoZero;
    m_quantityThousand = quantityThousand;
    m_moneyAutoZero = moneyAutoZero;
    m_moneyThousand = moneyThousand;
    // Every grid and edit redraws with the new formats.
    for (tessaro::DataSource *source : findChildren<tessaro::DataSource *>()) {
        // Each source is rebound to the very dataset it held, so bound controls re-read their
        // values under the new flags.
        ClientDataSet *dataSet = source->dataSet();
        source->setDataSet(nullptr);
        source->setDataSet(dataSet);
    }
}

// Returns the decimals of kind `type` for a currency code. It returns -1 when the code is blank,
// there is no broker, the call throws, or the answer is not an array. Results are cached in
// m_currencies under the trimmed, upper-cased code, including codes the server does not know, so
// each code costs at most one query. For example, 'usd ' misses the first lookup, becomes key
// 'USD', and is read from the cache after the query fills it.
int TdmBase::CurrencyDigits(const QString &code, TCurrencyDigitType type)
{
    // The code is tried first exactly as given, which skips normalising when the caller already
    // passes a cached code.
    const auto known = m_currencies.constFind(code);
    if (known != m_currencies.constEnd())
        return known.value()[size_t(type)];
    const QString key = code.trimmed().toUpper();
    if (key.isEmpty() || !Brokers())
        return -1;
    auto cached = m_currencies.constFind(key);
    if (cached == m_currencies.constEnd()) {
        // The code goes into the text of a plain query: doubled quotes keep it a value.
        // Codes compare in any case, as the cache does: a code typed in lower
        // case must not cache "no decimals" for the real currency.
        const QString sql
            = QStringLiteral("select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where UPPER(MF001)='%1'")
                  .arg(QString(key).replace(QLatin1Char('\''), QStringLiteral("''")));
        Variant rows;
        try {
            // SimpleSql receives the statement, the column list, the database name and 'N'. Each
            // row of its answer is read as the code followed by four digit columns.
            rows = Brokers()->CallCounter(QStringLiteral("SimpleSql"),
                Variant::fromList({ sql, QStringLiteral("MF001,MF003,MF004,MF005,MF006"), Brokers()->DatabaseName(),
                    QStringLiteral("N") }));
        } catch (const std::exception &) {
            return -1;
        }
        if (!rows.isArray())
            return -1;
        // MF003..MF006 land at indexes 0..3, the index size_t(type) reads back. A value that is
        // not a number becomes 0.
        std::array<int, 4> digits { 0, 0, 0, 0 };
        QString last = key;
        for (const Variant &row : rows.toList()) {
            if (!row.isArray())
                continue;
            for (int i = 0; i < 4; ++i)
                digits[size_t(i)] = int(row.at(i + 1).toInt64Or(0));
            // Each returned row is cached under its own normalised code, so several currencies
            // could be stored by one call.
            last = row.at(0).toString().trimmed().toUpper();
            m_currencies.insert(last, digits);
        }
        // A code the server does not return is cached as all zeros: it shows no decimals and is
        // never queried again. If rows came back but none was cached under the key, the key takes
        // the digits of the last row read.
        if (!m_currencies.contains(key))
            m_currencies.insert(key, rows.length() > 0 ? digits : std::array<int, 4> { 0, 0, 0, 0 });
        cached = m_currencies.constFind(key);
    }
    return cached.value()[size_t(type)];
}

// Records that the fields in `fieldList` take their decimals from the currency held in
// `currencyField`, or from the local currency when the field is null, for kind `type`. Keys
// compare regardless of case, so registering the same source and kind again replaces its list
// instead of adding a second one.
void TdmBase::RegisterCurrencyFields(Field *currencyField, TCurrencyDigitType type, const QString &fieldList)
{
    const QString source = currencyField ? currencyField->fieldName() : QLatin1String(LocalCurrency);
    const QString key = source + QStringLiteral("||") + DigitTypeName(type);
    bool replaced = false;
    for (auto &entry : m_registry) {
        if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
            entry.second = fieldList;
            replaced = true;
        }
    }
    if (!replaced)
        m_registry.append({ key, fieldList });
    // Clearing the lookup cache and bumping the generation makes every cached registration resolve
    // again, including those that showMoney handlers hold.
    m_fieldRegistrations.clear();
    ++m_registryGeneration;
    if (!currencyField)
        return;
    // Keyed by upper-cased name, the form in which ApplyCurrencyOf and digitsOfSource look the
    // field up.
    m_currencyFields.insert(currencyField->fieldName().toUpper(), currencyField);
    // A handler already on the field is kept. Only a field without one gets a handler that
    // re-applies its lists with the field's new text as the code.
    if (!currencyField->onChange()) {
        currencyField->setOnChange([this](Field &f) { ApplyCurrencyOf(&f.dataSet(), &f, f.asString()); });
    }
}

// Reads the local currency code once, keeps it for digitsOfSource, then installs formats for every
// non-blank list registered under the local source, kind by kind. Without a broker the code is
// empty, CurrencyDigits returns -1, and the lists get the general numeric edit format.
void TdmBase::ApplyLocalCurrency()
{
    const QString code = Brokers() ? Brokers()->GetSystemSetting(QLatin1String(LocalCurrency)) : QString();
    m_localCurrency = code;
    for (TCurrencyDigitType kind : Kinds) {
        const QString key = QLatin1String(LocalCurrency) + QStringLiteral("||") + DigitTypeName(kind);
        for (const auto &entry : std::as_const(m_registry)) {
            if (entry.first.compare(key, Qt::CaseInsensitive) == 0 && !entry.second.trimmed().isEmpty())
                InstallNumberFields(entry.second, CurrencyDigits(code, kind), true);
        }
    }
}

// With a currency field given, only that field's lists are refreshed. With null, every registered
// currency field is gathered once, limited to `dataSet` when one is given. An empty `code` means
// each field's own current value is used. Fields whose dataset is not active are skipped.
void TdmBase::ApplyCurrencyOf(ClientDataSet *dataSet, Field *currencyField, const QString &code)
{
    QList<Field *> fields;
    if (currencyField) {
        fields.append(currencyField);
    } else {
        for (const auto &entry : std::as_const(m_registry)) {
            // The local source finds no entry in m_currencyFields unless a field bears that very
            // name, so it drops out here.
            const QString source = entry.first.section(QStringLiteral("||"), 0, 0);
            Field *field = m_currencyFields.value(source.toUpper());
            if (field && !fields.contains(field) && (!dataSet || &field->dataSet() == dataSet))
                fields.append(field);
        }
    }
    for (Field *field : std::as_const(fields)) {
        if (!field->dataSet().isActive())
            continue;
        const QString currency = code.isEmpty() ? field->asString() : code;
        for (TCurrencyDigitType kind : Kinds) {
            const QString key = field->fieldName() + QStringLiteral("||") + DigitTypeName(kind);
            for (const auto &entry : std::as_const(m_registry)) {
                if (entry.first.compare(key, Qt::CaseInsensitive) == 0 && !entry.second.trimmed().isEmpty())
                    InstallNumberFields(entry.second, CurrencyDigits(currency, kind), true);
            }
        }
    }
}

// Parses `fieldList` as semicolon-separated 'dataset:field,field' groups and gives each numeric
// field listed the edit format for `digits`. For example, 2 gives '##0.##', 0 gives '##0', and -1
// falls back to NumberFieldEditFormat().
void TdmBase::InstallNumberFields(const QString &fieldList, int digits, bool money)
{
    QString editFormat = digits >= 0 ? QStringLiteral("##0") : NumberFieldEditFormat();
    if (digits > 0)
        editFormat += QLatin1Char('.') + QString(digits, QLatin1Char('#'));
    const QStringList groups = fieldList.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &group : groups) {
        const qsizetype colon = group.indexOf(QLatin1Char(':'));
        // Groups without a colon, unknown datasets, unknown fields and non-numeric fields are all
        // passed over silently.
        if (colon < 0)
            continue;
        ClientDataSet *dataSet = findDataSet(group.left(colon).trimmed());
        if (!dataSet)
            continue;
        RecordEventSuspension suspended(*dataSet);
        const QStringList names = group.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            Field *field = dataSet->findField(name.trimmed());
            if (!field || !tessaro::FieldTypes::isNumeric(field->dataType()))
                continue;
            // A display handler already present wins. Only money lists get showMoney, and each
            // field's handler owns its own Registration copy, refreshed whenever its generation
            // differs from the current one.
            if (!field->onGetText() && money) {
                field->setOnGetText([this, remembered = Registration()](
                                        Field &f, QString &t, bool) mutable { showMoney(f, t, remembered); });
            }
            field->setEditFormat(editFormat);
            // The entry handler is installed for money and non-money lists alike, again only when
            // the field has none.
            if (!field->onSetText())
                field->setOnSetText([this](Field &f, const QString &t) { NumberFieldSetText(f, t); });
        }
    }
}

// Resolves a registry source to decimals. The local source uses the stored local code, falling
// back to the setting when ApplyLocalCurrency has not filled it. Any other source names a
// registered currency field, whose current text is the code. An unknown field or a closed dataset
// gives -1.
int TdmBase::digitsOfSource(const QString &source, TCurrencyDigitType type)
{
    QString code;
    if (source.compare(QLatin1String(LocalCurrency), Qt::CaseInsensitive) == 0) {
        code = m_localCurrency;
        if (code.isEmpty() && Brokers())
            code = Brokers()->GetSystemSetting(QLatin1String(LocalCurrency));
    } else {
        const Field *field = m_currencyFields.value(source.toUpper());
        if (!field || !field->dataSet().isActive())
            return -1;
        code = field->asString();
    }
    return CurrencyDigits(code, type);
}

// Finds which registry entry lists this field and caches the answer by upper-cased field name
// until the registry changes. Matching goes by field name alone, so same-named fields of different
// datasets share one registration. The first entry that lists the field decides, and its kind
// stays -1 if its kind name matches none of Kinds. For example, entry 'CURR||cdtMoney' with list
// 'cdsMain:AMT' gives AMT source 'CURR' and kind int(cdtMoney).
TdmBase::Registration TdmBase::registrationOf(const Field &field)
{
    const QString name = field.fieldName().toUpper();
    auto found = m_fieldRegistrations.constFind(name);
    if (found == m_fieldRegistrations.constEnd()) {
        QPair<QString, int> registration { QString(), -1 };
        for (const auto &entry : std::as_const(m_registry)) {
            if (!listsField(entry.second, field.fieldName()))
                continue;
            const QString kindName = entry.first.section(QStringLiteral("||"), 1);
            for (TCurrencyDigitType kind : Kinds) {
                if (DigitTypeName(kind).compare(kindName, Qt::CaseInsensitive) == 0)
                    registration = { entry.first.section(QStringLiteral("||"), 0, 0), int(kind) };
            }
            break;
        }
        found = m_fieldRegistrations.insert(name, registration);
    }
    // The current generation is stamped in, so a remembered copy stays valid until the next
    // registration.
    return { m_registryGeneration, found->first, found->second };
}

// An unregistered field gives -1, which NumberTexts receives unchanged.
int TdmBase::FieldDigits(const Field &field)
{
    const Registration r = registrationOf(field);
    return r.kind < 0 ? -1 : digitsOfSource(r.source, TCurrencyDigitType(r.kind));
}

void TdmBase::showMoney(Field &field, QString &text, Registration &remembered)
{
    // A null value shows as empty text.
    text.clear();
    const Variant value = field.value();
    if (value.isNull())
        return;
    // Display handlers run for every cell: the registration is looked up again only after a change.
    if (remembered.generation != m_registryGeneration)
        remembered = registrationOf(field);
    const int digits
        = remembered.kind < 0 ? -1 : digitsOfSource(remembered.source, TCurrencyDigitType(remembered.kind));
    text = NumberTexts::showMoney(value.toDouble(), digits, m_moneyAutoZero, m_moneyThousand);
}

// Produces the same text as showMoney, but goes through the registration cache on every call
// instead of keeping a remembered copy.
void TdmBase::MoneyFieldGetText(Field &field, QString &text, bool)
{
    text.clear();
    if (field.isNull())
        return;
    text = NumberTexts::showMoney(field.asFloat(), FieldDigits(field), m_moneyAutoZero, m_moneyThousand);
}

// Parses the typed text and rounds it to the field's decimals. It then checks the value against
// the first loaded column limit whose name matches the field. A value beyond the column's maximum,
// on either side, is reported and stored as 0. An unparsable limit, or one with no computable
// maximum, leaves the rounded value as it is.
void TdmBase::NumberFieldSetText(Field &field, const QString &text)
{
    const int digits = FieldDigits(field);
    double value = NumberTexts::roundTo(NumberTexts::enterNumber(text), digits);
    for (const auto &limit : std::as_const(m_columnLimits)) {
        if (limit.first.compare(field.fieldName(), Qt::CaseInsensitive) != 0)
            continue;
        int precision = 0, scale = 0;
        if (!NumberTexts::parseLimit(limit.second, precision, scale))
            break;
        const std::optional<QString> maximum = NumberTexts::columnMaximum(precision, scale, digits);
        if (!maximum)
            break;
        // A positive side means above the maximum; a negative side means below its negative, which
        // is why the message then shows the maximum with a leading '-'.
        const int side = NumberTexts::compareToLimit(value, *maximum);
        if (side != 0) {
            if (Brokers()) {
                Brokers()->ShowMessageId(QStringLiteral("E"),
                    side > 0 ? QStringLiteral("100280") : QStringLiteral("100288"),
                    { field.displayLabel(), side > 0 ? *maximum : QLatin1Char('-') + *maximum });
            }
            value = 0.0;
        }
        // Only the first limit with the field's name is ever used.
        break;
    }
    field.setAsFloat(value);
}

// Asks the server (NUMFD, 01) for the numeric columns of `table`. Each row gives a name and two
// parts, which are stored joined as 'a.b' for NumberTexts::parseLimit. A name already present
// keeps its first limit, so loading further tables never overrides it. Rows with fewer than three
// values, or with a blank name, are ignored.
void TdmBase::LoadColumnLimits(const QString &table)
{
    if (table.trimmed().isEmpty() || !Brokers())
        return;
    Variant rows;
    if (!Brokers()->QueryData(
            QStringLiteral("NUMFD"), QStringLiteral("01"), Variant::fromList({ table.trimmed() }), rows))
        return;
    if (!rows.isArray())
        return;
    for (const Variant &row : rows.toList()) {
        if (!row.isArray() || row.length() < 3)
            continue;
        const QString name = row.at(0).toString().trimmed();
        bool present = false;
        for (const auto &limit : std::as_const(m_columnLimits))
            present = present || limit.first.compare(name, Qt::CaseInsensitive) == 0;
        if (!present && !name.isEmpty())
            m_columnLimits.append(
                { name, row.at(1).toString().trimmed() + QLatin1Char('.') + row.at(2).toString().trimmed() });
    }
}

// Reads the user's stored options as XML. A child element of the root that is present sets its
// flag true only for the text 'True' in any case, and false for anything else; an absent child
// keeps the current value. An empty answer, unparsable XML or a throwing call leaves all four
// flags unchanged. Unlike SetNumberOptions, it does not redraw bound controls.
void TdmBase::LoadNumberOptions()
{
    if (!Brokers())
        return;
    try {
        const Variant answer = Brokers()->CallCounter(QStringLiteral("GetUserDefine"),
            Variant::fromList({ Brokers()->CompanyId(), Brokers()->UserId(), Brokers()->ProgramCode(),
                QStringLiteral("NumberFieldsSetting") }));
        const QByteArray xml = answer.toString().toUtf8();
        if (xml.trimmed().isEmpty())
            return;
        pugi::xml_document document;
        if (!document.load_buffer(xml.constData(), size_t(xml.size())))
            return;
        const pugi::xml_node root = document.document_element();
        auto read = [&root](const char *name, bool &option) {
            const pugi::xml_node node = root.child(name);
            if (node)
                option
                    = QString::fromUtf8(node.text().get()).trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive)
                    == 0;
        };
        read("QuantityFieldAutoZero", m_quantityAutoZero);
        read("QuantityFieldThousand", m_quantityThousand);
        read("MoneyFieldAutoZero", m_moneyAutoZero);
        read("MoneyFieldThousand", m_moneyThousand);
    } catch (const std::exception &) {
        // The defaults stay.
    }
}
