/*
 * Pins down the geometry of shared widgets: how a list and a scroll body centre content within a
 * maximum width, and how an icon tile scales what it draws. The layout tests show a widget at a
 * fixed size and run pending events before measuring, since the layout settles through events. The
 * tile's figures are read without showing it.
 */
#include "widgets/brand_icon_widget.h"
#include "widgets/centered_scroll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

TEST(CenteredListView, CentresItsContentAtTheReadableWidth)
{
    // The expected side is the base margin of 16 plus half of what exceeds 720: 1000 gives 140 +
    // 16 = 156, 752 gives 16 + 16 = 32, and at 720 or less only the 16 remains.
    const struct
    {
        int width;
        int side;
    } cases[] = {{1000, 156}, {600, 16}, {720, 16}, {752, 32}, {800, 56}};
    for (const auto &c : cases) {
        CenteredListView list(720, QMargins(16, 12, 16, 12));
        list.setChildren({new QLabel(u"one"_s), new QLabel(u"two"_s)});
        list.resize(c.width, 500);
        list.show();
        QApplication::processEvents();
        const QMargins padding = list.resolvedPadding();
        EXPECT_EQ(padding.left(), c.side) << c.width;
        EXPECT_EQ(padding.right(), c.side) << c.width;
        EXPECT_EQ(padding.top(), 12);
        // The scroll area itself keeps the whole width.
        EXPECT_EQ(list.viewport()->width(), c.width);
    }
}

TEST(CenteredScrollBody, CentresShortContentAndScrollsTallContentFromTheTop)
{
    auto *shortChild = new QLabel(u"short"_s);
    shortChild->setFixedHeight(100);
    CenteredScrollBody body(460, QMargins(24, 32, 24, 32), shortChild);
    body.resize(900, 700);
    body.show();
    QApplication::processEvents();
    const QRect inView(shortChild->mapTo(body.viewport(), QPoint(0, 0)), shortChild->size());
    // Half of 700 and of 900; the slack of 2 covers integer rounding in QRect::center().
    EXPECT_NEAR(inView.center().y(), 350, 2);
    EXPECT_NEAR(inView.center().x(), 450, 2);
    EXPECT_LE(shortChild->width(), 460);

    auto *tallChild = new QLabel(u"tall"_s);
    tallChild->setFixedHeight(2000);
    CenteredScrollBody tall(460, QMargins(24, 32, 24, 32), tallChild);
    tall.resize(900, 700);
    tall.show();
    QApplication::processEvents();
    // Taller than the 700 viewport, so it starts at the top margin instead of being centred.
    EXPECT_EQ(tallChild->mapTo(tall.viewport(), QPoint(0, 0)).y(), 32);
    EXPECT_GT(tall.verticalScrollBar()->maximum(), 0);
}

TEST(BrandIconWidget, SizesItsInitialsAndIconFromTheTile)
{
    BrandIconStyle style;
    style.backgroundLight = Qt::white;
    style.initials = u"GH"_s;
    BrandIconWidget tile(style, 54, 12);
    // 54 * 0.36 = 19.44 and 54 * 0.52 = 28.08.
    EXPECT_DOUBLE_EQ(tile.initialsFontSize(), 19.44);
    EXPECT_DOUBLE_EQ(tile.iconSize(), 28.08);
    EXPECT_EQ(tile.size(), QSize(54, 54));
    // Always draws something, initials or not.
    BrandIconWidget plain(BrandIconStyle{}, 36, 8);
    EXPECT_FALSE(plain.grab().isNull());
}
