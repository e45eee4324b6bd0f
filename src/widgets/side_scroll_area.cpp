#include "widgets/side_scroll_area.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

SideScrollArea::SideScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    if (bar->maximum() <= 0 || delta == 0) {
        event->ignore();
        return;
    }
    bar->setValue(bar->value() - delta);
    event->accept();
}
