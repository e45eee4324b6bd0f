#include "features/auth/auth_icons.h"

#include "widgets/icon_canvas.h"

#include <QPainterPath>

#include <algorithm>

void AuthIcons::paint(QPainter &p, AuthIcon icon, const QRectF &box, const QColor &colour)
{
    const IconCanvas c(p, box, colour, std::max<qreal>(1.3, box.width() * 0.08));
    const qreal w = c.width();
    switch (icon) {
    case AuthIcon::person:
    case AuthIcon::personAdd:
        p.drawEllipse(c.rect(0.32, 0.12, 0.64, 0.44));
        p.drawArc(c.rect(0.16, 0.56, 0.8, 1.2), 0, 180 * 16);
        if (icon == AuthIcon::personAdd) {
            p.drawLine(c.at(0.84, 0.3), c.at(0.84, 0.54));
            p.drawLine(c.at(0.72, 0.42), c.at(0.96, 0.42));
        }
        break;
    case AuthIcon::lock:
    case AuthIcon::lockReset:
        p.drawRoundedRect(c.rect(0.2, 0.44, 0.8, 0.88), w * 0.06, w * 0.06);
        p.drawArc(c.rect(0.32, 0.14, 0.68, 0.58), 0, 180 * 16);
        p.drawLine(c.at(0.32, 0.36), c.at(0.32, 0.44));
        p.drawLine(c.at(0.68, 0.36), c.at(0.68, 0.44));
        if (icon == AuthIcon::lockReset) {
            p.drawArc(c.rect(0.4, 0.56, 0.6, 0.76), 30 * 16, 300 * 16);
        } else {
            p.drawLine(c.at(0.5, 0.6), c.at(0.5, 0.72));
        }
        break;
    case AuthIcon::phone:
        p.drawRoundedRect(c.rect(0.28, 0.08, 0.72, 0.92), w * 0.08, w * 0.08);
        p.drawLine(c.at(0.44, 0.8), c.at(0.56, 0.8));
        break;
    case AuthIcon::shield: {
        QPainterPath shield;
        shield.moveTo(c.at(0.5, 0.08));
        shield.lineTo(c.at(0.84, 0.22));
        shield.cubicTo(c.at(0.84, 0.62), c.at(0.68, 0.82), c.at(0.5, 0.92));
        shield.cubicTo(c.at(0.32, 0.82), c.at(0.16, 0.62), c.at(0.16, 0.22));
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawPolyline(QList<QPointF>{c.at(0.36, 0.5), c.at(0.47, 0.61), c.at(0.66, 0.4)});
        break;
    }
    case AuthIcon::message:
        p.drawRoundedRect(c.rect(0.12, 0.18, 0.88, 0.72), w * 0.08, w * 0.08);
        p.drawPolyline(QList<QPointF>{c.at(0.3, 0.72), c.at(0.3, 0.88), c.at(0.48, 0.72)});
        p.drawLine(c.at(0.3, 0.38), c.at(0.7, 0.38));
        p.drawLine(c.at(0.3, 0.52), c.at(0.58, 0.52));
        break;
    case AuthIcon::eye:
    case AuthIcon::eyeOff: {
        QPainterPath eye;
        eye.moveTo(c.at(0.08, 0.5));
        eye.quadTo(c.at(0.5, 0.1), c.at(0.92, 0.5));
        eye.quadTo(c.at(0.5, 0.9), c.at(0.08, 0.5));
        p.drawPath(eye);
        p.drawEllipse(c.rect(0.4, 0.4, 0.6, 0.6));
        if (icon == AuthIcon::eyeOff) p.drawLine(c.at(0.16, 0.14), c.at(0.84, 0.86));
        break;
    }
    case AuthIcon::clear:
        p.drawEllipse(c.rect(0.1, 0.1, 0.9, 0.9));
        p.drawLine(c.at(0.36, 0.36), c.at(0.64, 0.64));
        p.drawLine(c.at(0.64, 0.36), c.at(0.36, 0.64));
        break;
    case AuthIcon::cloudOff: {
        QPainterPath cloud;
        cloud.moveTo(c.at(0.26, 0.76));
        cloud.cubicTo(c.at(0.02, 0.76), c.at(0.04, 0.46), c.at(0.26, 0.46));
        cloud.cubicTo(c.at(0.3, 0.2), c.at(0.66, 0.18), c.at(0.72, 0.42));
        cloud.cubicTo(c.at(0.96, 0.42), c.at(0.98, 0.76), c.at(0.74, 0.76));
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(c.at(0.14, 0.14), c.at(0.86, 0.9));
        break;
    }
    case AuthIcon::error:
        p.drawEllipse(c.rect(0.1, 0.1, 0.9, 0.9));
        p.drawLine(c.at(0.5, 0.3), c.at(0.5, 0.56));
        p.drawPoint(c.at(0.5, 0.7));
        break;
    case AuthIcon::warning:
        c.warningTriangle();
        p.drawPoint(c.at(0.5, 0.74));
        break;
    case AuthIcon::swap:
        p.drawLine(c.at(0.16, 0.34), c.at(0.84, 0.34));
        p.drawPolyline(QList<QPointF>{c.at(0.66, 0.16), c.at(0.84, 0.34), c.at(0.66, 0.52)});
        p.drawLine(c.at(0.84, 0.68), c.at(0.16, 0.68));
        p.drawPolyline(QList<QPointF>{c.at(0.34, 0.5), c.at(0.16, 0.68), c.at(0.34, 0.86)});
        break;
    case AuthIcon::upload:
    case AuthIcon::download:
        p.drawPolyline(QList<QPointF>{c.at(0.14, 0.66), c.at(0.14, 0.86), c.at(0.86, 0.86), c.at(0.86, 0.66)});
        p.drawLine(c.at(0.5, 0.12), c.at(0.5, 0.66));
        if (icon == AuthIcon::upload)
            p.drawPolyline(QList<QPointF>{c.at(0.3, 0.32), c.at(0.5, 0.12), c.at(0.7, 0.32)});
        else
            p.drawPolyline(QList<QPointF>{c.at(0.3, 0.46), c.at(0.5, 0.66), c.at(0.7, 0.46)});
        break;
    case AuthIcon::logout:
        p.drawPolyline(QList<QPointF>{c.at(0.46, 0.14), c.at(0.16, 0.14), c.at(0.16, 0.86), c.at(0.46, 0.86)});
        p.drawLine(c.at(0.38, 0.5), c.at(0.88, 0.5));
        p.drawPolyline(QList<QPointF>{c.at(0.7, 0.32), c.at(0.88, 0.5), c.at(0.7, 0.68)});
        break;
    case AuthIcon::back:
        p.drawLine(c.at(0.2, 0.5), c.at(0.82, 0.5));
        p.drawPolyline(QList<QPointF>{c.at(0.46, 0.22), c.at(0.2, 0.5), c.at(0.46, 0.78)});
        break;
    case AuthIcon::check:
        p.drawPolyline(QList<QPointF>{c.at(0.2, 0.52), c.at(0.42, 0.74), c.at(0.82, 0.3)});
        break;
    case AuthIcon::clock:
        p.drawEllipse(c.rect(0.12, 0.12, 0.88, 0.88));
        p.drawPolyline(QList<QPointF>{c.at(0.5, 0.28), c.at(0.5, 0.5), c.at(0.66, 0.6)});
        break;
    }
}

QIcon AuthIcons::icon(AuthIcon icon, const QColor &colour, int size)
{
    return IconCanvas::render(size, [&](QPainter &p, const QRectF &box) { paint(p, icon, box, colour); });
}
