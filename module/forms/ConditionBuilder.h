#pragma once

#include <QString>

class QWidget;

// What the maintenance window needs of a condition builder: a default row
// limit, a modal run, and the condition text, order keys and row limit the
// user confirmed.
class TConditionBuilder
{
public:
    virtual ~TConditionBuilder();
    virtual void SetDefaultLimit(int rows) = 0;
    // Shows the builder modally; true when the user confirmed.
    virtual bool Execute(QWidget *parent) = 0;
    // An SQL WHERE fragment over the master table; "1=1" for every row.
    virtual QString Condition() const = 0;
    virtual QString OrderKeys() const = 0;
    virtual int Limit() const = 0;
    // Refills what the window offers of the user's saved conditions.
    virtual void RefreshSavedConditions() { }
};
