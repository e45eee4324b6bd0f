/*
 * Paints a rounded brand tile and puts one of three things on it: a tinted SVG logo, a line glyph
 * or initials. The icon string decides by its prefix: "logo:" leads to a cached renderer,
 * "symbol:" to a drawing made in code. Initials set on the brand come before both, and initials
 * taken from the fallback text fill in when neither yields a picture. paint() makes that choice
 * for any painter, and render() wraps it to produce an image. The renderer cache is static and
 * unlocked, so calls have to stay on one thread.
 */
#include "widgets/brand_icon_painter.h"

#include "core/utils/brands/brand_helper.h"
#include "widgets/icon_canvas.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kLogoPrefix = u"logo:"_s;

// Turns "logo:abc1" into ":/brand_icons/abc1.svg". An empty result means no logo: the prefix is
// missing, the key is empty, or it holds a character such as a capital, a dot or a slash, so a key
// cannot point outside the folder.
QString logoPath(const QString &icon)
{
    if (!icon.startsWith(kLogoPrefix)) return {};
    const QString key = icon.mid(kLogoPrefix.size());
    // Keys are ASCII letters and digits; anything else never names a file.
    for (const QChar c : key)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z'))) return {};
    return key.isEmpty() ? QString() : u":/brand_icons/"_s + key + u".svg"_s;
}

// One renderer per logo, loaded on first use.
QSvgRenderer *rendererFor(const QString &icon)
{
    // Failures are kept too, as null, so a missing or broken file, or an icon string of another
    // kind, is looked up once. Entries are never removed, and each renderer has its own heap
    // object, so a returned pointer stays valid as the table grows. The cache keeps ownership.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const auto it = cache.constFind(icon);
    if (it != cache.constEnd()) return it.value().get();
    std::shared_ptr<QSvgRenderer> renderer;
    const QString path = logoPath(icon);
    if (!path.isEmpty() && QFile::exists(path)) {
        renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid()) renderer.reset();
    }
    cache.insert(icon, renderer);
    return renderer.get();
}

void paintLogo(QPainter &painter, const QRectF &area, QSvgRenderer &renderer, const QColor &color)
{
    // The logos are one-colour shapes: render them as a mask, then fill the
    // mask with the icon colour.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels to stay sharp: a 22.4 wide area at a ratio of 2 gives 44.8, rounded
    // to 45. Setting the ratio on the image lets the drawing below go on in logical units.
    QImage mask((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(dpr);
    // A new QImage has undefined pixels; without this, leftovers would be tinted as if they
    // belonged to the logo.
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&maskPainter, QRectF(QPointF(0, 0), area.size()));
        // SourceIn keeps the alpha already in the mask and replaces its colour, so the smoothed
        // edges survive the tinting. The block then ends this painter before the mask is drawn.
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(QRectF(QPointF(0, 0), area.size()), color);
    }
    painter.drawImage(area.topLeft(), mask);
}

void paintInitials(QPainter &painter, const QRectF &rect, const QString &initials, const QColor &color)
{
    QFont font = painter.font();
    font.setBold(true);
    // A single letter is drawn larger than several. In a 40 high tile, two letters get 14.4, cut
    // to 14, and one gets 17.6, cut to 17. The floor of 1 is there because Qt rejects a pixel size
    // of 0.
    font.setPixelSize(qMax(1, int(rect.height() * (initials.size() > 1 ? 0.36 : 0.44))));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, initials);
}

