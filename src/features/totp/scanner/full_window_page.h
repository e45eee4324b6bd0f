#pragma once

#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <optional>

// A page pushed over the whole window (the scanner): an overlay of the
// window's layer without a barrier margin, surface or corners, that slides in
// from the bottom and closes with Escape or its own controls. Subclasses
// close it with Overlay::close(this, result).
class FullWindowPage : public QWidget
{
    Q_OBJECT
public:
    explicit FullWindowPage(QWidget *parent = nullptr) : QWidget(parent) {}

    // Opens `page` over the window of `context`; completes with the value it
    // closes with, none when it closes without one.
    static QCoro::Task<std::optional<QVariant>> show(QWidget *context, FullWindowPage *page);

    // The overlay sizes a sheet by its content's size hint (capped at the
    // window): a page asks for the whole height of its window.
    QSize sizeHint() const override;
};
