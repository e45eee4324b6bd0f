/*
 * Shows a brand tile as a fixed-size widget: a rounded background with initials, else a tinted
 * icon, else a plain ring. The theme is read at each paint, so a repaint is enough to switch
 * between the light and dark colours.
 */
#include "widgets/brand_icon_widget.h"

#include "widgets/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

BrandIconWidget::BrandIconWidget(BrandIconStyle brand, double size, double radius, QWidget *parent)
    : QWidget(parent), m_brand(std::move(brand)), m_size(size), m_radius(radius)
{
    // Rounded up so that a fractional tile is not clipped: 22.5 gets a 23 px widget, and the tile
    // itself is still painted 22.5 wide.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
}

QSize BrandIconWidget::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return {side, side};
}

void BrandIconWidget::paintEvent(QPaintEvent *)
{
    const bool dark = AppTheme::isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(0, 0, m_size, m_size);
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? m_brand.backgroundDark : m_brand.backgroundLight);
    p.drawRoundedRect(tile, m_radius, m_radius);
    const QColor ink = dark ? m_brand.iconDark : m_brand.iconLight;
    if (!m_brand.initials.isEmpty()) {
        QFont font = this->font();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(initialsFontSize()))));
        font.setWeight(QFont::ExtraBold);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(tile, Qt::AlignCenter, m_brand.initials);
        return;
    }
    const double side = iconSize();
    const QRectF box((m_size - side) / 2, (m_size - side) / 2, side, side);
    if (!m_brand.icon.isNull()) {
        // Recoloured to the brand's ink so that one glyph serves both themes.
        QPixmap glyph = m_brand.icon.pixmap(QSize(static_cast<int>(side), static_cast<int>(side)), devicePixelRatioF());
        QPainter tint(&glyph);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(glyph.rect(), ink);
        tint.end();
        // The pixmap was asked for in whole units, so a side of 13.6 yields a glyph for 13;
        // drawing from its full pixel rectangle stretches it to fill the box.
        p.drawPixmap(box, glyph, QRectF(glyph.rect()));
    } else {
        // With neither initials nor icon, a side of 20 gives a ring 14 across with a stroke of 2.
        p.setPen(QPen(ink, side * 0.1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(side * 0.15, side * 0.15, -side * 0.15, -side * 0.15));
    }
}
