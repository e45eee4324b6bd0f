#pragma once

// A real session's surroundings for the editor's and the record menu's tests:
// a store in a temporary folder, English texts, the Linux branch and the
// default clipboard guard. Subclasses make `session` and `window` in their
// SetUp after this one's; TearDown closes the window before the session.

#include "core/localization/app_locale_state.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "widgets/app_toast.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class EditorSessionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        PlatformUtils::setOperatingSystemOverride(QStringLiteral("linux"));
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
        ClipboardGuardService::resetInstanceForTesting();
    }

    void TearDown() override
    {
        AppToast::hide();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        session.reset();
        ClipboardGuardService::resetInstanceForTesting();
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppLocaleState::setSystemLocaleProvider({});
    }

    QTemporaryDir dir;
    std::unique_ptr<DemoSession> session;
    std::unique_ptr<QWidget> window;
};
