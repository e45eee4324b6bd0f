/*
 * Keeps content at a readable width by changing its margins, not the scroll area's size, so the
 * scroll bar stays at the outer edge. The padding widget and the list share one calculation,
 * resolve(), and run it again on each resize. The list's layout ends in a stretch that filling and
 * emptying it rely on. The single-child body leaves centring to its grid.
 */
#include "widgets/centered_scroll.h"

#include "core/utils/responsive_layout.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

QScrollArea *prepare(QScrollArea *area)
{
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

} // namespace

QScrollArea *createVerticalScrollArea(QWidget *parent)
{
    return prepare(new QScrollArea(parent));
}

CenteredScrollPadding::CenteredScrollPadding(double maxWidth, QMargins padding, Apply apply, QWidget *parent)
    : QWidget(parent), m_maxWidth(maxWidth), m_padding(padding), m_apply(std::move(apply))
{}

// Each side is rounded to the nearest pixel: with 16 of padding, a maximum of 600 and 1001
// available, left and right get 200.5 + 16 = 216.5, which becomes 217.
QMargins CenteredScrollPadding::resolve(QMargins padding, double maxWidth, int availableWidth)
{
    const QMarginsF resolved = ResponsiveLayout::resolveCenteredScrollPadding(QMarginsF(padding), maxWidth,
                                                                              static_cast<double>(availableWidth));
    return {static_cast<int>(std::lround(resolved.left())), static_cast<int>(std::lround(resolved.top())),
            static_cast<int>(std::lround(resolved.right())), static_cast<int>(std::lround(resolved.bottom()))};
}

void CenteredScrollPadding::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Calling an empty std::function throws, hence the test.
    if (m_apply) m_apply(resolve(m_padding, m_maxWidth, width()));
}

CenteredListView::CenteredListView(double maxWidth, QMargins padding, QWidget *parent)
    : QScrollArea(parent), m_maxWidth(maxWidth), m_padding(padding)
{
    prepare(this);
    m_content = new QWidget(this);
    m_content->setObjectName(u"scroll_content"_s);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setWidget(m_content);
    relayout();
}

void CenteredListView::clear()
{
    // Stops at the trailing stretch. A layout item does not own its widget, so each is disposed of
    // separately; deleteLater() lets a child whose own signal led here finish first.
    while (m_layout->count() > 1) {
        QLayoutItem *item = m_layout->takeAt(0);
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
}

// The next fill deletes these widgets, so one that is still in the list must not be passed in
// again.
void CenteredListView::setChildren(const QList<QWidget *> &children)
{
    clear();
    for (QWidget *child : children)
        m_layout->insertWidget(m_layout->count() - 1, child);
}

void CenteredListView::setChildBuilder(int count, const std::function<QWidget *(int, QWidget *)> &builder)
{
    clear();
    for (int i = 0; i < count; ++i)
        m_layout->insertWidget(m_layout->count() - 1, builder(i, m_content));
}

QMargins CenteredListView::resolvedPadding() const
{
    return m_layout->contentsMargins();
}

void CenteredListView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

void CenteredListView::relayout()
{
    // The viewport's width leaves out a visible scroll bar, which width() would count.
    m_layout->setContentsMargins(CenteredScrollPadding::resolve(m_padding, m_maxWidth, viewport()->width()));
}

void CenteredListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5 && m_onRefresh) {
        m_onRefresh();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

CenteredScrollBody::CenteredScrollBody(double maxWidth, QMargins padding, QWidget *child, QWidget *parent)
    : QScrollArea(parent), m_child(child ? child : new QWidget())
{
    prepare(this);
    auto *content = new QWidget(this);
    content->setObjectName(u"scroll_content"_s);
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(padding);
    // Equal stretch above and below centres the child; when it is taller than the viewport, both
    // rows shrink to nothing.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    m_child->setMaximumWidth(static_cast<int>(maxWidth));
    m_child->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grid->addWidget(m_child, 1, 1);
    setWidget(content);
}
