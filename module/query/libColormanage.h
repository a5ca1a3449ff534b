#pragma once

#include "core/Variant.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

struct TCellColors;

namespace tessaro {
class ClientDataSet;
}

// Colour rules of a program: one XML document per program ("colormanager"
// with a "head" and a "body" section) says which controls, grid rows and
// body cells are drawn in which colours. The server decides which rows meet
// which condition and hands the client, per master row, one attribute text
// per coloured component ("colorx=255;bkcolor=...;bold=Y;msg=...;"); here
// those texts are read and painted.
namespace Colormanage {

// The error of a definition text that is not XML.
QString BadDocumentText();

// A colour number (red in the low byte, then green, then blue); nullopt for
// text that is no such number.
std::optional<QColor> ColorOfNumber(const QString &text);
int NumberOfColor(const QColor &color);
// Red, green and blue each replaced by 255 minus its value.
QColor ContrastColor(const QColor &color);
// The value of `name` in an attribute text; a lone "'" counts as empty.
QString AttributeValue(const QString &attributes, const QString &name);

} // namespace Colormanage

struct TColorCondition {
    QString Value; // SQL over the master table ("$$": the company database)
    QString ColorX;
    QString BkColor;
    QString Msg;
    bool Selected = false; // chosen for the colour filter
};
using TColorConditions = QList<TColorCondition>;

struct TColorComponent {
    QString Name;
    QPointer<QWidget> Control;
    QString SubName; // a body grid column coloured alone
    TColorConditions Conditions;
    // The control's own look before colouring.
    QColor SavedFontColor;
    bool SavedBold = false;
    bool SavedItalic = false;
    QColor SavedColor { 255, 255, 255 };
    bool Saved = false;
};

// The coloured components of one section of a window.
class TColorComponents
{
public:
    // Reads the section's enabled components, in document order. In the
    // "body" section every name but the body grid's names a column of that
    // grid. An empty document gives none; text that is not XML raises
    // tessaro::Exception(BadDocumentText()).
    void Load(const QString &document, const QString &section, QWidget *form,
        const QString &bodyGrid = QStringLiteral("gdBody1"));

    QList<TColorComponent> &Items() { return m_items; }
    const QList<TColorComponent> &Items() const { return m_items; }
    bool IsEmpty() const { return m_items.isEmpty(); }
    // By control name and sub-name together, or (empty control name) by sub-name alone.
    TColorComponent *Find(const QString &controlName, const QString &subName);

    // Further colour packets are fetched only while fewer colour rows than
    // this are held (the master's rows; -1: no limit).
    void SetFetchLimit(int rows) { m_fetchLimit = rows; }

    // The look of every component that is not a grid, kept and put back.
    void SaveControlColors();
    void RestoreControlColors();

    // Colours one cell of `grid`: the row's colour row is found by its key
    // values in `colors`. A component whose attributes cannot be read is
    // skipped. Answers whether anything was applied.
    bool PaintCell(const QWidget *grid, tessaro::ClientDataSet *colors, const QStringList &keyFields,
        const tessaro::VariantList &keyValues, const QString &fieldName, TCellColors &cell) const;

    // Restores the controls, then colours every component's control from the
    // colour row of the given keys (columns named like the controls). A
    // missing column ends the colouring of the row.
    void ColourControls(
        tessaro::ClientDataSet *colors, const QStringList &keyFields, const tessaro::VariantList &keyValues);

    // The "msg" of the grid's whole-row column for a row; empty when none.
    static QString RowMessage(tessaro::ClientDataSet *colors, const QString &gridName, const QStringList &keyFields,
        const tessaro::VariantList &keyValues, int fetchLimit = -1);

private:
    QList<TColorComponent> m_items;
    int m_fetchLimit = -1;
};

// The text of one colour row's column, found by key values without moving
// `colors`; fetches further packets while the row may still come and fewer
// than `fetchLimit` rows are held (-1: no limit). nullopt when there is no
// such row or column.
std::optional<QString> ColourAttributes(tessaro::ClientDataSet *colors, const QStringList &keyFields,
    const tessaro::VariantList &keyValues, const QString &column, int fetchLimit = -1);

// The master condition of the colour filter: the selected conditions joined
// by "or", combined with the current condition, "$$" made the database's
// own prefix. Without a selected condition, the current condition.
QString ColourFilterText(
    const TColorConditions &conditions, const QString &currentCondition, const QString &databaseName);
