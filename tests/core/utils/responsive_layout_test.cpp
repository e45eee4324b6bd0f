/*
 * Checks window-size classification and two layout calculations, all of them functions of the
 * sizes passed in. One test walks a table of windows through the breakpoint flags and the
 * horizontal padding; the other compares dialog limits and centred scroll margins with worked
 * values.
 */
#include "core/utils/responsive_layout.h"

#include <gtest/gtest.h>

TEST(ResponsiveLayout, BreakpointsOfTypicalWindows)
{
    // 620x500 and 660x400 are both medium-width landscape windows and no tablets, yet the first is
    // single-pane with padding 24 and the second two-pane with padding 32, so the pane count does
    // not follow from the width class.
    const struct
    {
        QSizeF window;
        bool tablet, landscape, dialog, medium, expanded, compactHeight, twoPane;
        double padding;
    } cases[] = {
        {{900, 700}, true, true, true, false, true, false, true, 32},
        {{700, 900}, true, false, true, true, false, false, false, 24},
        {{660, 400}, false, true, true, true, false, true, true, 32},
        {{400, 800}, false, false, false, false, false, false, false, 16},
        {{620, 500}, false, true, true, true, false, false, false, 24},
        {{560, 440}, false, true, true, false, false, true, false, 20},
        {{840, 1200}, true, false, true, false, true, false, true, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        EXPECT_EQ(ResponsiveLayout::isTablet(c.window), c.tablet);
        EXPECT_EQ(ResponsiveLayout::isLandscape(c.window), c.landscape);
        EXPECT_EQ(ResponsiveLayout::isDialogMode(c.window), c.dialog);
        EXPECT_EQ(ResponsiveLayout::isMediumWidth(c.window), c.medium);
        EXPECT_EQ(ResponsiveLayout::isExpandedWidth(c.window), c.expanded);
        EXPECT_EQ(ResponsiveLayout::isCompactHeight(c.window), c.compactHeight);
        EXPECT_EQ(ResponsiveLayout::isTwoPane(c.window), c.twoPane);
        EXPECT_EQ(ResponsiveLayout::getHorizontalPadding(c.window), c.padding);
    }
}

TEST(ResponsiveLayout, DialogLimitsAndCentredPadding)
{
    // The height is 800 * 0.85 = 680 in both calls; the width stops at the 460 limit in the wide
    // window and at 368 in the 400-wide one.
    EXPECT_EQ(ResponsiveLayout::getDialogConstraints({1000, 800}, 0.85, 460), QSizeF(460, 680));
    EXPECT_EQ(ResponsiveLayout::getDialogConstraints({400, 800}, 0.85, 460), QSizeF(368, 680));

    const QMarginsF base(16, 8, 16, 8);
    // The spare width is split evenly and added to the base margin: (1000 - 600) / 2 + 16 = 216.
    // Without spare width the base stays as it is.
    EXPECT_EQ(ResponsiveLayout::resolveCenteredScrollPadding(base, 600, 1000), QMarginsF(216, 8, 216, 8));
    EXPECT_EQ(ResponsiveLayout::resolveCenteredScrollPadding(base, 600, 600), base);
    EXPECT_EQ(ResponsiveLayout::resolveCenteredScrollPadding(base, 600, 300), base);
}
