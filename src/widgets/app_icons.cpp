/*
 * Draws each icon as strokes and fills placed by fractions of a box, so one description serves
 * every size. paint() wraps the painter, box and colour in an IconCanvas, then a single switch
 * picks the glyph; icon() runs the same paint() inside IconCanvas::render to get a QIcon.
 * Coordinates come in two forms: fractions from 0 to 1 through the canvas, and 24-unit grid
 * positions through IconGrid24, which divides by 24 and hands over to the same canvas. Related
 * icons share a case and differ in one last detail.
 */
#include "widgets/app_icons.h"

#include "widgets/icon_canvas.h"

#include <QPainterPath>

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace {

// Some glyphs are laid out on a 24-unit grid; this maps it onto the canvas.
class IconGrid24
{
public:
    // Keeps a reference only, so the canvas must outlive the grid. In paint() both are locals and
    // the canvas is declared first.
    explicit IconGrid24(const IconCanvas &canvas) : m_c(canvas) {}
    QPointF pt(qreal x, qreal y) const { return m_c.at(x / 24.0, y / 24.0); }
    QRectF rect(qreal x, qreal y, qreal w, qreal h) const
    {
        // Takes a width and height, while the canvas wants two corners. For the building, rect(5,
        // 3, 14, 18) becomes the corners 5/24, 3/24 and 19/24, 21/24.
        return m_c.rect(x / 24.0, y / 24.0, (x + w) / 24.0, (y + h) / 24.0);
    }
    // Lengths scale with the width alone, so a radius stays equal on both axes even in a box that
    // is not square. On a canvas 48 wide, len(3) is 6.
    qreal len(qreal units) const { return m_c.width() * units / 24.0; }
    // Turns grid pairs into canvas points in the given order, ready for drawPolyline or a polygon.
    QList<QPointF> line(std::initializer_list<std::pair<qreal, qreal>> points) const
    {
        QList<QPointF> out;
        for (const auto &[x, y] : points)
            out.append(pt(x, y));
        return out;
    }

private:
    const IconCanvas &m_c;
};

} // namespace

