/*
 * Draws line icons in box fractions and renders them to pixmaps. A canvas holds the painter by
 * reference between save and restore, so the painter must outlive it.
 */
#include "widgets/icon_canvas.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

IconCanvas::IconCanvas(QPainter &painter, const QRectF &box, const QColor &colour, qreal penWidth)
    : m_painter(painter), m_box(box), m_pen(colour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
{
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setPen(m_pen);
    m_painter.setBrush(Qt::NoBrush);
}

IconCanvas::~IconCanvas()
{
    m_painter.restore();
}

void IconCanvas::warningTriangle() const
{
    QPainterPath triangle;
    triangle.moveTo(at(0.5, 0.1));
    triangle.lineTo(at(0.92, 0.86));
    triangle.lineTo(at(0.08, 0.86));
    triangle.closeSubpath();
    m_painter.drawPath(triangle);
    m_painter.drawLine(at(0.5, 0.38), at(0.5, 0.6));
}

QIcon IconCanvas::render(int size, const std::function<void(QPainter &, const QRectF &)> &paint)
{
    // A screen ratio of 1.25 still gives 2, and 3 stays 3. At 2, a size of 20 makes 40 by 40
    // pixels, while `paint` still works in 20 by 20.
    const qreal ratio = std::max<qreal>(2.0, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, size, size));
    // Painting must end before the icon takes the pixmap.
    painter.end();
    return QIcon(pixmap);
}
