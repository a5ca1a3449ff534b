#pragma once

#include <QPixmap>
#include <QString>

// The glyph library: images by number for lookup and tool buttons, the
// check-box images and the grids' sort images. The images are our own,
// drawn at run time, so there is nothing to ship or load.
class TGlyphLibrary
{
public:
    virtual ~TGlyphLibrary();
    // Highest image number.
    virtual int GetMaxBmpID() const;
    // Fills `bitmap` with image `index`; false when the library has no such image.
    // An image may hold several equally wide frames side by side.
    virtual bool LoadBmp(QPixmap &bitmap, int index) const;

    // The library in use; tests install one of their own (not owned; nullptr
    // restores the built-in one) and get back the one it replaces.
    static const TGlyphLibrary &Instance();
    static const TGlyphLibrary *Install(const TGlyphLibrary *library);

    // Named images: "CHECKED", "UNCHECKED", "GRAYED" (19 x 14); a null pixmap for other names.
    static QPixmap Resource(const QString &name);
    // Sort direction images of grid titles: 0 ascending, 1 descending.
    static QPixmap SortImage(int index);
};
