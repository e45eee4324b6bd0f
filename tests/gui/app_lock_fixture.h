/*
 * Puts the root view together from the app's own parts and replaces what lies around it: storage,
 * clipboard, host channel and owner check. SetUp() points the process-wide services at the fakes,
 * and start() then builds the window, which comes up locked with its first prompt held open. From
 * there a test answers prompts, presses the host's hotkey or clicks through the pages. The view
 * accessors need start() to have run, as they search the window it makes. TearDown() ends held
 * prompts first, then the views, then the services beneath them.
 */
#pragma once

// The real root view with the real home screen and the app lock, over a demo
// session, a fake host and a held owner check: the surroundings of the tests
// of the lock's roads and texts.

#include "app/app_screens.h"
#include "app/auth_guard.h"
#include "app/orvane_totp_app.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/autofill/desktop_autofill_service.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "features/quick_fill/desktop_quick_fill_dialog.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "features/totp/home/home_screen.h"
#include "gui/toast_text.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/fake_device_host.h"
#include "support/fake_device_owner_authenticator.h"
#include "support/fake_timers.h"
#include "support/wait_until.h"
#include "widgets/app_lock_view.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace applock_test {

using LockOutcome = FakeDeviceOwnerAuthenticator::Outcome;

// The app's session over a demo controller: the real home screen, built by
// the app's own factory (hotkey listener, settings roads and all).
class LockRoadsSession : public AppSession
{
public:
    // Only a reference is kept: the demo session owns the controller and must outlive the root
    // view.
    explicit LockRoadsSession(SessionController &controller) : m_controller(controller) {}
    QCoro::Task<> bootstrap() override { co_return; }
    Screen firstScreen() const override { return Screen::home; }
    // The requested screen is ignored, since firstScreen() names home and nothing else is offered.
    QWidget *createScreen(Screen, QWidget *parent) override
    {
        return AppScreens::createHomeScreen(m_controller, parent);
    }

private:
    SessionController &m_controller;
};

// Fields not set here keep the values of a default record.
inline TotpRecord lockRoadsRecord(const QString &issuer, const QString &name, const QString &password)
{
    TotpRecordChanges changes;
    changes.issuer = issuer;
    changes.name = name;
    changes.password = password;
    return TotpRecord().copyWith(changes);
}

class AppLockFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Fixed, so that code depending on the platform takes the same path on every machine.
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        // Drops what an earlier test left in the singleton before it is opened again in this
        // test's own directory.
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
        host.answer(u"copySensitiveClipboard"_s, true);
        host.answer(u"setGlobalQuickFillHotkeyEnabled"_s, true);
        ClipboardGuardService::Dependencies clipboard;
        clipboard.timers = timers.factory();
        clipboard.messenger = host.messenger();
        // Reads give an empty text and writes are dropped, so the real clipboard is not touched; a
        // sensitive copy shows up as a call to the fake host.
        clipboard.clipboard.readText = [] { return QString(); };
        clipboard.clipboard.writeText = [](const QString &) {};
        ClipboardGuardService::resetInstanceForTesting(std::move(clipboard));
        DesktopAutofillService::resetInstanceForTesting(host.messenger());
        // One owner check for the lock and the settings page, as in the app.
        security.resetForTesting();
        // Ownership is shared, so the test keeps its handle on the authenticator the service uses.
        security.setAuthenticator(ownerCheck);
        ownerCheck->holdPrompts = true;
        // Needs the storage opened above, and must be set before start(): with it on, the app
        // comes up locked.
        AppStorage::instance().setBoolSync(StorageKeys::isBiometricEnabled, true);
    }

    void TearDown() override
    {
        AppToast::hide();
        // Prompts still held end before the views go.
        ownerCheck->holdPrompts = false;
        // With holding off and refusal as the outcome, a prompt that opens during the teardown
        // does not stay open or unlock anything.
        ownerCheck->outcome = LockOutcome::refused;
        ownerCheck->releasePrompt();
        // The release only lets the check go on; its end is awaited while the views that asked for
        // it still exist.
        EXPECT_EVENTUALLY(!security.isAuthenticating());
        // The views use the demo's controller, so the window goes before the demo session.
        window.reset();
        EXPECT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
        demo.reset();
        DesktopAutofillService::resetInstanceForTesting();
        ClipboardGuardService::resetInstanceForTesting();
        AppStorage::resetForTesting();
        security.resetForTesting();
        // Both overrides hold for the whole process and would reach the next test.
        AppLocaleState::setSystemLocaleProvider({});
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    void start()
    {
        DemoSession::Options options;
        // Two records, so an unlocked quick fill palette lists two entries.
        options.records = {lockRoadsRecord(u"GitHub"_s, u"alice@example.com"_s, u"gh-secret"_s),
                           lockRoadsRecord(u"Bank"_s, u"bob"_s, u"bank-secret"_s)};
        demo = std::make_unique<DemoSession>(options);
        window = std::make_unique<QWidget>();
        window->resize(960, 680);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        RootViewDependencies dependencies;
        // These two answers let the root view go straight on to the home screen.
        dependencies.hasAccepted = [] { return true; };
        dependencies.storageFailed = [] { return false; };
        dependencies.lifecycle = &lifecycle;
        dependencies.security = &security;
        dependencies.appliesTheme = false;
        // The window owns the root view as its parent, and the root view takes over the session.
        root = new OrvaneTotpApp(std::make_unique<LockRoadsSession>(demo->controller()), window.get(), dependencies);
        layout->addWidget(root);
        window->show();
        // Without an active window QApplication::focusWidget() is null, and the tests on keyboard
        // focus would prove nothing.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Guard and home screen may come after the window is shown, so start() returns only once
        // both exist.
        ASSERT_EVENTUALLY(guard() != nullptr && home() != nullptr);
    }

    AuthGuard *guard() const { return window->findChild<AuthGuard *>(); }
    QWidget *home() const { return window->findChild<QWidget *>(u"totp_home_screen"_s); }
    DesktopQuickFillDialog *palette() const { return window->findChild<DesktopQuickFillDialog *>(); }
    // Both halves are needed: a lock view drawn over a home screen still showing does not count as
    // locked.
    bool lockShown() const { return guard()->lockView()->isVisible() && !home()->isVisible(); }

    // Answers the prompt that is open now.
    void answerPrompt(LockOutcome outcome)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCheck->openPrompts == 1; }, 5000));
        // Set while the prompt is held and before its release, so this answer goes to the open
        // prompt.
        ownerCheck->nextOutcomes = {outcome};
        ownerCheck->releasePrompt();
        // Once this has cleared, a test can check isLocked() without a wait of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !guard()->state()->showsAuthenticating(); }, 5000));
    }

    void pressHostHotkey()
    {
        // runSync() returns with the reply, so the app's handler has answered by then; what it
        // opens may still follow later.
        const MethodResult reply = runSync(host.messenger()->send(ChannelMessenger::Side::Host, ChannelNames::device(),
                                                                  u"onGlobalQuickFillHotkey"_s, QVariant()));
        ASSERT_TRUE(reply.isSuccess());
    }

    // Goes through the home screen's own button. Null means the page was not visible within five
    // seconds; the caller has to check.
    SettingsScreen *openSettings()
    {
        click(home()->findChild<QWidget *>(u"btn_home_settings"_s));
        const bool shown = QTest::qWaitFor(
            [&] { return window->findChild<SettingsScreen *>() && window->findChild<SettingsScreen *>()->isVisible(); },
            5000);
        return shown ? window->findChild<SettingsScreen *>() : nullptr;
    }

    static void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        // A click without a position goes to the widget's centre, so the widget must be laid out
        // as well as visible.
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->isVisible() && !widget->rect().isEmpty(); }, 5000));
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    QTemporaryDir dir;
    FakeDeviceHost host;
    FakeTimers timers;
    AppLifecycle lifecycle;
    // The singleton the app itself uses, hence the reset both before and after each test.
    SecurityService &security = SecurityService::instance();
    std::shared_ptr<FakeDeviceOwnerAuthenticator> ownerCheck = std::make_shared<FakeDeviceOwnerAuthenticator>();
    std::unique_ptr<DemoSession> demo;
    std::unique_ptr<QWidget> window;
    // Owned by the window and gone with it; never delete it here.
    OrvaneTotpApp *root = nullptr;
};

} // namespace applock_test
