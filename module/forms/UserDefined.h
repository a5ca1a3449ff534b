#pragma once

#include "core/Variant.h"
#include "data/ClientDataSet.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QWidget;
class TfrmSingle;

// One source column of a user-defined column's value: the reference as the
// definition writes it and the column it names, if any.
struct TUDFRelatedField {
    QString SourceName;
    tessaro::Field *SourceField = nullptr;
};
using TUDFRelatedFields = QList<TUDFRelatedField>;

// How one user-defined column gets its value: the value query, asked with
// the current values of its sources.
struct TUDFField {
    QString TargetField;
    TUDFRelatedFields Sources;
    QString ValueQuery;

    bool DependsOn(const tessaro::Field *field) const;
};
using TUDFFields = QList<TUDFField>;

namespace Udf {

// What the layout document answers for a setting it does not carry.
extern const QString MissingSetting;

// "UDF01" ... "UDF99", "UDF100".
QString ColumnName(int number);
// The definition query of a program's group; `filter` "Y" only definitions
// with sources, "N" only those without, anything else all of them.
QString DefinitionSql(const QString &program, const QString &group, const QString &filter);
// The pieces of a source list up to the first empty one.
QStringList SourcePieces(const QString &list);
// Table and column of a source reference ("CNDTA.TA046N": CNDTA, TA046);
// false when it names no column.
bool SplitReference(const QString &reference, QString *table, QString *column);
// A setting as callers use it: the missing answer counts as empty.
QString SettingText(const QString &setting);

} // namespace Udf

// The user-defined columns of a single-table window and, once a body is
// attached, of its body: the editors of the page "tbsUDF", captions from the
// server, values from the definitions kept by the server per company and
// program, the F2 lookups and the lookup hints.
class TUserFields
{
public:
    explicit TUserFields(TfrmSingle &form);
    ~TUserFields();
    TUserFields(const TUserFields &) = delete;
    TUserFields &operator=(const TUserFields &) = delete;

    // Builds the editors edUDFnn (text and number columns) and the
    // drop-downs cboUDFnn on `page`; SetupMaster binds those with a column.
    void BuildPage(QWidget *page);

    // Binds the editors to their master columns and gives both captions.
    void SetupMaster();
    // Reads the definitions of a group of a program.
    TUDFFields LoadDefinitions(const QString &program, const QString &group, const QString &filter);
    // Reads the definitions with sources and makes their source columns
    // report changes to the window.
    TUDFFields HookSources(const QString &program, const QString &group);
    // The master's definitions with sources, read once at start.
    const TUDFFields &MasterDefinitions() const { return m_master; }
    void SetMasterDefinitions(const TUDFFields &definitions) { m_master = definitions; }

    // The column a source reference names: a master column, or a body
    // column once a body is attached.
    tessaro::Field *SourceField(const QString &reference) const;
    // The value of one definition; `values` give sources without a column
    // by their reference. Raises when the server refuses the query.
    QString QueryValue(const TUDFField &definition, const QHash<QString, QString> *values) const;
    // A source column changed: its dependants in the same row are computed
    // again; master columns that body definitions use mark those body
    // columns for the recomputation after the master is posted.
    void SourceChanged(tessaro::Field &field);
    // Writes every definition's value into the current row of `dataSet`.
    void FillDefaults(tessaro::ClientDataSet &dataSet, const TUDFFields &definitions);
    // The F2 lookup of a user-defined editor (`editor`) or body column
    // (`column` of the grid `gridName`).
    void Lookup(tessaro::ClientDataSet *dataSet, QWidget *editor, tessaro::Field *column, const QString &gridName);
    // The lookup hints of the master's editors.
    void SetHints();

    // ---- the body of a master-detail window
    // Captions of the body's user-defined columns (the company's or the
    // dictionary's, else numbered), which stay hidden unless configured,
    // and the hooks of the body definitions with sources.
    void AttachBody(tessaro::ClientDataSet *body, const QString &bodyTable);
    // The same for the dataset of a body grid, whose name then finds the
    // columns' settings in the layout document.
    void AttachBodyGrid(QAbstractItemView *grid, tessaro::ClientDataSet *body, const QString &bodyTable);
    // The F2 lookup of a body column in the attached grid.
    void BodyLookup(tessaro::Field *column);
    // The drop-down items ("caption<TAB>value") of a body column the layout
    // makes a drop-down; empty for a lookup column.
    QStringList BodyComboItems(tessaro::Field *column) const;
    tessaro::ClientDataSet *Body() const { return m_body; }
    const TUDFFields &BodyDefinitions() const { return m_bodyDefinitions; }
    // The body's defaults of a new row: every body definition.
    void FillBodyDefaults(tessaro::ClientDataSet &body);
    // The value of a body column for the body's current row (empty when no
    // definition computes it); raises when the server refuses the query.
    tessaro::Variant BodyValue(tessaro::ClientDataSet &body, const QString &column) const;
    // The hint of a body column's lookup editor: "[F2]" and the phrase or
    // query text, by the column's DataSource setting in `gridName`.
    QString BodyColumnHint(const QString &gridName, tessaro::Field *column) const;
    QString BodyGridName() const { return m_bodyGrid; }

private:
    struct Hook {
        tessaro::Field *field;
        QPointer<tessaro::ClientDataSet> dataSet; // the field lives as long as its dataset
        std::function<void(tessaro::Field &)> previous;
    };

    QString setting(QWidget *editor, tessaro::Field *column, const QString &gridName, const QString &name) const;
    QString langText(const char *key, const char *fallback) const;
    void hook(tessaro::Field *field);
    void recompute(tessaro::ClientDataSet &dataSet, const TUDFFields &definitions, tessaro::Field &changed);
    void writeComputed(tessaro::Field *target, const std::function<QString()> &value, bool &reported);
    void reportWriteError(const tessaro::Field *target);
    void alert(const QString &text) const;

    TfrmSingle &m_form;
    TUDFFields m_master;
    TUDFFields m_bodyDefinitions;
    QPointer<tessaro::ClientDataSet> m_body;
    QString m_bodyTable;
    QString m_bodyGrid = QStringLiteral("gdBody1");
    QList<Hook> m_hooks;
    QSet<QString> m_computing; // targets being computed, against definitions that feed each other
    QStringList m_affectedBody;
};
