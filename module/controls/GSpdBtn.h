#pragma once

#include <QToolButton>

// A tool button whose image comes from the glyph library by number.
class TGSpeedButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(int GlyphIndex READ GlyphIndex WRITE SetGlyphIndex)
    Q_PROPERTY(int HintIndex READ HintIndex WRITE SetHintIndex)
public:
    explicit TGSpeedButton(QWidget *parent = nullptr);

    int GlyphIndex() const { return m_glyphIndex; }
    // The number shows as the caption until the library gives its image;
    // 0 or a number above the library's highest shows no image.
    void SetGlyphIndex(int index);
    int HintIndex() const { return m_hintIndex; }
    void SetHintIndex(int index) { m_hintIndex = index; }
    // Frames side by side in the image (the second one is shown disabled).
    int NumGlyphs() const { return m_numGlyphs; }

private:
    int m_glyphIndex = 0;
    int m_hintIndex = 0;
    int m_numGlyphs = 1;
};
