#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QRectF>

#include <functional>

// A line icon being drawn: positions are fractions of its box, so one drawing
// serves every size. The icon sets of the app (AppIcons, AuthIcons, AddIcons)
// draw through it.
class IconCanvas
{
public:
    // Saves `painter`, turns antialiasing on and sets a round-capped, round-
    // joined pen of `penWidth` in `colour` and no brush. The destructor
    // restores the painter.
    IconCanvas(QPainter &painter, const QRectF &box, const QColor &colour, qreal penWidth);
    ~IconCanvas();
    IconCanvas(const IconCanvas &) = delete;
    IconCanvas &operator=(const IconCanvas &) = delete;

    // The point at fractions (`x`, `y`) of the box, from its top-left corner.
    QPointF at(qreal x, qreal y) const { return {m_box.left() + m_box.width() * x, m_box.top() + m_box.height() * y}; }
    // The rectangle between the points at (`x1`, `y1`) and (`x2`, `y2`).
    QRectF rect(qreal x1, qreal y1, qreal x2, qreal y2) const { return {at(x1, y1), at(x2, y2)}; }
    qreal width() const { return m_box.width(); }
    qreal height() const { return m_box.height(); }
    const QPen &pen() const { return m_pen; }

    // A warning triangle's outline and its stem, with the current pen; the
    // dot under the stem differs between the sets and is theirs to draw.
    void warningTriangle() const;

    // `paint` (a set's paint function bound to its icon and colour) drawn into
    // a transparent square of `size` logical pixels, at twice the resolution
    // or the screen's when that is finer.
    static QIcon render(int size, const std::function<void(QPainter &, const QRectF &)> &paint);

private:
    QPainter &m_painter;
    QRectF m_box;
    QPen m_pen;
};
