/*
 * Implements a check box drawn from three glyph pixmaps, one per state, each holding one or two
 * frames side by side. Clicks, the space bar and the caption's accelerator all advance the state
 * through the virtual Toggle, and SetState repaints and emits stateChanged only on a real change.
 * Clicks and the space bar also emit clicked, while the accelerator does not. Painting picks the
 * frame from the state and the enabled flag, and places image and caption by the alignment.
 */
#include "controls/BtChkBox.h"

#include "controls/Glyphs.h"

#include <QKeyEvent>
#include <QPainter>
#include <QShortcutEvent>

using namespace KlControls;

namespace {
// Names of the built-in glyph resources, indexed by state value: 0 unchecked, 1 checked, 2 grayed.
const char *const ResourceNames[3] = { "UNCHECKED", "CHECKED", "GRAYED" };
}

TBitCheckBox::TBitCheckBox(QWidget *parent)
    : QWidget(parent)
{
    for (int i = 0; i < 3; ++i)
        m_glyphs[i] = TGlyphLibrary::Resource(QLatin1String(ResourceNames[i]));
    setFocusPolicy(Qt::StrongFocus);
    // The default size of 97 by 17 is also the smallest size sizeHint returns.
    resize(97, 17);
}

void TBitCheckBox::SetCaption(const QString &caption)
{
    // The previous accelerator is released first, so only the current caption's mnemonic is
    // grabbed. &Save grabs Alt+S, and a caption without & grabs none.
    if (m_shortcut)
        releaseShortcut(m_shortcut);
    m_caption = caption;
    const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
    m_shortcut = mnemonic.isEmpty() ? 0 : grabShortcut(mnemonic);
    updateGeometry();
    update();
}

void TBitCheckBox::SetState(TCheckBoxState state)
{
    // Setting the current state again neither repaints nor emits.
    if (state == m_state)
        return;
    m_state = state;
    update();
    emit stateChanged(int(state));
}

void TBitCheckBox::SetAlignment(TAlignment alignment)
{
    m_alignment = alignment;
    update();
}

void TBitCheckBox::setGlyph(int state, const QPixmap &glyph)
{
    m_glyphs[state] = glyph.isNull() ? TGlyphLibrary::Resource(QLatin1String(ResourceNames[state])) : glyph;
    const QPixmap &g = m_glyphs[state];
    // The frame count follows the image shape: 32x16 gives 2 frames, 16x16 gives 1, and 48x16 is
    // capped at 2. Any other shape keeps the count.
    if (g.height() > 0 && g.width() % g.height() == 0)
        m_numGlyphs[state] = qBound(1, g.width() / g.height(), 2);
    update();
}

void TBitCheckBox::setNumGlyphs(int state, int n)
{
    m_numGlyphs[state] = qBound(1, n, 2);
    update();
}

int TBitCheckBox::frameWidth(int state) const
{
    // Width of one frame; a 32-pixel-wide image with 2 frames gives 16.
    return m_glyphs[state].width() / m_numGlyphs[state];
}

bool TBitCheckBox::Toggle()
{
    // The cycle runs unchecked to grayed when AllowGrayed is on, else unchecked to checked; grayed
    // goes to checked and checked goes to unchecked.
    switch (m_state) {
    case cbUnchecked:
        SetState(m_allowGrayed ? cbGrayed : cbChecked);
        break;
    case cbChecked:
        SetState(cbUnchecked);
        break;
    case cbGrayed:
        SetState(cbChecked);
        break;
    }
    return true;
}

void TBitCheckBox::Click()
{
    if (!Toggle())
        return;
    emit clicked();
    // Focus is taken only after the click signal, and only when the box can take it.
    if (isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
}

QSize TBitCheckBox::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int image = frameWidth(int(m_state));
    const int text = metrics.horizontalAdvance(QString(m_caption).remove(QLatin1Char('&')));
    // Width adds the image, a 4-pixel gap, the caption width without & and 2 more pixels. Height
    // is the taller of the text and the unchecked glyph, plus 2. Neither goes below 97 by 17.
    return { qMax(97, image + 4 + text + 2), qMax(17, qMax(metrics.height(), m_glyphs[0].height()) + 2) };
}

void TBitCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    const int state = int(m_state);
    const QPixmap &glyph = m_glyphs[state];
    const int frame = frameWidth(state);
    // taRightJustify places the image at the left edge with the caption to its right; any other
    // alignment puts the image at the right edge and the caption at x 1.
    const int imageLeft = m_alignment == taRightJustify ? 0 : width() - frame;
    // The second frame is used only when the box is disabled and the image has two frames.
    const int sourceLeft = !isEnabled() && m_numGlyphs[state] == 2 ? frame : 0;
    painter.drawPixmap(
        QPoint(imageLeft, (height() - glyph.height()) / 2), glyph, QRect(sourceLeft, 0, frame, glyph.height()));

    const QString text = m_caption;
    const QFontMetrics metrics(font());
    const int textLeft = m_alignment == taRightJustify ? frame + 4 : 1;
    const int textWidth = metrics.horizontalAdvance(QString(text).remove(QLatin1Char('&')));
    QRect textRect(textLeft, (height() - metrics.height()) / 2, textWidth, metrics.height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    // Disabled text is drawn twice: first a light copy offset by one pixel, then the disabled
    // colour over it.
    if (!isEnabled()) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(textRect.translated(1, 1), flags, text);
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    } else {
        painter.setPen(palette().color(QPalette::WindowText));
    }
    painter.drawText(textRect, flags, text);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        // The dotted focus box surrounds the caption and is clipped to the widget.
        painter.drawRect(textRect.adjusted(-1, -1, 0, 0).intersected(rect().adjusted(0, 0, -1, -1)));
    }
}

void TBitCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts as a click only for the left button inside the widget.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}

void TBitCheckBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TBitCheckBox::event(QEvent *event)
{
    // Only this box's accelerator is handled here, and it is consumed even when the box is
    // disabled or cannot take focus.
    if (event->type() == QEvent::Shortcut && static_cast<QShortcutEvent *>(event)->shortcutId() == m_shortcut) {
        if (isEnabled() && focusPolicy() != Qt::NoFocus) {
            setFocus(Qt::ShortcutFocusReason);
            Toggle();
        }
        return true;
    }
    return QWidget::event(event);
}