// The glyph a generic catalogue row names ("symbol:<name>"), drawn as a line
// icon in the tile's icon colour; false for a name without a drawing.
bool paintBrandSymbol(QPainter &painter, const QRectF &area, const QString &icon, const QColor &color)
{
    static const QString prefix = u"symbol:"_s;
    if (!icon.startsWith(prefix)) return false;
    const QString name = icon.mid(prefix.size());
    // The glyphs are laid out in fractions of `area` and so grow with the tile. A 40 wide tile
    // gives an area of 20.8 and a stroke of 1.87; in a 20 wide tile 10.4 * 0.09 = 0.94 is raised
    // to 1, which keeps the lines visible.
    const IconCanvas c(painter, area, color, std::max<qreal>(1.0, area.width() * 0.09));
    if (name == "mail"_L1) {
        painter.drawRoundedRect(c.rect(0.08, 0.2, 0.92, 0.8), area.width() * 0.08, area.width() * 0.08);
        painter.drawPolyline(QPolygonF{c.at(0.1, 0.24), c.at(0.5, 0.54), c.at(0.9, 0.24)});
    } else if (name == "work"_L1) {
        painter.drawRoundedRect(c.rect(0.08, 0.3, 0.92, 0.86), area.width() * 0.08, area.width() * 0.08);
        painter.drawRoundedRect(c.rect(0.34, 0.12, 0.66, 0.3), area.width() * 0.05, area.width() * 0.05);
        painter.drawLine(c.at(0.08, 0.54), c.at(0.92, 0.54));
    } else if (name == "key"_L1) {
        painter.drawEllipse(c.rect(0.08, 0.3, 0.48, 0.7));
        painter.drawLine(c.at(0.48, 0.5), c.at(0.92, 0.5));
        painter.drawLine(c.at(0.8, 0.5), c.at(0.8, 0.66));
        painter.drawLine(c.at(0.68, 0.5), c.at(0.68, 0.62));
    } else if (name == "security"_L1 || name == "shield_rounded"_L1) {
        QPainterPath shield;
        shield.moveTo(c.at(0.5, 0.08));
        shield.lineTo(c.at(0.86, 0.22));
        shield.cubicTo(c.at(0.86, 0.62), c.at(0.7, 0.82), c.at(0.5, 0.92));
        shield.cubicTo(c.at(0.3, 0.82), c.at(0.14, 0.62), c.at(0.14, 0.22));
        shield.closeSubpath();
        painter.drawPath(shield);
        // Both names share the outline above; the tick is the only difference.
        if (name == "security"_L1) painter.drawPolyline(QPolygonF{c.at(0.34, 0.5), c.at(0.46, 0.62), c.at(0.68, 0.38)});
    } else if (name == "school"_L1) {
        painter.drawPolygon(QPolygonF{c.at(0.5, 0.16), c.at(0.94, 0.38), c.at(0.5, 0.6), c.at(0.06, 0.38)});
        painter.drawPolyline(
            QPolygonF{c.at(0.24, 0.48), c.at(0.24, 0.72), c.at(0.5, 0.84), c.at(0.76, 0.72), c.at(0.76, 0.48)});
    } else if (name == "shopping_cart"_L1) {
        painter.drawPolyline(QPolygonF{c.at(0.06, 0.16), c.at(0.2, 0.16), c.at(0.32, 0.62), c.at(0.82, 0.62),
                                       c.at(0.92, 0.3), c.at(0.25, 0.3)});
        painter.drawEllipse(c.at(0.36, 0.8), area.width() * 0.06, area.width() * 0.06);
        painter.drawEllipse(c.at(0.76, 0.8), area.width() * 0.06, area.width() * 0.06);
    } else if (name == "sports_esports"_L1) {
        painter.drawRoundedRect(c.rect(0.06, 0.28, 0.94, 0.76), area.width() * 0.2, area.width() * 0.2);
        painter.drawLine(c.at(0.22, 0.52), c.at(0.4, 0.52));
        painter.drawLine(c.at(0.31, 0.43), c.at(0.31, 0.61));
        painter.drawPoint(c.at(0.66, 0.46));
        painter.drawPoint(c.at(0.76, 0.58));
    } else if (name == "dns"_L1) {
        painter.drawRoundedRect(c.rect(0.1, 0.14, 0.9, 0.44), area.width() * 0.06, area.width() * 0.06);
        painter.drawRoundedRect(c.rect(0.1, 0.56, 0.9, 0.86), area.width() * 0.06, area.width() * 0.06);
        painter.drawPoint(c.at(0.26, 0.29));
        painter.drawPoint(c.at(0.26, 0.71));
    } else if (name == "currency_bitcoin"_L1) {
        QPainterPath b;
        b.moveTo(c.at(0.3, 0.16));
        b.lineTo(c.at(0.58, 0.16));
        b.cubicTo(c.at(0.8, 0.16), c.at(0.8, 0.48), c.at(0.58, 0.48));
        b.lineTo(c.at(0.3, 0.48));
        // Starts a second stroke at the waist, since the middle bar is already drawn. It goes
        // round the lower bowl and back up the spine to where the first stroke began.
        b.moveTo(c.at(0.58, 0.48));
        b.cubicTo(c.at(0.86, 0.48), c.at(0.86, 0.84), c.at(0.58, 0.84));
        b.lineTo(c.at(0.3, 0.84));
        b.lineTo(c.at(0.3, 0.16));
        painter.drawPath(b);
        painter.drawLine(c.at(0.42, 0.06), c.at(0.42, 0.16));
        painter.drawLine(c.at(0.42, 0.84), c.at(0.42, 0.94));
    } else if (name == "account_balance"_L1) {
        painter.drawPolygon(QPolygonF{c.at(0.5, 0.1), c.at(0.92, 0.32), c.at(0.08, 0.32)});
        for (const qreal x : {0.22, 0.4, 0.6, 0.78})
            painter.drawLine(c.at(x, 0.42), c.at(x, 0.74));
        painter.drawLine(c.at(0.08, 0.88), c.at(0.92, 0.88));
    } else {
        // No glyph has been drawn at this point, so the caller can still put initials on the bare
        // tile.
        return false;
    }
    return true;
}

} // namespace

