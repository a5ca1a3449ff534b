// TdmBase: row-level base-data rights, asked of the application server.
#include "datamodules/BaseCD.h"

#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/FieldType.h"
#include "datamodules/FieldWriter.h"
#include "session/Brokers.h"

#include <QSet>

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;

namespace {

// Numeric, date/time and byte values go into the server condition as bare text. Every other type
// is quoted, with inner quotes doubled.
bool standsUnquoted(FieldType type)
{
    using namespace tessaro::FieldTypes;
    return isNumeric(type) || isTemporal(type) || type == FieldType::Bytes;
}

// 'TAB.COL' gives 'COL'; a name without a dot is returned whole.
QString afterDot(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.mid(dot + 1);
}

// The keys of the rows outside the limit, four at the most, into `text`;
// the first of them becomes the current row.
void listRefusedKeys(ClientDataSet &dataSet, const QStringList &keyList, const QSet<QString> &permitted, QString &text)
{
    ControlsHeldBack held(dataSet);
    QStringList refused;
    tessaro::Bookmark firstRefused = tessaro::NoBookmark;
    dataSet.first();
    while (!dataSet.eof()) {
        QStringList parts;
        for (const QString &k : std::as_const(keyList)) {
            const Field *field = dataSet.findField(afterDot(k.trimmed()));
            const QString v = field ? field->asString() : QString();
            // Each part is padded with spaces to the field's size before joining with '-', and
            // that padded form is what gets looked up in `permitted`.
            parts.append(field && field->size() > 0 ? v.leftJustified(field->size(), QLatin1Char(' ')) : v);
        }
        const QString key = parts.join(QLatin1Char('-'));
        if (!permitted.contains(key)) {
            if (firstRefused == tessaro::NoBookmark)
                firstRefused = dataSet.bookmark();
            refused.append(key);
            // Stops at the fourth refused key and ends the list with ';...'. Fewer refusals are
            // joined without the mark.
            if (refused.size() == 4) {
                text = refused.join(QLatin1Char(';')) + QStringLiteral(";...");
                break;
            }
        }
        dataSet.next();
    }
    if (text.isEmpty())
        text = refused.join(QLatin1Char(';'));
    if (firstRefused != tessaro::NoBookmark)
        dataSet.gotoBookmark(firstRefused);
}

} // namespace

// Builds an 'and'-joined condition from the key values of the source row, then asks
// GetBaseLimitedRecs how many of `dataSet`'s rows the user may use. It returns false with `text`
// set when rows are refused. A missing, closed or empty dataset, a missing application server, or
// a failed call all return true, the last after an alert. Prefixes starting with F take their keys
// and table from the D11 settings and cdsBody1; other prefixes use the key fields of the main
// dataset.
bool TdmBase::CheckBaseRights(ClientDataSet *dataSet, const QString &prefixText, QString &text)
{
    text.clear();
    if (!dataSet || !dataSet->isActive() || dataSet->isEmpty())
        return true;
    QString prefix = prefixText.trimmed();
    if (!prefix.endsWith(QLatin1Char('_')))
        prefix += QLatin1Char('_');
    const QStringList keyList = sessionValue(prefix + QStringLiteral("KEY")).split(QLatin1Char(','), Qt::SkipEmptyParts);

    QStringList sourceFields;
    QString table;
    ClientDataSet *source = nullptr;
    if (prefix.startsWith(QLatin1Char('F'), Qt::CaseInsensitive)) {
        sourceFields = sessionValue(QStringLiteral("D11_KEY")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        table = sessionValue(QStringLiteral("D11_TABLE"));
        source = findDataSet(QStringLiteral("cdsBody1"));
    } else {
        sourceFields = KeyFields().split(QLatin1Char(','), Qt::SkipEmptyParts);
        table = sessionValue(prefix + QStringLiteral("TABLE"));
        source = cdsMain();
    }

    QStringList items;
    int next = 0;
    for (const QString &raw : std::as_const(sourceFields)) {
        const QString name = afterDot(raw.trimmed());
        const Field *field = source ? source->findField(name) : nullptr;
        if (!field)
            continue;
        // Source key fields map by position onto the prefix's KEY list; past its end a field keeps
        // its own name. A 'TABLE.COL' entry replaces the table. For example, KEY 'T.A' with a
        // string source field holding x gives T.A='x'.
        QString target = next < keyList.size() ? keyList.at(next).trimmed() : name;
        ++next;
        QString targetTable = table;
        const qsizetype dot = target.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            targetTable = target.left(dot);
            target = target.mid(dot + 1);
        }
        const QString value = standsUnquoted(field->dataType())
                                      ? field->asString()
                                      : QLatin1Char('\'') + field->asString().replace(QLatin1Char('\''), QStringLiteral("''"))
                                                + QLatin1Char('\'');
        items.append(targetTable + QLatin1Char('.') + target + QLatin1Char('=') + value);
    }

    const tessaro::AutomationRef server = AppServer().objectOrNull();
    if (!server)
        return true;
    const int rows = dataSet->recordCount();
    Variant answer;
    try {
        answer = server->call(QStringLiteral("GetBaseLimitedRecs"), prefix, items.join(QStringLiteral(" and ")),
                              qint64(rows));
    } catch (const std::exception &e) {
        Alert({}, QStringLiteral("BaseCD-876(对单身或子单身加基础数据权限时出错):") + tessaro::messageOf(e));
        return true;
    }

    bool allowed = true;
    try {
        const qint64 n = answer.at(0).toInt64();
        // Both 0 and a count equal to the row count are treated as allowed. A negative count
        // refuses every row and is reported as 'ALL'.
        if (n == 0 || n == rows)
            return true;
        allowed = false;
        if (n < 0) {
            text = QStringLiteral("ALL");
            return false;
        }
        QSet<QString> permitted;
        for (const Variant &key : answer.at(1).toList())
            permitted.insert(key.toString());
        listRefusedKeys(*dataSet, keyList, permitted, text);
    } catch (const std::exception &e) {
        Alert({}, QStringLiteral("BaseCD-876(解读对单身或子单身加基础数据权限的结果时出错):") + tessaro::messageOf(e));
    }
    return allowed;
}

// Applies only when an H11 key is configured. It checks the first dataset other than cdsBody1
// whose master is cdsMain. A refusal of every row and a partial refusal show different messages;
// the partial one lists the refused keys one per line.
bool TdmBase::CanChangeRecord()
{
    if (sessionValue(QStringLiteral("H11_KEY")).trimmed().isEmpty())
        return true;
    ClientDataSet *nested = nullptr;
    for (ClientDataSet *dataSet : DataSets()) {
        if (dataSet->objectName() != QLatin1String("cdsBody1") && dataSet->master() == cdsMain()) {
            nested = dataSet;
            break;
        }
    }
    if (!nested)
        return true;
    QString text;
    if (CheckBaseRights(nested, QStringLiteral("H11"), text))
        return true;
    if (Brokers()) {
        if (text == QLatin1String("ALL"))
            Brokers()->ShowMessageId(QStringLiteral("E"), QStringLiteral("200570"));
        else
            Brokers()->ShowMessageId(QStringLiteral("E"), QStringLiteral("200571"),
                                     {QStringLiteral("\r\n\r\n") + QString(text).replace(QLatin1Char(';'), QStringLiteral("\r\n"))});
    }
    return false;
}

ClientDataSet *TdmBase::findDataSet(const QString &name) const
{
    for (ClientDataSet *dataSet : DataSets()) {
        if (dataSet->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return dataSet;
    }
    return nullptr;
}
