#pragma once

#include <QColor>
#include <QScrollArea>

// A frameless strip that scrolls sideways only, without scroll bars (a row of
// chips): its content is as high as the viewport and as wide as it needs. A
// mouse wheel turned upright scrolls it sideways, since a mouse has no other
// way to reach what lies past the right edge; a focused child is scrolled
// into view by Tab as in any scroll area.
class SideScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit SideScrollArea(QWidget *parent = nullptr);

    // Fades the content into `colour` (the colour behind the strip) at each
    // edge past which more of it lies, so that a chip cut by the edge reads
    // as more to scroll to. None (the default): no fade.
    void setEdgeFade(const QColor &colour);
    QColor edgeFade() const { return m_fadeColour; }

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor m_fadeColour;
    QWidget *m_fade = nullptr;
};
