/*
 * Radio buttons and check boxes let the style draw the indicator, then cover the style's caption
 * area and draw their own caption. The caption starts at an indent chosen from the font's point
 * size, and sizeHint widens to fit it. The radio button unchecks the other radio buttons of its
 * parent when checked. It is a tab stop only while checked.
 */
#include "controls/KlRadioButton.h"

#include <QEvent>
#include <QPainter>

namespace {

int pointSizeOf(const QWidget &widget)
{
    const QFont &font = widget.font();
    if (font.pointSize() > 0)
        return font.pointSize();
    // A font sized in pixels is converted to points at the widget's vertical DPI; for example, 16
    // px at 96 dpi gives 12 points. qMax keeps a zero DPI from dividing by zero.
    return qRound(font.pixelSize() * 72.0 / qMax(1, widget.logicalDpiY()));
}

// Covers the text the style drew and draws the caption at the indent.
void paintCaption(QWidget &widget, const QString &text, bool centred, int top)
{
    const int indent = CaptionIndent(pointSizeOf(widget));
    QPainter painter(&widget);
    const QRect r = widget.rect();
    // The fill starts 4 px left of the indent and runs 4 px past the other edges, covering
    // whatever caption the style drew there.
    painter.fillRect(QRect(QPoint(r.left() + indent - 4, r.top() - 4), QPoint(r.right() + 4, r.bottom() + 4)),
        widget.palette().color(widget.backgroundRole()));
    painter.setFont(widget.font());
    painter.setPen(
        widget.palette().color(widget.isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // A centred caption uses the full height. A top-aligned one starts `top` pixels down.
    const QRect textRect(r.left() + indent, centred ? r.top() : r.top() + top, r.width() - indent,
        centred ? r.height() : r.height() - top);
    painter.drawText(textRect,
        Qt::AlignLeft | Qt::TextSingleLine | Qt::TextShowMnemonic | (centred ? Qt::AlignVCenter : Qt::AlignTop), text);
    if (widget.hasFocus()) {
        // The focus frame is measured on the text with its ampersands removed, to match the
        // caption drawn with mnemonics.
        const QRect bounds = painter.boundingRect(textRect,
            Qt::AlignLeft | Qt::TextSingleLine | (centred ? Qt::AlignVCenter : Qt::AlignTop),
            QString(text).remove(QLatin1Char('&')));
        painter.setPen(QPen(widget.palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRect(bounds.adjusted(-1, 0, 0, -1));
    }
}

QSize captionSize(const QWidget &widget, const QString &text, QSize base)
{
    const QFontMetrics metrics(widget.font());
    // The width leaves 4 px after the text, and the height is the font height plus 2. Neither goes
    // below the style's own hint.
    const int width
        = CaptionIndent(pointSizeOf(widget)) + metrics.horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 4;
    return { qMax(base.width(), width), qMax(base.height(), metrics.height() + 2) };
}

} // namespace

int CaptionIndent(int pointSize)
{
    struct Step {
        int upTo;
        int indent;
    };
    // Each step gives the indent for sizes up to and including upTo. For example, 9 points passes
    // 8 and lands on {15, 19}, giving indent 19. Sizes above 80 points get 44.
    static const Step steps[] = { { 8, 17 }, { 15, 19 }, { 17, 20 }, { 23, 21 }, { 29, 23 }, { 35, 25 }, { 41, 27 },
        { 43, 29 }, { 60, 31 }, { 80, 39 } };
    for (const Step &s : steps) {
        if (pointSize <= s.upTo)
            return s.indent;
    }
    return 44;
}

// ---- TKlRadioButton

TKlRadioButton::TKlRadioButton(QWidget *parent)
    : QRadioButton(parent)
{
    setAutoExclusive(false); // the button unchecks its siblings itself
    // Unchecked buttons take the focus only by click. checkedChanged gives the checked one
    // StrongFocus, so Tab lands on it alone.
    setFocusPolicy(Qt::ClickFocus);
    resize(113, 17);
    connect(this, &QAbstractButton::toggled, this, &TKlRadioButton::checkedChanged);
}

void TKlRadioButton::checkedChanged(bool checked)
{
    setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    if (!checked)
        return;
    if (parent()) {
        // Only direct children of this type are unchecked. Each one re-enters checkedChanged with
        // false, which resets its focus policy and returns.
        const QList<TKlRadioButton *> siblings = parent()->findChildren<TKlRadioButton *>(Qt::FindDirectChildrenOnly);
        for (TKlRadioButton *other : siblings) {
            if (other != this)
                other->setChecked(false);
        }
    }
    // Click is emitted for checks made by code as well as by the user, unless clicks are
    // suspended.
    if (!m_clicksSuspended)
        emit Click();
}

void TKlRadioButton::nextCheckState()
{
    // This replaces the default toggle, so a click on a checked button leaves it checked.
    if (!isChecked())
        setChecked(true);
}

QSize TKlRadioButton::sizeHint() const
{
    return captionSize(*this, text(), QRadioButton::sizeHint());
}

void TKlRadioButton::paintEvent(QPaintEvent *event)
{
    QRadioButton::paintEvent(event);
    paintCaption(*this, text(), true, 0);
}

void TKlRadioButton::changeEvent(QEvent *event)
{
    QRadioButton::changeEvent(event);
    // The button repaints because the caption's pen colour depends on isEnabled.
    if (event->type() == QEvent::EnabledChange)
        update();
}

// ---- TKLCheckBox

TKLCheckBox::TKLCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
}

QSize TKLCheckBox::sizeHint() const
{
    return captionSize(*this, text(), QCheckBox::sizeHint());
}

void TKLCheckBox::paintEvent(QPaintEvent *event)
{
    QCheckBox::paintEvent(event);
    // At exactly 9 points the top-aligned caption is drawn 2 px lower; other sizes draw it at the
    // top.
    paintCaption(*this, text(), false, pointSizeOf(*this) == 9 ? 2 : 0);
}

void TKLCheckBox::changeEvent(QEvent *event)
{
    QCheckBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}
