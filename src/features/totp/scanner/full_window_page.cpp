#include "features/totp/scanner/full_window_page.h"

#include "widgets/overlay/overlay_layer.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

QCoro::Task<std::optional<QVariant>> FullWindowPage::show(QWidget *context, FullWindowPage *page)
{
    OverlayOptions options;
    options.presentation = OverlayOptions::Presentation::bottomSheet;
    options.maxWidth = 1 << 20;
    options.maxHeightFactor = 1.0;
    // Its content's hint must not decide: a height-for-width text inside
    // asked for a third of the window, and a cached hint kept the page
    // short after the window grew.
    options.fillsHost = true;
    options.barrierDismissible = false;
    options.escapeDismissible = true;
    options.paintsSurface = false;
    options.cornerRadius = 0;
    options.objectName = u"full_window_page"_s;
    std::optional<QVariant> result = co_await Overlay::show(context, page, std::move(options));
    co_return result;
}

QSize FullWindowPage::sizeHint() const
{
    const QWidget *top = window();
    const int height = top && top != this ? top->height() : QWidget::sizeHint().height();
    return QSize(QWidget::sizeHint().width(), std::max(height, 1));
}
