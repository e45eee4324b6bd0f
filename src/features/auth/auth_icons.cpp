#include "features/auth/auth_icons.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPixmap>

void AuthIcons::paint(QPainter &p, AuthIcon icon, const QRectF &box, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = box.width(), h = box.height();
    const auto at = [&](qreal x, qreal y) { return QPointF(box.left() + w * x, box.top() + h * y); };
    const auto rect = [&](qreal x1, qreal y1, qreal x2, qreal y2) { return QRectF(at(x1, y1), at(x2, y2)); };
    QPen pen(colour, std::max<qreal>(1.3, w * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case AuthIcon::person:
    case AuthIcon::personAdd:
        p.drawEllipse(rect(0.32, 0.12, 0.64, 0.44));
        p.drawArc(rect(0.16, 0.56, 0.8, 1.2), 0, 180 * 16);
        if (icon == AuthIcon::personAdd) {
            p.drawLine(at(0.84, 0.3), at(0.84, 0.54));
            p.drawLine(at(0.72, 0.42), at(0.96, 0.42));
        }
        break;
    case AuthIcon::lock:
    case AuthIcon::lockReset:
        p.drawRoundedRect(rect(0.2, 0.44, 0.8, 0.88), w * 0.06, w * 0.06);
        p.drawArc(rect(0.32, 0.14, 0.68, 0.58), 0, 180 * 16);
        p.drawLine(at(0.32, 0.36), at(0.32, 0.44));
        p.drawLine(at(0.68, 0.36), at(0.68, 0.44));
        if (icon == AuthIcon::lockReset) {
            p.drawArc(rect(0.4, 0.56, 0.6, 0.76), 30 * 16, 300 * 16);
        } else {
            p.drawLine(at(0.5, 0.6), at(0.5, 0.72));
        }
        break;
    case AuthIcon::phone:
        p.drawRoundedRect(rect(0.28, 0.08, 0.72, 0.92), w * 0.08, w * 0.08);
        p.drawLine(at(0.44, 0.8), at(0.56, 0.8));
        break;
    case AuthIcon::shield: {
        QPainterPath shield;
        shield.moveTo(at(0.5, 0.08));
        shield.lineTo(at(0.84, 0.22));
        shield.cubicTo(at(0.84, 0.62), at(0.68, 0.82), at(0.5, 0.92));
        shield.cubicTo(at(0.32, 0.82), at(0.16, 0.62), at(0.16, 0.22));
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawPolyline(QList<QPointF>{at(0.36, 0.5), at(0.47, 0.61), at(0.66, 0.4)});
        break;
    }
    case AuthIcon::message:
        p.drawRoundedRect(rect(0.12, 0.18, 0.88, 0.72), w * 0.08, w * 0.08);
        p.drawPolyline(QList<QPointF>{at(0.3, 0.72), at(0.3, 0.88), at(0.48, 0.72)});
        p.drawLine(at(0.3, 0.38), at(0.7, 0.38));
        p.drawLine(at(0.3, 0.52), at(0.58, 0.52));
        break;
    case AuthIcon::eye:
    case AuthIcon::eyeOff: {
        QPainterPath eye;
        eye.moveTo(at(0.08, 0.5));
        eye.quadTo(at(0.5, 0.1), at(0.92, 0.5));
        eye.quadTo(at(0.5, 0.9), at(0.08, 0.5));
        p.drawPath(eye);
        p.drawEllipse(rect(0.4, 0.4, 0.6, 0.6));
        if (icon == AuthIcon::eyeOff) p.drawLine(at(0.16, 0.14), at(0.84, 0.86));
        break;
    }
    case AuthIcon::clear:
        p.drawEllipse(rect(0.1, 0.1, 0.9, 0.9));
        p.drawLine(at(0.36, 0.36), at(0.64, 0.64));
        p.drawLine(at(0.64, 0.36), at(0.36, 0.64));
        break;
    case AuthIcon::cloudOff: {
        QPainterPath cloud;
        cloud.moveTo(at(0.26, 0.76));
        cloud.cubicTo(at(0.02, 0.76), at(0.04, 0.46), at(0.26, 0.46));
        cloud.cubicTo(at(0.3, 0.2), at(0.66, 0.18), at(0.72, 0.42));
        cloud.cubicTo(at(0.96, 0.42), at(0.98, 0.76), at(0.74, 0.76));
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(at(0.14, 0.14), at(0.86, 0.9));
        break;
    }
    case AuthIcon::error:
        p.drawEllipse(rect(0.1, 0.1, 0.9, 0.9));
        p.drawLine(at(0.5, 0.3), at(0.5, 0.56));
        p.drawPoint(at(0.5, 0.7));
        break;
    case AuthIcon::warning: {
        QPainterPath triangle;
        triangle.moveTo(at(0.5, 0.1));
        triangle.lineTo(at(0.92, 0.86));
        triangle.lineTo(at(0.08, 0.86));
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(at(0.5, 0.38), at(0.5, 0.6));
        p.drawPoint(at(0.5, 0.74));
        break;
    }
    case AuthIcon::swap:
        p.drawLine(at(0.16, 0.34), at(0.84, 0.34));
        p.drawPolyline(QList<QPointF>{at(0.66, 0.16), at(0.84, 0.34), at(0.66, 0.52)});
        p.drawLine(at(0.84, 0.68), at(0.16, 0.68));
        p.drawPolyline(QList<QPointF>{at(0.34, 0.5), at(0.16, 0.68), at(0.34, 0.86)});
        break;
    case AuthIcon::upload:
    case AuthIcon::download:
        p.drawPolyline(QList<QPointF>{at(0.14, 0.66), at(0.14, 0.86), at(0.86, 0.86), at(0.86, 0.66)});
        p.drawLine(at(0.5, 0.12), at(0.5, 0.66));
        if (icon == AuthIcon::upload)
            p.drawPolyline(QList<QPointF>{at(0.3, 0.32), at(0.5, 0.12), at(0.7, 0.32)});
        else
            p.drawPolyline(QList<QPointF>{at(0.3, 0.46), at(0.5, 0.66), at(0.7, 0.46)});
        break;
    case AuthIcon::logout:
        p.drawPolyline(QList<QPointF>{at(0.46, 0.14), at(0.16, 0.14), at(0.16, 0.86), at(0.46, 0.86)});
        p.drawLine(at(0.38, 0.5), at(0.88, 0.5));
        p.drawPolyline(QList<QPointF>{at(0.7, 0.32), at(0.88, 0.5), at(0.7, 0.68)});
        break;
    case AuthIcon::back:
        p.drawLine(at(0.2, 0.5), at(0.82, 0.5));
        p.drawPolyline(QList<QPointF>{at(0.46, 0.22), at(0.2, 0.5), at(0.46, 0.78)});
        break;
    case AuthIcon::check:
        p.drawPolyline(QList<QPointF>{at(0.2, 0.52), at(0.42, 0.74), at(0.82, 0.3)});
        break;
    case AuthIcon::clock:
        p.drawEllipse(rect(0.12, 0.12, 0.88, 0.88));
        p.drawPolyline(QList<QPointF>{at(0.5, 0.28), at(0.5, 0.5), at(0.66, 0.6)});
        break;
    }
    p.restore();
}

QIcon AuthIcons::icon(AuthIcon icon, const QColor &colour, int size)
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
