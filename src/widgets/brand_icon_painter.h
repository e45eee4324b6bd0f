#pragma once

#include "core/utils/brands/brand_def.h"

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// Draws a record's brand tile: the brand's logo (the SVGs checked in under
// brand_icons/, tinted in the theme's icon colour) on its background; for a
// generic row, the glyph its icon names ("symbol:mail", drawn through
// IconCanvas); otherwise initials in the icon colour. Loaded logos are cached per key for the process; UI thread only.
class BrandIconPainter
{
public:
    BrandIconPainter() = delete;

    // Whether `icon` ("logo:<key>") names a logo that ships with the app.
    static bool hasLogo(const QString &icon);

    // Paints the tile into `rect` (rounded corners, a fifth of the side).
    // `fallbackText` gives the initials when the brand has no logo and no
    // initials of its own (a catalogue row without a logo, a generic row).
    static void paint(QPainter &painter, const QRectF &rect, const BrandInfo &info, bool isDark,
                      const QString &fallbackText);

    // The tile as an image of `size` x `size` device-independent pixels.
    static QImage render(const BrandInfo &info, int size, bool isDark, const QString &fallbackText,
                         qreal devicePixelRatio = 1.0);
};
