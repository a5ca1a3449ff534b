/*
 * A built-in glyph library that draws its 16×16 images with QPainter instead of loading bitmaps.
 * painterOf maps each number to a drawing function, and LoadBmp paints it onto a transparent
 * pixmap. Instance returns an installed library when there is one, or else the built-in one;
 * Install swaps the library and returns the previous one. Resource and SortImage draw the
 * check-box and sort-arrow images on demand.
 */
#include "controls/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

constexpr int GlyphSize = 16;
// GetMaxBmpID reports this as the highest number, but numbers up to it without a drawing make
// LoadBmp return false.
constexpr int MaxGlyph = 40;

// Not owned: whoever installs a library must keep it alive while it is installed.
const TGlyphLibrary *g_installed = nullptr;

QPixmap blank(int width, int height)
{
    QPixmap pixmap(width, height);
    // The fill starts with a transparent background so only the drawn shapes show on the button.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawMagnifier(QPainter &p)
{
    p.setPen(QPen(QColor(40, 60, 120), 1.6));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
    p.setPen(QPen(QColor(90, 60, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
}

void drawEllipsis(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(3 + i * 4, 10, 2, 2));
}

void drawCalendar(QPainter &p)
{
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 12));
    p.setBrush(QColor(200, 40, 40));
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(3 + col * 3, 7 + row * 2.5, 1.5, 1.5));
}

void drawPerson(QPainter &p)
{
    p.setPen(QPen(QColor(40, 70, 40), 1));
    p.setBrush(QColor(120, 180, 120));
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    QPainterPath body;
    body.moveTo(2, 15);
    body.cubicTo(2, 8, 14, 8, 14, 15);
    body.closeSubpath();
    p.drawPath(body);
}

void drawFolder(QPainter &p)
{
    p.setPen(QPen(QColor(130, 100, 20), 1));
    p.setBrush(QColor(240, 200, 90));
    p.drawPolygon(QPolygonF({ QPointF(1.5, 3.5), QPointF(6.5, 3.5), QPointF(8, 5.5), QPointF(14.5, 5.5),
        QPointF(14.5, 13.5), QPointF(1.5, 13.5) }));
}

void drawDocument(QPainter &p)
{
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygonF({ QPointF(3.5, 1.5), QPointF(10, 1.5), QPointF(12.5, 4), QPointF(12.5, 14.5), QPointF(3.5, 14.5) }));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(5, 5.5 + i * 2.2), QPointF(11, 5.5 + i * 2.2));
}

void drawPlus(QPainter &p)
{
    p.setPen(QPen(QColor(30, 120, 30), 2.4));
    p.drawLine(QPointF(8, 3), QPointF(8, 13));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
}

void drawMinus(QPainter &p)
{
    p.setPen(QPen(QColor(170, 30, 30), 2.4));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
}

void drawTick(QPainter &p)
{
    p.setPen(QPen(QColor(30, 120, 30), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({ QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4) }));
}

void drawCross(QPainter &p)
{
    p.setPen(QPen(QColor(170, 30, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

void drawArrow(QPainter &p, bool up)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 80, 160));
    if (up)
        p.drawPolygon(QPolygonF({ QPointF(8, 3), QPointF(13, 11), QPointF(3, 11) }));
    else
        p.drawPolygon(QPolygonF({ QPointF(3, 5), QPointF(13, 5), QPointF(8, 13) }));
}

void drawPrinter(QPainter &p)
{
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(1.5, 6.5, 13, 6));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
}

// Which drawing each number shows; numbers without one are not in the library.
using Painter = void (*)(QPainter &);
// Capture-less lambdas convert to the plain function pointer type, so the arrow cases fit the same
// switch.
Painter painterOf(int index)
{
    switch (index) {
    case 1:
        return drawPlus;
    case 2:
        return drawMinus;
    case 3:
        return drawTick;
    case 4:
        return drawCross;
    case 5:
        return [](QPainter &p) { drawArrow(p, true); };
    case 6:
        return [](QPainter &p) { drawArrow(p, false); };
    case 7:
        return drawFolder;
    case 8:
        return drawMagnifier;
    case 9:
        return drawEllipsis;
    case 10:
        return drawDocument;
    case 11:
        return drawCalendar;
    case 12:
        return drawPrinter;
    case 39:
        return drawPerson;
    default:
        return nullptr;
    }
}

// The box sits 3.5 px in from the left inside a 19 px wide image. Half-pixel coordinates make the
// 1 px border fall on whole pixels with antialiasing. Grayed uses a grey fill and a grey tick.
QPixmap checkImage(int state) // 0 unchecked, 1 checked, 2 grayed
{
    QPixmap pixmap = blank(19, 14);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(3.5, 0.5, 12, 12);
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(state == 2 ? QColor(200, 200, 200) : QColor(Qt::white));
    p.drawRect(box);
    if (state != 0) {
        p.setPen(QPen(
            state == 2 ? QColor(120, 120, 120) : QColor(20, 20, 20), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({ QPointF(6, 6.5), QPointF(8.5, 9.5), QPointF(13, 3.5) }));
    }
    return pixmap;
}

} // namespace

TGlyphLibrary::~TGlyphLibrary() = default;

int TGlyphLibrary::GetMaxBmpID() const
{
    return MaxGlyph;
}

// An unknown number returns false and leaves the caller's pixmap untouched.
bool TGlyphLibrary::LoadBmp(QPixmap &bitmap, int index) const
{
    const Painter draw = painterOf(index);
    if (!draw)
        return false;
    bitmap = blank(GlyphSize, GlyphSize);
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return true;
}

const TGlyphLibrary &TGlyphLibrary::Instance()
{
    // The static local is built once on first use; C++ makes its initialisation thread-safe.
    static const TGlyphLibrary builtIn;
    return g_installed ? *g_installed : builtIn;
}

const TGlyphLibrary *TGlyphLibrary::Install(const TGlyphLibrary *library)
{
    // Passing nullptr restores the built-in library.
    const TGlyphLibrary *previous = g_installed;
    g_installed = library;
    return previous;
}

QPixmap TGlyphLibrary::Resource(const QString &name)
{
    if (name == QLatin1String("CHECKED"))
        return checkImage(1);
    if (name == QLatin1String("UNCHECKED"))
        return checkImage(0);
    if (name == QLatin1String("GRAYED"))
        return checkImage(2);
    // Any other name gives a null pixmap.
    return {};
}

QPixmap TGlyphLibrary::SortImage(int index)
{
    QPixmap pixmap = blank(9, 7);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    // Index 0 draws an upward triangle; any other index draws a downward one.
    if (index == 0)
        p.drawPolygon(QPolygonF({ QPointF(4.5, 0.5), QPointF(8.5, 6.5), QPointF(0.5, 6.5) }));
    else
        p.drawPolygon(QPolygonF({ QPointF(0.5, 0.5), QPointF(8.5, 0.5), QPointF(4.5, 6.5) }));
    return pixmap;
}
