#pragma once

// The home screen as the app builds it, for tests that go through it to the
// pages and dialogs it opens.

#include "app/app_screens.h"
#include "features/session/session_controller.h"
#include "features/totp/home/home_screen.h"
#include "widgets/overlay/overlay_layer.h"

#include <QVBoxLayout>
#include <QWidget>

// Adds the home screen to `layout` (the test window's) inside a host for its
// overlays, as the app's window holds it; `host` is set to that host.
inline HomeScreen *addAppHome(SessionController &controller, QVBoxLayout *layout, QWidget *&host)
{
    host = new QWidget(layout->parentWidget());
    OverlayLayer::markHost(host);
    auto *inner = new QVBoxLayout(host);
    inner->setContentsMargins(0, 0, 0, 0);
    HomeScreen *home = AppScreens::createHomeScreen(controller, host);
    inner->addWidget(home);
    layout->addWidget(host);
    return home;
}
