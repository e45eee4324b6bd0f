#include "features/totp/edit/editor_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void polyline(QPainterPath &path, std::initializer_list<QPointF> points)
{
    bool first = true;
    for (const QPointF &p : points) {
        if (first) {
            path.moveTo(p);
            first = false;
        } else {
            path.lineTo(p);
        }
    }
}

QPainterPath pathFor(EditorIcon icon)
{
    QPainterPath p;
    switch (icon) {
    case EditorIcon::person:
        p.addEllipse(QPointF(12, 8), 4, 4);
        p.moveTo(4, 21);
        p.cubicTo(4, 15, 20, 15, 20, 21);
        break;
    case EditorIcon::building:
        p.addRect(5, 3, 14, 18);
        for (double y : {7.0, 11.0, 15.0}) {
            p.moveTo(9, y);
            p.lineTo(10, y);
            p.moveTo(14, y);
            p.lineTo(15, y);
        }
        break;
    case EditorIcon::key:
        p.addEllipse(QPointF(8, 15), 4, 4);
        polyline(p, {{11, 12}, {20, 3}});
        polyline(p, {{17, 6}, {20, 9}});
        polyline(p, {{15, 8}, {17, 10}});
        break;
    case EditorIcon::dice:
        p.addRoundedRect(4, 4, 16, 16, 3, 3);
        for (const QPointF &c : {QPointF(8.5, 8.5), QPointF(15.5, 15.5), QPointF(12, 12), QPointF(15.5, 8.5),
                                 QPointF(8.5, 15.5)})
            p.addEllipse(c, 0.8, 0.8);
        break;
    case EditorIcon::tune:
        for (double y : {6.0, 12.0, 18.0}) {
            p.moveTo(3, y);
            p.lineTo(21, y);
        }
        p.addEllipse(QPointF(8, 6), 2, 2);
        p.addEllipse(QPointF(16, 12), 2, 2);
        p.addEllipse(QPointF(10, 18), 2, 2);
        break;
    case EditorIcon::globe:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.addEllipse(QPointF(12, 12), 4, 9);
        p.moveTo(3, 12);
        p.lineTo(21, 12);
        break;
    case EditorIcon::folder:
        polyline(p, {{3, 6}, {9, 6}, {11, 8}, {21, 8}, {21, 19}, {3, 19}, {3, 6}});
        break;
    case EditorIcon::notes:
        p.addRoundedRect(5, 3, 14, 18, 2, 2);
        for (double y : {8.0, 12.0, 16.0}) {
            p.moveTo(8, y);
            p.lineTo(y == 16.0 ? 12 : 16, y);
        }
        break;
    case EditorIcon::pencil:
        polyline(p, {{4, 20}, {4, 16}, {15, 5}, {19, 9}, {8, 20}, {4, 20}});
        polyline(p, {{13, 7}, {17, 11}});
        break;
    case EditorIcon::pencilOff:
        polyline(p, {{4, 20}, {4, 16}, {15, 5}, {19, 9}, {8, 20}, {4, 20}});
        polyline(p, {{3, 3}, {21, 21}});
        break;
    case EditorIcon::lock:
        p.addRoundedRect(5, 10, 14, 11, 2, 2);
        p.moveTo(8, 10);
        p.lineTo(8, 7);
        p.cubicTo(8, 2, 16, 2, 16, 7);
        p.lineTo(16, 10);
        break;
    case EditorIcon::link:
        p.addRoundedRect(2.5, 9, 10, 6, 3, 3);
        p.addRoundedRect(11.5, 9, 10, 6, 3, 3);
        break;
    case EditorIcon::plus:
        polyline(p, {{12, 5}, {12, 19}});
        polyline(p, {{5, 12}, {19, 12}});
        break;
    case EditorIcon::minus:
        polyline(p, {{5, 12}, {19, 12}});
        break;
    case EditorIcon::bin:
        polyline(p, {{4, 6}, {20, 6}});
        polyline(p, {{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}});
        polyline(p, {{6, 6}, {7, 21}, {17, 21}, {18, 6}});
        polyline(p, {{10, 10}, {10, 17}});
        polyline(p, {{14, 10}, {14, 17}});
        break;
    case EditorIcon::refresh:
        p.arcMoveTo(4, 4, 16, 16, 60);
        p.arcTo(4, 4, 16, 16, 60, 280);
        polyline(p, {{13.5, 2.5}, {16, 5.1}, {13, 7}});
        break;
    case EditorIcon::search:
        p.addEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        polyline(p, {{15.5, 15.5}, {20.5, 20.5}});
        break;
    case EditorIcon::check:
        polyline(p, {{5, 12.5}, {10, 17.5}, {19, 7}});
        break;
    case EditorIcon::checkCircle:
        p.addEllipse(QPointF(12, 12), 9, 9);
        polyline(p, {{8, 12.5}, {11, 15.5}, {16.5, 9}});
        break;
    case EditorIcon::eye:
    case EditorIcon::eyeOff:
        p.moveTo(2.5, 12);
        p.cubicTo(7, 4.5, 17, 4.5, 21.5, 12);
        p.cubicTo(17, 19.5, 7, 19.5, 2.5, 12);
        p.addEllipse(QPointF(12, 12), 3, 3);
        if (icon == EditorIcon::eyeOff) polyline(p, {{4, 3.5}, {20, 20.5}});
        break;
    case EditorIcon::close:
        polyline(p, {{6, 6}, {18, 18}});
        polyline(p, {{18, 6}, {6, 18}});
        break;
    case EditorIcon::back:
        polyline(p, {{20, 12}, {4.5, 12}});
        polyline(p, {{11, 5}, {4, 12}, {11, 19}});
        break;
    case EditorIcon::shield:
        polyline(p, {{12, 2.5}, {20, 5.5}, {20, 11}});
        p.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
        p.cubicTo(7.5, 19.5, 4, 16, 4, 11);
        polyline(p, {{4, 11}, {4, 5.5}, {12, 2.5}});
        polyline(p, {{8.5, 12}, {11, 14.5}, {15.5, 9.5}});
        break;
    case EditorIcon::copy:
        p.addRoundedRect(8, 8, 12, 13, 2, 2);
        polyline(p, {{16, 8}, {16, 4}, {4, 4}, {4, 17}, {8, 17}});
        break;
    case EditorIcon::ruler:
        p.addRoundedRect(2.5, 8, 19, 8, 1.5, 1.5);
        for (double x : {6.5, 10.5, 14.5, 18.5}) {
            p.moveTo(x, 8);
            p.lineTo(x, x == 10.5 || x == 18.5 ? 12.5 : 11);
        }
        break;
    case EditorIcon::chevronDown:
        polyline(p, {{6, 9}, {12, 15}, {18, 9}});
        break;
    case EditorIcon::dots:
        for (double x : {6.0, 12.0, 18.0})
            p.addEllipse(QPointF(x, 12), 1.2, 1.2);
        break;
    case EditorIcon::textLines:
        polyline(p, {{4, 8}, {20, 8}});
        polyline(p, {{4, 13}, {20, 13}});
        polyline(p, {{4, 18}, {13, 18}});
        break;
    case EditorIcon::paste:
        p.addRoundedRect(5, 4.5, 14, 17, 2, 2);
        p.addRoundedRect(9, 2.5, 6, 4, 1, 1);
        break;
    case EditorIcon::warning:
        polyline(p, {{12, 3}, {22, 20.5}, {2, 20.5}, {12, 3}});
        polyline(p, {{12, 9.5}, {12, 14.5}});
        p.addEllipse(QPointF(12, 17.5), 0.6, 0.6);
        break;
    case EditorIcon::clear:
        p.addEllipse(QPointF(12, 12), 9, 9);
        polyline(p, {{9, 9}, {15, 15}});
        polyline(p, {{15, 9}, {9, 15}});
        break;
    }
    return p;
}

} // namespace

void EditorIcons::paint(QPainter &painter, EditorIcon icon, const QRectF &box, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(pathFor(icon));
    painter.restore();
}

QIcon EditorIcons::icon(EditorIcon icon, const QColor &colour, int size)
{
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, icon, QRectF(0, 0, size, size), colour);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}
