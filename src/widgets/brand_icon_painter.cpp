#include "widgets/brand_icon_painter.h"

#include "core/utils/brands/brand_helper.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kLogoPrefix = u"logo:"_s;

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
    QImage mask((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(dpr);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&maskPainter, QRectF(QPointF(0, 0), area.size()));
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(QRectF(QPointF(0, 0), area.size()), color);
    }
    painter.drawImage(area.topLeft(), mask);
}

void paintInitials(QPainter &painter, const QRectF &rect, const QString &initials, const QColor &color)
{
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(qMax(1, int(rect.height() * (initials.size() > 1 ? 0.36 : 0.44))));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, initials);
}

} // namespace

bool BrandIconPainter::hasLogo(const QString &icon)
{
    return rendererFor(icon) != nullptr;
}

void BrandIconPainter::paint(QPainter &painter, const QRectF &rect, const BrandInfo &info, bool isDark,
                             const QString &fallbackText)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = rect.width() / 5.0;
    QPainterPath tile;
    tile.addRoundedRect(rect, radius, radius);
    painter.fillPath(tile, info.getBackgroundColor(isDark));

    const QColor iconColor = info.getIconColor(isDark);
    if (QSvgRenderer *renderer = info.initials ? nullptr : rendererFor(info.icon)) {
        const qreal inset = rect.width() * 0.22;
        paintLogo(painter, rect.adjusted(inset, inset, -inset, -inset), *renderer, iconColor);
    } else {
        const QString initials = info.initials ? *info.initials : BrandHelper::extractInitials(fallbackText);
        paintInitials(painter, rect, initials, iconColor);
    }
    painter.restore();
}

QImage BrandIconPainter::render(const BrandInfo &info, int size, bool isDark, const QString &fallbackText,
                                qreal devicePixelRatio)
{
    QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, size, size), info, isDark, fallbackText);
    painter.end();
    return image;
}
