#pragma once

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

protected:
    void wheelEvent(QWheelEvent *event) override;
};
