#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace tessaro {
class ClientDataSet;
}

// What the maintenance window needs of a condition builder: a default row
// limit, a modal run, and the condition text, order keys and row limit the
// user confirmed.
class TConditionBuilder
{
public:
    struct Setup {
        tessaro::ClientDataSet *master = nullptr;
        QString masterTable;
        int sqlType = 0;
        QString queryFieldList;
        QString keyFields;
    };

    virtual ~TConditionBuilder();
    virtual void SetDefaultLimit(int rows) = 0;
    // Shows the builder modally; true when the user confirmed.
    virtual bool Execute(QWidget *parent) = 0;
    // An SQL WHERE fragment over the master table; "1=1" for every row.
    virtual QString Condition() const = 0;
    virtual QString OrderKeys() const = 0;
    virtual int Limit() const = 0;
};

// The built-in builder: one column, a comparison and a value, quoted as the
// condition text requires, so that what the user types is always a value.
// `text` gives a built-in text in the window's language.
std::unique_ptr<TConditionBuilder> CreateSimpleConditionBuilder(
    const TConditionBuilder::Setup &setup, std::function<QString(const char *chinese, const char *english)> text);

// Condition text pieces.
namespace ConditionText {
// A text value in single quotes with inner quotes doubled.
QString quoted(const QString &value);
// One test in parentheses: column, operator ("=", "<>", ">=", "<=", "like"), value.
QString test(const QString &column, const QString &op, const QString &value, bool numeric);
} // namespace ConditionText