bool BrandIconPainter::hasLogo(const QString &icon)
{
    // Goes through the cache, so the first question about an icon loads its file. A file that is
    // not a valid SVG counts as no logo.
    return rendererFor(icon) != nullptr;
}

void BrandIconPainter::paint(QPainter &painter, const QRectF &rect, const BrandInfo &info, bool isDark,
                             const QString &fallbackText)
{
    // The helpers change font, pen and render hints; the matching restore() keeps that from the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = rect.width() / 5.0;
    QPainterPath tile;
    tile.addRoundedRect(rect, radius, radius);
    painter.fillPath(tile, info.getBackgroundColor(isDark));

    const QColor iconColor = info.getIconColor(isDark);
    // Initials set on the brand win, and the logo is then not even looked up.
    if (QSvgRenderer *renderer = info.initials ? nullptr : rendererFor(info.icon)) {
        const qreal inset = rect.width() * 0.22;
        paintLogo(painter, rect.adjusted(inset, inset, -inset, -inset), *renderer, iconColor);
    } else if (const qreal inset = rect.width() * 0.24;
               info.initials ||
               !paintBrandSymbol(painter, rect.adjusted(inset, inset, -inset, -inset), info.icon, iconColor)) {
        // Reached with the brand's own initials, or when paintBrandSymbol() in the condition above
        // had no drawing. Had it drawn one, the tile would be complete and this branch skipped.
        const QString initials = info.initials ? *info.initials : BrandHelper::extractInitials(fallbackText);
        paintInitials(painter, rect, initials, iconColor);
    }
    painter.restore();
}

QImage BrandIconPainter::render(const BrandInfo &info, int size, bool isDark, const QString &fallbackText,
                                qreal devicePixelRatio)
{
    // Size 48 at a ratio of 1.5 makes 72 x 72 pixels, while paint() below still works in a 48 x 48
    // square.
    QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, size, size), info, isDark, fallbackText);
    painter.end();
    return image;
}
