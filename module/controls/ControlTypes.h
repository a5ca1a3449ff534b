#pragma once

#include <QObject>
#include <QString>

namespace tessaro {
class DataSource;
}

// Settings shared by several controls, readable and writable by their names
// ("lpAbove", "psLeft") for language packages and layout documents.
namespace KlControls {
Q_NAMESPACE

// Where a captioned control's label sits.
enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };
Q_ENUM_NS(TLabelPosition)

// Side of its control on which an attached label sits.
enum TPosition { psTop, psLeft, psRight, psBottom };
Q_ENUM_NS(TPosition)

// Side of a check box's text: right justify puts the image left of the text.
enum TAlignment { taLeftJustify, taRightJustify };
Q_ENUM_NS(TAlignment)

enum TCheckBoxState { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };
Q_ENUM_NS(TCheckBoxState)

} // namespace KlControls

// What a data-aware control tells attached labels about its column.
class TDataAwareControl
{
public:
    virtual ~TDataAwareControl() = default;
    virtual tessaro::DataSource *DataSource() const = 0;
    virtual QString DataField() const = 0;
};

class QWidget;

namespace KlControls {
// Whether a layout of the widget's parent places the widget; attached labels
// and buttons then leave their place to it.
bool IsLaidOut(const QWidget *widget);
// Sends the window of `control` the F2 lookup request for it.
void SendF2Request(QWidget *control);
// The display label of the column a data-aware control is bound to; empty when none.
QString DisplayLabelOf(const QWidget *control);
// The edit's input mask for a column's edit mask ("9999/99/99;1; ": mask
// characters, whether literals are kept, the blank character); empty for none.
QString InputMaskOf(const QString &editMask);
} // namespace KlControls
