#pragma once

#include "support/fake/fake_service.h"
#include "widgets/overlay/overlay_layer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

// Finding and clicking controls of the overlays over `overlayHost`, for
// fixtures that open dialogs by their object names. The fixture sets the host.
class OverlayDriving
{
protected:
    template <typename T> T *find(const QString &name)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *widget = overlayHost->findChild<T *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    // Every overlay closed and gone, so that names are found in the next one.
    void waitOverlaysGone()
    {
        ASSERT_TRUE(FakeService::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return overlayHost->findChild<OverlayEntry *>() == nullptr;
        }));
    }

    // A click on the barrier beside the top overlay.
    void clickBeside()
    {
        OverlayEntry *entry = OverlayEntry::topOf(overlayHost);
        ASSERT_TRUE(entry);
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(5, 5));
    }

    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        ASSERT_TRUE(FakeService::waitFor([&] { return widget->isVisible() && !widget->rect().isEmpty(); }));
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    QWidget *overlayHost = nullptr;
};
