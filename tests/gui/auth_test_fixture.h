#pragma once

// The sign-in screens' preset of the shared session fixture: signed out
// against the HTTPS fake (alice "secret1", bob "secret2"), real timers,
// English. Adds a plain window, shown under the offscreen platform, that
// the test's widgets go into.

#include "core/localization/app_localizations_delegate.h"
#include "support/session_fixture.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace authtest {

using namespace Qt::Literals::StringLiterals;

class AuthFixture : public sessiontest::SessionFixture
{
protected:
    AuthFixture() : SessionFixture({.surroundings = Surroundings::signedOut}) {}

    void TearDown() override
    {
        // The window's screens read the controller: they go first.
        window.reset();
        SessionFixture::TearDown();
    }

    // A shown 440x700 window whose layout takes the test's content.
    QVBoxLayout *showWindow(QSize size = QSize(520, 760))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        AppLocalizationsDelegate::install(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        return layout;
    }

    void expose()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename T = QWidget> T *find(const QString &name) const { return window->findChild<T *>(name); }

    static bool waitFor(const std::function<bool()> &done, int ms = 8000)
    {
        return FakeService::waitFor(done, std::chrono::milliseconds(ms));
    }

    static void flushDeletes()
    {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<QWidget> window;
};

} // namespace authtest
