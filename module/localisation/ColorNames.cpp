/*
 * Turns colour text into a QColor. The text is first turned into a colour number: a known colour
 * name, matched trimmed and in any case, or a decimal, "$" or "0x" hexadecimal number. Numbers
 * from kSystem up read the current application palette. Lower numbers are split into blue-high RGB
 * bytes. toNumber packs a colour back into the same blue-high number.
 */
#include "localisation/ColorNames.h"

#include <QApplication>
#include <QPalette>

namespace ColorNames {

namespace {

struct Named {
    const char *name;
    qint64 number; // system colours: 0x80000000 + palette index
};

// Numbers from this value up are system colours, and the amount above it is the index handed to
// systemColor: clWindow = kSystem + 5 gives the palette's Base colour.
constexpr qint64 kSystem = 0x80000000LL;

// Searched in order, so the first entry whose name matches wins; clSilver and clLtGray share a
// number but not a name.
const Named kNames[] = {
        {"clBlack", 0x000000},      {"clMaroon", 0x000080},    {"clGreen", 0x008000},
        {"clOlive", 0x008080},      {"clNavy", 0x800000},      {"clPurple", 0x800080},
        {"clTeal", 0x808000},       {"clGray", 0x808080},      {"clSilver", 0xC0C0C0},
        {"clRed", 0x0000FF},        {"clLime", 0x00FF00},      {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF},   {"clAqua", 0xFFFF00},
        {"clWhite", 0xFFFFFF},      {"clLtGray", 0xC0C0C0},    {"clDkGray", 0x808080},
        {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},   {"clCream", 0xF0FBFF},
        {"clMedGray", 0xA4A0A0},    {"clScrollBar", kSystem + 0}, {"clBackground", kSystem + 1},
        {"clActiveCaption", kSystem + 2}, {"clWindow", kSystem + 5}, {"clWindowText", kSystem + 8},
        {"clMenu", kSystem + 4},    {"clMenuText", kSystem + 7}, {"clHighlight", kSystem + 13},
        {"clHighlightText", kSystem + 14}, {"clBtnFace", kSystem + 15}, {"clBtnShadow", kSystem + 16},
        {"clGrayText", kSystem + 17}, {"clBtnText", kSystem + 18}, {"clBtnHighlight", kSystem + 20},
        {"cl3DDkShadow", kSystem + 21}, {"cl3DLight", kSystem + 22}, {"clInfoText", kSystem + 23},
        {"clInfoBk", kSystem + 24},
};

// The palette is read at each call, so a palette change shows at once. Indexes with no case, such
// as 0, 1, 2, 4 and 15 (clScrollBar, clBackground, clActiveCaption, clMenu, clBtnFace), and any
// larger index get the Button colour.
QColor systemColor(int index)
{
    const QPalette palette = QApplication::palette();
    switch (index) {
    case 5: return palette.color(QPalette::Base);
    case 8: return palette.color(QPalette::Text);
    case 13: return palette.color(QPalette::Highlight);
    case 14: return palette.color(QPalette::HighlightedText);
    case 16: return palette.color(QPalette::Dark);
    case 17: return palette.color(QPalette::Disabled, QPalette::Text);
    case 18: return palette.color(QPalette::ButtonText);
    case 20: return palette.color(QPalette::Light);
    case 21: return palette.color(QPalette::Shadow);
    case 22: return palette.color(QPalette::Midlight);
    case 23: return palette.color(QPalette::ToolTipText);
    case 24: return palette.color(QPalette::ToolTipBase);
    case 7: return palette.color(QPalette::WindowText);
    default: return palette.color(QPalette::Button);
    }
}

} // namespace

// The match is trimmed and case-insensitive, so " CLRED " gives 0x0000FF; text that matches no
// name gives nullopt.
std::optional<qint64> numberOfName(const QString &name)
{
    const QString trimmed = name.trimmed();
    for (const Named &named : kNames) {
        if (trimmed.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0)
            return named.number;
    }
    return std::nullopt;
}

std::optional<QColor> fromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    qint64 number = 0;
    // A colour name is tried before any number parsing.
    if (const auto named = numberOfName(trimmed)) {
        number = *named;
    } else {
        bool ok = false;
        // Both hexadecimal prefixes parse the rest in base 16, so "$0000FF" and "0xFF" both give
        // 255; text without a prefix must be decimal.
        if (trimmed.startsWith(QLatin1Char('$')))
            number = trimmed.mid(1).toLongLong(&ok, 16);
        else if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            number = trimmed.mid(2).toLongLong(&ok, 16);
        else
            number = trimmed.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Any number at or above kSystem is a system colour, however far above; 0x80000008 reads the
    // palette's Text colour.
    if (number >= kSystem)
        return systemColor(int(number - kSystem));
    if (number < 0)
        return std::nullopt;
    // The low byte is red, the next green and the third blue: 255 gives pure red and 0xFF0000 pure
    // blue. Bits above the third byte are dropped by the masks.
    return QColor(int(number & 0xFF), int((number >> 8) & 0xFF), int((number >> 16) & 0xFF));
}

qint64 toNumber(const QColor &color)
{
    // Inverse of the plain-number case of fromText, with alpha ignored: QColor(0, 0, 255) gives
    // 0xFF0000. A system colour comes back as its RGB value, not as kSystem plus an index.
    return qint64(color.red()) | (qint64(color.green()) << 8) | (qint64(color.blue()) << 16);
}

} // namespace ColorNames
