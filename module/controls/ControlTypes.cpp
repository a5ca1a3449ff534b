#include "controls/ControlTypes.h"

#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "forms/VoredirCF.h"

#include <QCoreApplication>
#include <QLayout>
#include <QWidget>

namespace KlControls {

namespace {
bool layoutHolds(const QLayout *layout, const QWidget *widget)
{
    if (!layout)
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        if (layoutHolds(item->layout(), widget))
            return true;
    }
    return false;
}
} // namespace

bool IsLaidOut(const QWidget *widget)
{
    const QWidget *parent = widget ? widget->parentWidget() : nullptr;
    return parent && layoutHolds(parent->layout(), widget);
}

void SendF2Request(QWidget *control)
{
    if (!control)
        return;
    LookupRequestEvent request(LookupRequestEvent::F2, control);
    QCoreApplication::sendEvent(control->window(), &request);
}

QString DisplayLabelOf(const QWidget *control)
{
    const auto *aware = dynamic_cast<const TDataAwareControl *>(control);
    if (!aware || !aware->DataSource() || aware->DataField().isEmpty())
        return {};
    tessaro::ClientDataSet *ds = aware->DataSource()->dataSet();
    tessaro::Field *field = ds ? ds->findField(aware->DataField()) : nullptr;
    return field ? field->displayLabel() : QString();
}

} // namespace KlControls
