/*
 * Scrolls a row of content sideways in a scroll area whose bars are hidden but still hold the
 * position. The wheel handler moves the horizontal bar, and a child laid over the viewport reads
 * the same bar to decide which edges to fade. That child is made at the first valid fade colour
 * and repaints when the bar's value or range changes. No layout manages it, so it is placed by
 * hand on creation and on resize.
 */
#include "widgets/side_scroll_area.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kSideFadeWidth = 28;

// Lies over the strip's viewport, letting clicks through, and paints the
// fades of SideScrollArea::setEdgeFade.
class SideScrollFade : public QWidget
{
public:
    SideScrollFade(SideScrollArea *area) : QWidget(area), m_area(area)
    {
        setObjectName(QStringLiteral("side_scroll_fade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor colour = m_area->edgeFade();
        const QScrollBar *bar = m_area->horizontalScrollBar();
        // An empty range means the whole content fits, so neither edge hides anything.
        if (!colour.isValid() || bar->maximum() <= bar->minimum()) return;
        QPainter p(this);
        // A narrow strip gets narrower fades, so that the two cover at most half of it: 80 wide
        // gives 20 a side, 400 gives the full 28.
        const int w = std::min(kSideFadeWidth, width() / 4);
        QColor clear = colour;
        clear.setAlpha(0);
        if (bar->value() > bar->minimum()) {
            QLinearGradient fade(0, 0, w, 0);
            fade.setColorAt(0, colour);
            fade.setColorAt(1, clear);
            p.fillRect(QRect(0, 0, w, height()), fade);
        }
        if (bar->value() < bar->maximum()) {
            QLinearGradient fade(width() - w, 0, width(), 0);
            fade.setColorAt(0, clear);
            fade.setColorAt(1, colour);
            p.fillRect(QRect(width() - w, 0, w, height()), fade);
        }
    }

private:
    SideScrollArea *m_area;
};

} // namespace

SideScrollArea::SideScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void SideScrollArea::setEdgeFade(const QColor &colour)
{
    m_fadeColour = colour;
    if (!m_fade && colour.isValid()) {
        m_fade = new SideScrollFade(this);
        const auto repaint = [this] { m_fade->update(); };
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_fade, repaint);
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, m_fade, repaint);
        m_fade->setGeometry(viewport()->geometry());
        m_fade->show();
        m_fade->raise();
    }
    if (m_fade) m_fade->update();
}

void SideScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (m_fade) {
        m_fade->setGeometry(viewport()->geometry());
        m_fade->raise();
    }
}

void SideScrollArea::wheelEvent(QWheelEvent *event)
{
    QScrollBar *bar = horizontalScrollBar();
    // A touchpad's sideways swipe moves as it is; an upright wheel moves the
    // strip by its turn in pixels (120 a notch). Pixel deltas, where the
    // device gives them, are the finer of the two.
    const QPoint pixels = event->pixelDelta();
    const QPoint step = pixels.isNull() ? event->angleDelta() : pixels;
    const int delta = std::abs(step.x()) > std::abs(step.y()) ? step.x() : step.y();
    // An ignored event goes on to the parent, so a page around the strip can still scroll when the
    // strip has nothing to move.
    if (bar->maximum() <= 0 || delta == 0) {
        event->ignore();
        return;
    }
    // Turning the wheel down gives a negative delta, so subtracting moves right: -120 at value 0
    // asks for 120, which the bar keeps within its range.
    bar->setValue(bar->value() - delta);
    event->accept();
}
