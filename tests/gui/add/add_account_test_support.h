/*
 * Prepares a fresh store, a fixed locale, a shown and active window and, last, a session before
 * each test, and takes them down again afterwards. Fixtures derived from it work on the window and
 * on controller(), which is usable only once SetUp has created the session.
 */
#pragma once

// A window with English texts, a real session without records and recording
// hooks, for the adding flows' tests.

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/services/storage/app_storage.h"
#include "features/session/session_controller.h"
#include "features/totp/add/add_account_flows.h"
#include "widgets/app_toast.h"

#include "gui/toast_text.h"
#include "support/async.h"
#include "support/demo_session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

class AddAccountWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        // A real store in a temporary folder: saving a record needs one.
        runSync(AppStorage::initialize(AppStorageEnvironment::at(storageDir.path())));
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        window = std::make_unique<QWidget>();
        window->resize(960, 680);
        AppLocalizationsDelegate::install(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        session = std::make_unique<DemoSession>(DemoSession::Options{});
    }

    void TearDown() override
    {
        AppToast::hide();
        window.reset();
        // Deletions queued with deleteLater normally wait for an event loop, so they are delivered
        // by hand here, while the session and the store still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        session.reset();
        AppLocaleState::setSystemLocaleProvider({});
        AppStorage::resetForTesting();
    }

    SessionController &controller() { return session->controller(); }

    // Outlives the store: TearDown resets the storage before this member's destructor removes the
    // folder.
    QTemporaryDir storageDir;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<DemoSession> session;
};
