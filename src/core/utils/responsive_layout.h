#pragma once

#include <QMarginsF>
#include <QSizeF>

// Window-size breakpoints, in logical pixels, that decide the one- or two-pane
// layout, paddings and whether sheets open as centred dialogs. Each test takes
// the current window size; views pass their window's size.
class ResponsiveLayout
{
public:
    ResponsiveLayout() = delete;

    static bool isTablet(QSizeF window);      // shortest side >= 600
    static bool isLandscape(QSizeF window);   // wider than tall
    static bool isDialogMode(QSizeF window);  // tablet, landscape or width >= 600
    static bool isMediumWidth(QSizeF window); // 600 <= width < 840
    static bool isExpandedWidth(QSizeF window);
    static bool isCompactHeight(QSizeF window);
    static bool isTwoPane(QSizeF window); // width >= 840, or landscape and width >= 640

    // Page side padding: 32, 24, 20 or 16.
    static double getHorizontalPadding(QSizeF window);

    // The largest size a dialog may take: width up to the smaller of 92 % of
    // the window and `maxWidth`, height up to `heightFraction` of the window.
    static QSizeF getDialogConstraints(QSizeF window, double heightFraction, double maxWidth);

    // `base` with (available - contentMaxWidth) / 2 added left and right when
    // the available width is larger; centres content of limited width.
    static QMarginsF resolveCenteredScrollPadding(QMarginsF base, double contentMaxWidth, double availableWidth);
};
