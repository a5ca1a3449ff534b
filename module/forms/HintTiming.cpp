#include "forms/HintTiming.h"

#include <QApplication>
#include <QProxyStyle>

namespace {
class HintTimingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return HintTiming::PauseMs;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return HintTiming::HidePauseMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
} // namespace

void HintTiming::Apply()
{
    if (!qApp || dynamic_cast<HintTimingStyle *>(QApplication::style()))
        return;
    // The application takes ownership of the style.
    QApplication::setStyle(new HintTimingStyle(QApplication::style()->name()));
}
