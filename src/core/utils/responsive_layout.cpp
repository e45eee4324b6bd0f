/*
 * Sorts a window size into layout classes by fixed limits and derives paddings and dialog sizes
 * from them. It keeps no state, so callers must ask again after a resize.
 */
#include "core/utils/responsive_layout.h"

#include <algorithm>

bool ResponsiveLayout::isTablet(QSizeF window)
{
    return std::min(window.width(), window.height()) >= 600;
}
// A square window counts as portrait.
bool ResponsiveLayout::isLandscape(QSizeF window)
{
    return window.width() > window.height();
}

bool ResponsiveLayout::isDialogMode(QSizeF window)
{
    return isTablet(window) || isLandscape(window) || window.width() >= 600;
}

bool ResponsiveLayout::isMediumWidth(QSizeF window)
{
    return window.width() >= 600 && window.width() < 840;
}
bool ResponsiveLayout::isExpandedWidth(QSizeF window)
{
    return window.width() >= 840;
}
bool ResponsiveLayout::isCompactHeight(QSizeF window)
{
    return window.height() < 500;
}

// A 700 x 350 window gets two panes, a 700 x 900 one does not.
bool ResponsiveLayout::isTwoPane(QSizeF window)
{
    return window.width() >= 840 || (isLandscape(window) && window.width() >= 640);
}

double ResponsiveLayout::getHorizontalPadding(QSizeF window)
{
    // Wider classes are tested first: 900 x 400 is landscape too, but must get 32 rather than 20.
    if (isTwoPane(window) || isExpandedWidth(window)) return 32;
    if (isTablet(window) || isMediumWidth(window)) return 24;
    if (isLandscape(window)) return 20;
    return 16;
}

QSizeF ResponsiveLayout::getDialogConstraints(QSizeF window, double heightFraction, double maxWidth)
{
    return {std::min(window.width() * 0.92, maxWidth), window.height() * heightFraction};
}

QMarginsF ResponsiveLayout::resolveCenteredScrollPadding(QMarginsF base, double contentMaxWidth, double availableWidth)
{
    // Without this return, narrow windows would get a negative extra and lose base padding.
    if (availableWidth <= contentMaxWidth) return base;
    const double extra = (availableWidth - contentMaxWidth) / 2;
    return {base.left() + extra, base.top(), base.right() + extra, base.bottom()};
}