void AppIcons::paint(QPainter &p, AppIcon icon, const QRectF &box, const QColor &colour)
{
    // The last value follows the box width, 2.04 for a box of 24, but stops at 1.2, which it
    // reaches at a width of about 14.
    const IconCanvas c(p, box, colour, std::max<qreal>(1.2, box.width() * 0.085));
    const IconGrid24 g(c);
    const qreal w = c.width(), h = c.height();
    // There is no default branch: an enumerator without a case would draw nothing, and leaving the
    // default out lets compilers warn about it.
    switch (icon) {
    case AppIcon::shield:
    case AppIcon::privacy: {
        QPainterPath shield;
        shield.moveTo(c.at(0.5, 0.06));
        shield.lineTo(c.at(0.86, 0.2));
        shield.cubicTo(c.at(0.86, 0.62), c.at(0.68, 0.82), c.at(0.5, 0.94));
        shield.cubicTo(c.at(0.32, 0.82), c.at(0.14, 0.62), c.at(0.14, 0.2));
        shield.closeSubpath();
        // The body is a fill without an outline. The mark inside is then drawn in white whatever
        // the colour, since a mark in the same colour would vanish into the fill.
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
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock, so 0 to 180 * 16 is the upper half of the ellipse. It ends at y 0.43, and
            // the thick pen carries it onto the padlock body at 0.46.
            p.drawArc(c.rect(0.4, 0.3, 0.6, 0.56), 0, 180 * 16);
        }
        break;
    }
    case AppIcon::shieldOutline: {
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
        p.drawPolyline(
            QList<QPointF>{c.at(0.45, 0.2), c.at(0.2, 0.2), c.at(0.2, 0.8), c.at(0.8, 0.8), c.at(0.8, 0.55)});
        p.drawLine(c.at(0.5, 0.5), c.at(0.82, 0.18));
        p.drawPolyline(QList<QPointF>{c.at(0.58, 0.18), c.at(0.82, 0.18), c.at(0.82, 0.42)});
        break;
    case AppIcon::copy:
        p.drawRoundedRect(c.rect(0.34, 0.3, 0.84, 0.86), w * 0.08, w * 0.08);
        // The sheet behind is an open line that stops where the front sheet would hide it, so
        // nothing has to be erased.
        p.drawPolyline(
            QList<QPointF>{c.at(0.2, 0.68), c.at(0.16, 0.68), c.at(0.16, 0.14), c.at(0.66, 0.14), c.at(0.66, 0.2)});
        break;
    case AppIcon::check:
        p.drawPolyline(QList<QPointF>{c.at(0.2, 0.52), c.at(0.42, 0.74), c.at(0.82, 0.3)});
        break;
    case AppIcon::checkCircle:
        p.drawEllipse(c.rect(0.12, 0.12, 0.88, 0.88));
        p.drawPolyline(QList<QPointF>{c.at(0.33, 0.52), c.at(0.46, 0.65), c.at(0.69, 0.38)});
        break;
    case AppIcon::person:
    case AppIcon::personAdd:
        p.drawEllipse(c.rect(0.32, 0.12, 0.64, 0.44));
        // The rectangle reaches below the box on purpose: only its upper half is drawn, and that
        // ends at its middle, y 0.88, as the shoulders.
        p.drawArc(c.rect(0.16, 0.56, 0.8, 1.2), 0, 180 * 16);
        if (icon == AppIcon::personAdd) {
            p.drawLine(c.at(0.84, 0.3), c.at(0.84, 0.54));
            p.drawLine(c.at(0.72, 0.42), c.at(0.96, 0.42));
        }
        break;
    case AppIcon::lock:
    case AppIcon::lockReset:
        p.drawRoundedRect(c.rect(0.2, 0.44, 0.8, 0.88), w * 0.06, w * 0.06);
        p.drawArc(c.rect(0.32, 0.14, 0.68, 0.58), 0, 180 * 16);
        // The shackle's half circle ends at y 0.36, the middle of its rectangle. These two legs
        // take it down to the body's top edge at 0.44.
        p.drawLine(c.at(0.32, 0.36), c.at(0.32, 0.44));
        p.drawLine(c.at(0.68, 0.36), c.at(0.68, 0.44));
        if (icon == AppIcon::lockReset)
            p.drawArc(c.rect(0.4, 0.56, 0.6, 0.76), 30 * 16, 300 * 16);
        else
            p.drawLine(c.at(0.5, 0.6), c.at(0.5, 0.72));
        break;
    case AppIcon::phone:
        p.drawRoundedRect(c.rect(0.28, 0.08, 0.72, 0.92), w * 0.08, w * 0.08);
        p.drawLine(c.at(0.44, 0.8), c.at(0.56, 0.8));
        break;
    case AppIcon::message:
        p.drawRoundedRect(c.rect(0.12, 0.18, 0.88, 0.72), w * 0.08, w * 0.08);
        p.drawPolyline(QList<QPointF>{c.at(0.3, 0.72), c.at(0.3, 0.88), c.at(0.48, 0.72)});
        p.drawLine(c.at(0.3, 0.38), c.at(0.7, 0.38));
        p.drawLine(c.at(0.3, 0.52), c.at(0.58, 0.52));
        break;
    case AppIcon::eye:
    case AppIcon::eyeOff: {
        QPainterPath eye;
        eye.moveTo(c.at(0.08, 0.5));
        // A quadratic curve goes only halfway to its control point: with ends at 0.5 and the
        // control at 0.1, the lid peaks at y 0.3, and the lower one mirrors it at 0.7.
        eye.quadTo(c.at(0.5, 0.1), c.at(0.92, 0.5));
        eye.quadTo(c.at(0.5, 0.9), c.at(0.08, 0.5));
        p.drawPath(eye);
        p.drawEllipse(c.rect(0.4, 0.4, 0.6, 0.6));
        if (icon == AppIcon::eyeOff) p.drawLine(c.at(0.16, 0.14), c.at(0.84, 0.86));
        break;
    }
    case AppIcon::clear:
        p.drawEllipse(c.rect(0.1, 0.1, 0.9, 0.9));
        p.drawLine(c.at(0.36, 0.36), c.at(0.64, 0.64));
        p.drawLine(c.at(0.64, 0.36), c.at(0.36, 0.64));
        break;
    case AppIcon::cloudOff: {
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
    case AppIcon::error:
        p.drawEllipse(c.rect(0.1, 0.1, 0.9, 0.9));
        p.drawLine(c.at(0.5, 0.3), c.at(0.5, 0.56));
        // Set after the ring is drawn, so that only the dot is filled. Set earlier, it would turn
        // the ring into a solid disc that swallows the bar and the dot.
        p.setBrush(colour);
        p.drawEllipse(c.at(0.5, 0.7), w * 0.03, h * 0.03);
        break;
    case AppIcon::warning:
        // The canvas draws the triangle; this case adds the filled dot at its foot.
        c.warningTriangle();
        p.setBrush(colour);
        p.drawEllipse(c.at(0.5, 0.73), w * 0.03, h * 0.03);
        break;
    case AppIcon::info:
        p.drawEllipse(c.at(0.5, 0.5), w * 0.4, h * 0.4);
        p.drawLine(c.at(0.5, 0.46), c.at(0.5, 0.7));
        p.setBrush(colour);
        p.drawEllipse(c.at(0.5, 0.31), w * 0.03, h * 0.03);
        break;
    case AppIcon::swap:
        p.drawLine(c.at(0.16, 0.34), c.at(0.84, 0.34));
        p.drawPolyline(QList<QPointF>{c.at(0.66, 0.16), c.at(0.84, 0.34), c.at(0.66, 0.52)});
        p.drawLine(c.at(0.84, 0.68), c.at(0.16, 0.68));
        p.drawPolyline(QList<QPointF>{c.at(0.34, 0.5), c.at(0.16, 0.68), c.at(0.34, 0.86)});
        break;
    case AppIcon::upload:
    case AppIcon::download:
        p.drawPolyline(QList<QPointF>{c.at(0.14, 0.66), c.at(0.14, 0.86), c.at(0.86, 0.86), c.at(0.86, 0.66)});
        p.drawLine(c.at(0.5, 0.12), c.at(0.5, 0.66));
        // Both directions share the tray and the shaft. Only the arrowhead moves: its tip sits on
        // the shaft's top end at 0.12 or on its lower end at 0.66.
        if (icon == AppIcon::upload)
            p.drawPolyline(QList<QPointF>{c.at(0.3, 0.32), c.at(0.5, 0.12), c.at(0.7, 0.32)});
        else
            p.drawPolyline(QList<QPointF>{c.at(0.3, 0.46), c.at(0.5, 0.66), c.at(0.7, 0.46)});
        break;
    case AppIcon::logout:
        p.drawPolyline(QList<QPointF>{c.at(0.46, 0.14), c.at(0.16, 0.14), c.at(0.16, 0.86), c.at(0.46, 0.86)});
        p.drawLine(c.at(0.38, 0.5), c.at(0.88, 0.5));
        p.drawPolyline(QList<QPointF>{c.at(0.7, 0.32), c.at(0.88, 0.5), c.at(0.7, 0.68)});
        break;
    case AppIcon::back:
        p.drawLine(c.at(0.2, 0.5), c.at(0.82, 0.5));
        p.drawPolyline(QList<QPointF>{c.at(0.46, 0.22), c.at(0.2, 0.5), c.at(0.46, 0.78)});
        break;
    case AppIcon::clock:
        p.drawEllipse(c.at(0.5, 0.5), w * 0.4, h * 0.4);
        p.drawPolyline(QList<QPointF>{c.at(0.5, 0.26), c.at(0.5, 0.5), c.at(0.66, 0.6)});
        break;
    case AppIcon::editNote:
        p.drawRoundedRect(c.rect(0.14, 0.14, 0.7, 0.86), w * 0.06, w * 0.06);
        p.drawLine(c.at(0.26, 0.34), c.at(0.56, 0.34));
        p.drawLine(c.at(0.26, 0.5), c.at(0.48, 0.5));
        p.drawLine(c.at(0.52, 0.8), c.at(0.88, 0.44));
        break;
    case AppIcon::qrScanner:
        // Each entry is a corner plus the signs that point inwards from it. The second, at 0.88,
        // 0.12 with -1 and 1, gives the points (0.88, 0.34), (0.88, 0.12) and (0.66, 0.12).
        for (const auto &[x, y, dx, dy] : {std::tuple{0.12, 0.12, 1, 1}, std::tuple{0.88, 0.12, -1, 1},
                                           std::tuple{0.12, 0.88, 1, -1}, std::tuple{0.88, 0.88, -1, -1}}) {
            p.drawPolyline(QList<QPointF>{c.at(x, y + dy * 0.22), c.at(x, y), c.at(x + dx * 0.22, y)});
        }
        p.drawLine(c.at(0.24, 0.5), c.at(0.76, 0.5));
        break;
    case AppIcon::qrCode: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const qreal m = 0.08;
        for (const auto &[x, y] : {std::pair{0.1, 0.1}, std::pair{0.58, 0.1}, std::pair{0.1, 0.58}}) {
            // A QPainterPath fills by the odd-even rule unless told otherwise, so the inner
            // rectangle cuts a hole in the outer one. Of the 0.32 side, 0.08 is frame on each
            // edge, the hole is 0.16 wide, and the 0.08 square drawn next sits in its middle with
            // 0.04 clear all round.
            QPainterPath eye;
            eye.addRect(c.rect(x, y, x + 0.32, y + 0.32));
            eye.addRect(c.rect(x + m, y + m, x + 0.32 - m, y + 0.32 - m));
            p.drawPath(eye);
            p.drawRect(c.rect(x + 0.12, y + 0.12, x + 0.2, y + 0.2));
        }
        // Loose blocks fill the fourth corner, which has no finder square.
        p.drawRect(c.rect(0.58, 0.58, 0.7, 0.7));
        p.drawRect(c.rect(0.78, 0.78, 0.9, 0.9));
        p.drawRect(c.rect(0.78, 0.58, 0.9, 0.66));
        p.drawRect(c.rect(0.58, 0.8, 0.68, 0.9));
        break;
    }
    case AppIcon::paste:
        p.drawRoundedRect(c.rect(0.2, 0.18, 0.8, 0.9), w * 0.07, w * 0.07);
        p.setBrush(colour);
        p.drawRoundedRect(c.rect(0.36, 0.1, 0.64, 0.26), w * 0.04, w * 0.04);
        p.setBrush(Qt::NoBrush);
        p.drawLine(c.at(0.34, 0.5), c.at(0.66, 0.5));
        p.drawLine(c.at(0.34, 0.68), c.at(0.56, 0.68));
        break;
    case AppIcon::chevronRight:
        p.drawPolyline(QList<QPointF>{c.at(0.4, 0.24), c.at(0.66, 0.5), c.at(0.4, 0.76)});
        break;
    case AppIcon::chevronDown:
        p.drawPolyline(QList<QPointF>{c.at(0.24, 0.38), c.at(0.5, 0.64), c.at(0.76, 0.38)});
        break;
    case AppIcon::camera:
        p.drawRoundedRect(c.rect(0.1, 0.28, 0.9, 0.84), w * 0.08, w * 0.08);
        // The hump begins and ends at y 0.28, the top edge of the body, so the two outlines meet.
        p.drawPolyline(QList<QPointF>{c.at(0.32, 0.28), c.at(0.4, 0.16), c.at(0.6, 0.16), c.at(0.68, 0.28)});
        p.drawEllipse(c.at(0.5, 0.56), w * 0.15, h * 0.15);
        break;
    case AppIcon::image:
        p.drawRoundedRect(c.rect(0.12, 0.16, 0.88, 0.84), w * 0.08, w * 0.08);
        p.drawPolyline(
            QList<QPointF>{c.at(0.18, 0.76), c.at(0.4, 0.5), c.at(0.56, 0.66), c.at(0.66, 0.56), c.at(0.84, 0.76)});
        p.drawEllipse(c.at(0.66, 0.34), w * 0.06, h * 0.06);
        break;
    case AppIcon::inbox:
        p.drawPolyline(QList<QPointF>{c.at(0.12, 0.56), c.at(0.12, 0.86), c.at(0.88, 0.86), c.at(0.88, 0.56)});
        // The tray's rim starts and ends on the tips of the outline above, at 0.12 and 0.88, and
        // dips between them.
        p.drawPolyline(QList<QPointF>{c.at(0.12, 0.56), c.at(0.36, 0.56), c.at(0.42, 0.68), c.at(0.58, 0.68),
                                      c.at(0.64, 0.56), c.at(0.88, 0.56)});
        p.drawLine(c.at(0.5, 0.12), c.at(0.5, 0.46));
        p.drawPolyline(QList<QPointF>{c.at(0.36, 0.32), c.at(0.5, 0.46), c.at(0.64, 0.32)});
        break;
    case AppIcon::restore:
        // The negative span runs clockwise: from 200 degrees over the top and down the right to
        // 260, leaving the gap at the lower left. The start lies near (0.18, 0.62), where the
        // arrowhead's tip is placed.
        p.drawArc(c.rect(0.16, 0.14, 0.88, 0.86), 200 * 16, -300 * 16);
        p.drawPolyline(QList<QPointF>{c.at(0.08, 0.44), c.at(0.2, 0.6), c.at(0.34, 0.46)});
        p.drawPolyline(QList<QPointF>{c.at(0.52, 0.32), c.at(0.52, 0.52), c.at(0.66, 0.6)});
        break;
    case AppIcon::building:
        p.drawRect(g.rect(5, 3, 14, 18));
        for (const qreal y : {7.0, 11.0, 15.0}) {
            p.drawLine(g.pt(9, y), g.pt(10, y));
            p.drawLine(g.pt(14, y), g.pt(15, y));
        }
        break;
    case AppIcon::key:
        p.drawEllipse(g.pt(8, 15), g.len(4), g.len(4));
        // The shaft starts about 4.2 units from the bow's centre, just outside its radius of 4, so
        // it does not run into the ring.
        p.drawLine(g.pt(11, 12), g.pt(20, 3));
        p.drawLine(g.pt(17, 6), g.pt(20, 9));
        p.drawLine(g.pt(15, 8), g.pt(17, 10));
        break;
    case AppIcon::dice:
        p.drawRoundedRect(g.rect(4, 4, 16, 16), g.len(3), g.len(3));
        // Set once the body is drawn, so that the pips are filled and the body is not.
        p.setBrush(colour);
        for (const auto &[x, y] : {std::pair{8.5, 8.5}, std::pair{15.5, 15.5}, std::pair{12.0, 12.0},
                                   std::pair{15.5, 8.5}, std::pair{8.5, 15.5}})
            p.drawEllipse(g.pt(x, y), g.len(0.8), g.len(0.8));
        break;
    case AppIcon::tune:
        for (const qreal y : {6.0, 12.0, 18.0})
            p.drawLine(g.pt(3, y), g.pt(21, y));
        for (const auto &[x, y] : {std::pair{8.0, 6.0}, std::pair{16.0, 12.0}, std::pair{10.0, 18.0}})
            p.drawEllipse(g.pt(x, y), g.len(2), g.len(2));
        break;
    case AppIcon::globe:
        p.drawEllipse(g.pt(12, 12), g.len(9), g.len(9));
        // As tall as the outer circle but only 4 units to each side, it touches the circle at the
        // poles and reads as a pair of meridians.
        p.drawEllipse(g.pt(12, 12), g.len(4), g.len(9));
        p.drawLine(g.pt(3, 12), g.pt(21, 12));
        break;
    case AppIcon::folder:
        // drawPolygon joins the last point to the first, so the left edge from (3, 19) up to (3,
        // 6) needs no point of its own.
        p.drawPolygon(QPolygonF(g.line({{3, 6}, {9, 6}, {11, 8}, {21, 8}, {21, 19}, {3, 19}})));
        break;
    case AppIcon::notes:
        p.drawRoundedRect(g.rect(5, 3, 14, 18), g.len(2), g.len(2));
        p.drawLine(g.pt(8, 8), g.pt(16, 8));
        p.drawLine(g.pt(8, 12), g.pt(16, 12));
        p.drawLine(g.pt(8, 16), g.pt(12, 16));
        break;
    case AppIcon::pencil:
    case AppIcon::pencilOff:
        p.drawPolygon(QPolygonF(g.line({{4, 20}, {4, 16}, {15, 5}, {19, 9}, {8, 20}})));
        if (icon == AppIcon::pencil)
            p.drawLine(g.pt(13, 7), g.pt(17, 11));
        else
            p.drawLine(g.pt(3, 3), g.pt(21, 21));
        break;
    case AppIcon::link:
        // The radius of 3 is half the height of 6, which makes the ends fully round. The two links
        // span 2.5 to 12.5 and 11.5 to 21.5, so they overlap by one unit.
        p.drawRoundedRect(g.rect(2.5, 9, 10, 6), g.len(3), g.len(3));
        p.drawRoundedRect(g.rect(11.5, 9, 10, 6), g.len(3), g.len(3));
        break;
    case AppIcon::plus:
        p.drawLine(g.pt(12, 5), g.pt(12, 19));
        p.drawLine(g.pt(5, 12), g.pt(19, 12));
        break;
    case AppIcon::minus:
        p.drawLine(g.pt(5, 12), g.pt(19, 12));
        break;
    case AppIcon::bin:
        p.drawLine(g.pt(4, 6), g.pt(20, 6));
        p.drawPolyline(g.line({{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}}));
        p.drawPolyline(g.line({{6, 6}, {7, 21}, {17, 21}, {18, 6}}));
        p.drawLine(g.pt(10, 10), g.pt(10, 17));
        p.drawLine(g.pt(14, 10), g.pt(14, 17));
        break;
    case AppIcon::refresh: {
        QPainterPath arc;
        // arcMoveTo sets the start first; without it arcTo would add a straight line from the
        // path's origin. The sweep from 60 to 340 degrees leaves a gap on the right, and the
        // arrowhead's middle point (16, 5.1) is where the arc starts.
        arc.arcMoveTo(g.rect(4, 4, 16, 16), 60);
        arc.arcTo(g.rect(4, 4, 16, 16), 60, 280);
        p.drawPath(arc);
        p.drawPolyline(g.line({{13.5, 2.5}, {16, 5.1}, {13, 7}}));
        break;
    }
    case AppIcon::search:
        p.drawEllipse(g.pt(10.5, 10.5), g.len(6.5), g.len(6.5));
        p.drawLine(g.pt(15.5, 15.5), g.pt(20.5, 20.5));
        break;
    case AppIcon::ruler:
        p.drawRoundedRect(g.rect(2.5, 8, 19, 8), g.len(1.5), g.len(1.5));
        for (const qreal x : {6.5, 10.5, 14.5, 18.5})
            p.drawLine(g.pt(x, 8), g.pt(x, x == 10.5 || x == 18.5 ? 12.5 : 11));
        break;
    case AppIcon::dots:
        p.setBrush(colour);
        for (const qreal x : {6.0, 12.0, 18.0})
            p.drawEllipse(g.pt(x, 12), g.len(1.2), g.len(1.2));
        break;
    case AppIcon::textLines:
        p.drawLine(g.pt(4, 8), g.pt(20, 8));
        p.drawLine(g.pt(4, 13), g.pt(20, 13));
        p.drawLine(g.pt(4, 18), g.pt(13, 18));
        break;
    }
}

QIcon AppIcons::icon(AppIcon icon, const QColor &colour, int size)
{
    // The lambda holds its arguments by reference, so it may only be called while icon() is still
    // running.
    return IconCanvas::render(size, [&](QPainter &p, const QRectF &box) { paint(p, icon, box, colour); });
}
