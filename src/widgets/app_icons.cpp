#include "widgets/app_icons.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPixmap>

void AppIcons::paint(QPainter &p, AppIcon icon, const QRectF &box, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = box.width(), h = box.height();
    const auto at = [&](qreal x, qreal y) { return QPointF(box.left() + w * x, box.top() + h * y); };
    QPen pen(colour, std::max<qreal>(1.2, w * 0.085), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (icon) {
    case AppIcon::shield:
    case AppIcon::privacy: {
        QPainterPath shield;
        shield.moveTo(at(0.5, 0.06));
        shield.lineTo(at(0.86, 0.2));
        shield.cubicTo(at(0.86, 0.62), at(0.68, 0.82), at(0.5, 0.94));
        shield.cubicTo(at(0.32, 0.82), at(0.14, 0.62), at(0.14, 0.2));
        shield.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(shield);
        QPen inner(Qt::white, w * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(inner);
        p.setBrush(Qt::NoBrush);
        if (icon == AppIcon::shield) {
            QPainterPath check;
            check.moveTo(at(0.34, 0.5));
            check.lineTo(at(0.46, 0.62));
            check.lineTo(at(0.67, 0.38));
            p.drawPath(check);
        } else {
            p.drawRoundedRect(QRectF(at(0.36, 0.46), at(0.64, 0.68)), w * 0.03, w * 0.03);
            p.drawArc(QRectF(at(0.4, 0.3), at(0.6, 0.56)), 0, 180 * 16);
        }
        break;
    }
    case AppIcon::document: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath page;
        page.moveTo(at(0.22, 0.08));
        page.lineTo(at(0.6, 0.08));
        page.lineTo(at(0.8, 0.28));
        page.lineTo(at(0.8, 0.92));
        page.lineTo(at(0.22, 0.92));
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(at(0.34, 0.48), at(0.68, 0.48));
        p.drawLine(at(0.34, 0.64), at(0.68, 0.64));
        p.drawLine(at(0.34, 0.8), at(0.56, 0.8));
        break;
    }
    case AppIcon::close:
        p.setPen(pen);
        p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        p.drawLine(at(0.75, 0.25), at(0.25, 0.75));
        break;
    case AppIcon::openExternal:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QList<QPointF>{at(0.45, 0.2), at(0.2, 0.2), at(0.2, 0.8), at(0.8, 0.8), at(0.8, 0.55)});
        p.drawLine(at(0.5, 0.5), at(0.82, 0.18));
        p.drawPolyline(QList<QPointF>{at(0.58, 0.18), at(0.82, 0.18), at(0.82, 0.42)});
        break;
    case AppIcon::copy:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(at(0.34, 0.3), at(0.84, 0.86)), w * 0.08, w * 0.08);
        p.drawPolyline(QList<QPointF>{at(0.2, 0.68), at(0.16, 0.68), at(0.16, 0.14), at(0.66, 0.14), at(0.66, 0.2)});
        break;
    case AppIcon::check:
        p.setPen(pen);
        p.drawPolyline(QList<QPointF>{at(0.2, 0.52), at(0.42, 0.74), at(0.82, 0.3)});
        break;
    }
    p.restore();
}

QIcon AppIcons::icon(AppIcon icon, const QColor &colour, int size)
{
    const qreal ratio = std::max<qreal>(2.0, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, icon, QRectF(0, 0, size, size), colour);
    painter.end();
    return QIcon(pixmap);
}
