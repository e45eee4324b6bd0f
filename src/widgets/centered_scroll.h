#pragma once

#include <QMargins>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// Scrolling content at a readable width: the scroll area (and its scroll bar)
// spans the whole width while the content is at most `maxWidth` wide plus its
// padding, centred. Widths and paddings come from the callers.

// A frameless area that scrolls vertically only, its content as wide as the
// viewport: the base of every scrolling page and dialog body.
QScrollArea *createVerticalScrollArea(QWidget *parent = nullptr);

// Hands the padding, widened on both sides to centre `maxWidth`, to a callback
// on every resize; the callback gives it to whatever scrolls.
class CenteredScrollPadding : public QWidget
{
    Q_OBJECT
public:
    using Apply = std::function<void(const QMargins &resolved)>;
    CenteredScrollPadding(double maxWidth, QMargins padding, Apply apply, QWidget *parent = nullptr);

    // `padding` with (available − maxWidth) / 2 added left and right when the
    // available width is larger.
    static QMargins resolve(QMargins padding, double maxWidth, int availableWidth);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    double m_maxWidth;
    QMargins m_padding;
    Apply m_apply;
};

// A vertical list of views at a readable width, centred in wide windows.
// F5 runs `onRefresh` when one is set (the desktop's pull-to-refresh).
class CenteredListView : public QScrollArea
{
    Q_OBJECT
public:
    CenteredListView(double maxWidth, QMargins padding, QWidget *parent = nullptr);

    // A fixed list of views, in order.
    void setChildren(const QList<QWidget *> &children);
    // Views built from an index, `count` of them.
    void setChildBuilder(int count, const std::function<QWidget *(int index, QWidget *parent)> &builder);
    void setOnRefresh(std::function<void()> onRefresh) { m_onRefresh = std::move(onRefresh); }

    QWidget *content() const { return m_content; }
    QMargins resolvedPadding() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void clear();
    void relayout();

    double m_maxWidth;
    QMargins m_padding;
    QWidget *m_content;
    QVBoxLayout *m_layout;
    std::function<void()> m_onRefresh;
};

// One child, at most `maxWidth` wide and surrounded by `padding`, centred
// horizontally and vertically; it scrolls from the top when taller than the
// window.
class CenteredScrollBody : public QScrollArea
{
    Q_OBJECT
public:
    CenteredScrollBody(double maxWidth, QMargins padding, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
};
