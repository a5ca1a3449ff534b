#include "forms/HintTiming.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

namespace {

// How soon a hint appears is a style matter in Qt.
class HintTimingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return HintTiming::PauseMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// How long it stays is the widget's tool-tip duration, which Qt otherwise
// works out from the text's length (about 10 s). A widget that chose its
// own duration keeps it.
class HintDuration : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->toolTipDuration() < 0)
                widget->setToolTipDuration(HintTiming::HidePauseMs);
        }
        return false;
    }
};

} // namespace

void HintTiming::Apply()
{
    if (!qApp)
        return;
    if (!dynamic_cast<HintTimingStyle *>(QApplication::style())) {
        // The application takes ownership of the style.
        QApplication::setStyle(new HintTimingStyle(QApplication::style()->name()));
    }
    static QPointer<HintDuration> duration;
    if (!duration) {
        duration = new HintDuration(qApp);
        qApp->installEventFilter(duration);
    }
}
