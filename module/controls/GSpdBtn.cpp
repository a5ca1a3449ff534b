/*
 * A focus-less tool button showing a numbered image from the current glyph library. The number
 * appears as the caption until an image loads. A wide image is read as square frames side by side:
 * the first frame is the normal icon and the second is the disabled one.
 */
#include "controls/GSpdBtn.h"

#include "controls/Glyphs.h"
#include "core/Dialogs.h"

#include <exception>

using namespace tessaro;

TGSpeedButton::TGSpeedButton(QWidget *parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TGSpeedButton::SetGlyphIndex(int index)
{
    // The same index does nothing, and the number stays as the caption when no image loads.
    if (index == m_glyphIndex)
        return;
    m_glyphIndex = index;
    setText(QString::number(index));
    const TGlyphLibrary &library = TGlyphLibrary::Instance();
    try {
        if (index == 0 || index > library.GetMaxBmpID()) {
            setIcon({});
            return;
        }
        QPixmap image;
        if (!library.LoadBmp(image, index) || image.isNull())
            return;
        setText({});
        // The frame count is width divided by height, at least 1. Example: a 64×16 image gives 4
        // frames of 16 px. A zero height counts as one frame.
        m_numGlyphs = image.height() > 0 ? qMax(1, image.width() / image.height()) : 1;
        const int frame = image.width() / m_numGlyphs;
        QIcon icon(image.copy(0, 0, frame, image.height()));
        if (m_numGlyphs > 1)
            icon.addPixmap(image.copy(frame, 0, frame, image.height()), QIcon::Disabled);
        setIcon(icon);
        setIconSize(QSize(frame, image.height()));
    } catch (const std::exception &) {
        Dialogs::message(DialogKind::Error, QStringLiteral("读取 BMP 发生错误"));
    }
}
