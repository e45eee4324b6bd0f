#include "widgets/app_icons.h"

#include "widgets/icon_canvas.h"

#include <QPainterPath>

#include <algorithm>

void AppIcons::paint(QPainter &p, AppIcon icon, const QRectF &box, const QColor &colour)
{
    const IconCanvas c(p, box, colour, std::max<qreal>(1.2, box.width() * 0.085));
    const qreal w = c.width();
    switch (icon) {
    case AppIcon::shield:
    case AppIcon::privacy: {
        QPainterPath shield;
        shield.moveTo(c.at(0.5, 0.06));
        shield.lineTo(c.at(0.86, 0.2));
        shield.cubicTo(c.at(0.86, 0.62), c.at(0.68, 0.82), c.at(0.5, 0.94));
        shield.cubicTo(c.at(0.32, 0.82), c.at(0.14, 0.62), c.at(0.14, 0.2));
        shield.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(shield);
        QPen inner(Qt::white, w * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(inner);
        p.setBrush(Qt::NoBrush);
        if (icon == AppIcon::shield) {
            QPainterPath check;
            check.moveTo(c.at(0.34, 0.5));
            check.lineTo(c.at(0.46, 0.62));
            check.lineTo(c.at(0.67, 0.38));
            p.drawPath(check);
        } else {
            p.drawRoundedRect(c.rect(0.36, 0.46, 0.64, 0.68), w * 0.03, w * 0.03);
            p.drawArc(c.rect(0.4, 0.3, 0.6, 0.56), 0, 180 * 16);
        }
        break;
    }
    case AppIcon::document: {
        QPainterPath page;
        page.moveTo(c.at(0.22, 0.08));
        page.lineTo(c.at(0.6, 0.08));
        page.lineTo(c.at(0.8, 0.28));
        page.lineTo(c.at(0.8, 0.92));
        page.lineTo(c.at(0.22, 0.92));
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(c.at(0.34, 0.48), c.at(0.68, 0.48));
        p.drawLine(c.at(0.34, 0.64), c.at(0.68, 0.64));
        p.drawLine(c.at(0.34, 0.8), c.at(0.56, 0.8));
        break;
    }
    case AppIcon::close:
        p.drawLine(c.at(0.25, 0.25), c.at(0.75, 0.75));
        p.drawLine(c.at(0.75, 0.25), c.at(0.25, 0.75));
        break;
    case AppIcon::openExternal:
        p.drawPolyline(QList<QPointF>{c.at(0.45, 0.2), c.at(0.2, 0.2), c.at(0.2, 0.8), c.at(0.8, 0.8), c.at(0.8, 0.55)});
        p.drawLine(c.at(0.5, 0.5), c.at(0.82, 0.18));
        p.drawPolyline(QList<QPointF>{c.at(0.58, 0.18), c.at(0.82, 0.18), c.at(0.82, 0.42)});
        break;
    case AppIcon::copy:
        p.drawRoundedRect(c.rect(0.34, 0.3, 0.84, 0.86), w * 0.08, w * 0.08);
        p.drawPolyline(QList<QPointF>{c.at(0.2, 0.68), c.at(0.16, 0.68), c.at(0.16, 0.14), c.at(0.66, 0.14), c.at(0.66, 0.2)});
        break;
    case AppIcon::check:
        p.drawPolyline(QList<QPointF>{c.at(0.2, 0.52), c.at(0.42, 0.74), c.at(0.82, 0.3)});
        break;
    }
}

QIcon AppIcons::icon(AppIcon icon, const QColor &colour, int size)
{
    return IconCanvas::render(size, [&](QPainter &p, const QRectF &box) { paint(p, icon, box, colour); });
}
