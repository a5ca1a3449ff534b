#pragma once

#include "query/KlColorQBE.h"
#include "query/libColormanage.h"

#include <QObject>
#include <QPointer>

class QMenu;
class TColourView;
class TdmBase;
struct TCellColors;

namespace tessaro {
class ClientDataSet;
class Field;
} // namespace tessaro

// A maintenance window's colour management: the rules of the program read
// once at the first show, the browse and body grids' cells, the edit
// fields after every move, the row's rule text as the grid's hint, the
// colour menu and the colour-filter window. Owned by the window; nothing
// here stops the window: a failure is logged and leaves the colours off.
class TColorManager : public QObject
{
    Q_OBJECT
public:
    // The window behind `view` outlives its colour management; `parent` owns it.
    TColorManager(TColourView &view, QObject *parent);
    ~TColorManager() override;

    // Reads the rules and builds menu, filter window and the button's state.
    // Raises tessaro::Exception for a definition that is not XML.
    void Load();
    bool Loaded() const { return m_loaded; }
    // Colour management on for the window (the user preference at opening).
    bool Active() const { return m_active; }
    void SetActive(bool on) { m_active = on; }

    TColorComponents &Head() { return m_head; }
    TColorComponents &Body() { return m_body; }
    QMenu *ColorMenu() const { return m_menu; }
    TColorQBEForm *FilterForm() const { return m_filterForm; }
    // The conditions of the browse grid's rows, with their Selected flags.
    TColorConditions &HeadConditions() { return m_conditions; }

    // Cells: the browse grid's (the master's fields read the painted row)
    // and the body grid's (the body's fields read the painted row).
    void PaintHeadCell(tessaro::Field *field, TCellColors &colors);
    void PaintBodyCell(QWidget *grid, tessaro::Field *field, TCellColors &colors);
    // The rule text of a browse grid row (0-based), for its hint.
    QString RowHint(int row);
    // The edit fields after the master moved.
    void ColourControls();
    void SaveControlColors();
    void RestoreControlColors();
    // Colour management off: the controls back as they were, nothing painted.
    void SwitchOff();

    // Shows the filter window; true when the user confirmed.
    bool ExecuteFilterForm();
    // Marks condition `index` alone as selected.
    void SelectOnly(int index);
    // The master condition for the current selection.
    QString FilterText(const QString &currentCondition) const;

signals:
    // A colour menu item was chosen (its condition is selected alone).
    void ColourRuleChosen(int index);

private:
    bool painting() const;
    QStringList masterKeys() const;
    tessaro::VariantList masterKeyValues() const;
    QString readDocument() const;
    void buildMenu();
    void alert(const QString &text) const;
    tessaro::ClientDataSet *masterRows() const;

    TColourView &m_view;
    TColorComponents m_head;
    TColorComponents m_body;
    TColorConditions m_conditions;
    QMenu *m_menu = nullptr;
    QPointer<TColorQBEForm> m_filterForm; // the window owns it
    bool m_loaded = false;
    bool m_active = false;
};
