// Pictures of the start-up screens: the privacy gate and its pages, the
// splash, the failure page and the privacy cover.
#include "app/app_entry.h"
#include "app/orvane_totp_app.h"
#include "core/localization/startup_texts.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "screen_catalog.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoroSignal>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A session that boots as told and shows a plain placeholder page.
class StillSession : public AppSession
{
public:
    // Each value but the first selects one branch of bootstrap(); done passes them all and returns
    // at once, which lets the app go on to its first screen.
    enum class Boot { done, pending, failed, sealKeyMissing };
    explicit StillSession(Boot boot) : m_boot(boot) {}

    QCoro::Task<> bootstrap() override
    {
        if (m_boot == Boot::pending) {
            QTimer *never = &m_never;
            // The timer is never started, so its timeout never comes and the boot stays suspended
            // here, holding the splash on screen.
            co_await qCoro(never, &QTimer::timeout);
        }
        if (m_boot == Boot::failed) {
            AppStorage::Opening damaged;
            damaged.ok = false;
            damaged.cause = AppStorage::Opening::Cause::Damaged;
            // The opening is captured by value because the text is made later, in whatever
            // language is current, when this coroutine's locals are already gone.
            BootstrapFailure::CauseText causeText = [damaged](const StartupTexts &texts) {
                return storageOpeningFailureText(damaged, texts);
            };
            // The second callable is what sets this failure apart from the seal key one, which has
            // no restore to offer. If run, it returns an empty cause text.
            throw BootstrapFailure(std::move(causeText), []() -> BootstrapFailure::CauseText { return {}; });
        }
        if (m_boot == Boot::sealKeyMissing) {
            // The longest cause, with a path and no restore to offer.
            BootstrapFailure::CauseText causeText = [](const StartupTexts &texts) {
                return texts.sealKeyMissing(u"/home/user/.local/share/orvane-totp/.vault_seal_key"_s);
            };
            throw BootstrapFailure(std::move(causeText));
        }
    }
    Screen firstScreen() const override { return Screen::home; }
    QWidget *createScreen(Screen, QWidget *parent) override
    {
        auto *page = new QWidget(parent);
        page->setObjectName(u"home_placeholder"_s);
        return page;
    }

private:
    Boot m_boot;
    QTimer m_never;
};

// Returns a setup step that keeps its own copy of the boot kind. The session is created inside the
// step, not here, because the app takes ownership of it and each run needs a new one.
std::function<void(ScreenContext &)> rootWith(StillSession::Boot boot)
{
    return [boot](ScreenContext &ctx) {
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = ctx.lifecycle;
        ctx.layout->addWidget(new OrvaneTotpApp(std::make_unique<StillSession>(boot), ctx.window, deps));
    };
}

// This desktop's owner check for an account without a login password (root,
// often): the lock view's error panel says so.
class NoPasswordOwnerCheck final : public DeviceOwnerAuthenticator
{
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return true; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override { co_return QList<BiometricType>{}; }
    QCoro::Task<bool> authenticate(DeviceOwnerPrompt) override
    {
        // The co_return after the throw is never reached, but it makes this function a coroutine.
        // The exception is therefore stored in the task and surfaces where the caller awaits it,
        // not at the call itself.
        throw DeviceOwnerAuthException(u"NoPassword"_s, u"root"_s);
        co_return false;
    }
};

// The root view behind the app lock, its start-up check answered.
void lockedRoot(ScreenContext &ctx)
{
    // Storage is fresh for each picture, so the lock has to be switched on here, before the
    // service and the app that depend on the setting are created.
    AppStorage::instance().setBoolSync(StorageKeys::isBiometricEnabled, true);
    auto *security = new SecurityService({}, ctx.window);
    // Set before the app is built, so that a check made at start-up already meets this
    // authenticator and not the real desktop's.
    security->setAuthenticator(std::make_shared<NoPasswordOwnerCheck>());
    OrvaneTotpApp::Dependencies deps;
    deps.lifecycle = ctx.lifecycle;
    deps.security = security;
    ctx.layout->addWidget(
        new OrvaneTotpApp(std::make_unique<StillSession>(StillSession::Boot::done), ctx.window, deps));
}

void clickOn(ScreenContext &ctx, const char *name)
{
    ScreenCatalog::click(ctx.window, name);
}

[[maybe_unused]] const bool registered = [] {
    using Boot = StillSession::Boot;
    // The braces leave the act step empty, and the final true keeps the agreement unaccepted.
    // Entries without that flag, such as the splash, start with it accepted and so get past the
    // gate.
    ScreenCatalog::add({"privacy_gate", rootWith(Boot::done), {}, true});
    ScreenCatalog::add({"privacy_refuse_reminder", rootWith(Boot::done),
                        [](ScreenContext &ctx) { clickOn(ctx, "btn_disagree_privacy"); }, true});
    ScreenCatalog::add({"privacy_policy", rootWith(Boot::done),
                        [](ScreenContext &ctx) { clickOn(ctx, "link_privacy_policy"); }, true});
    ScreenCatalog::add({"user_agreement", rootWith(Boot::done),
                        [](ScreenContext &ctx) { clickOn(ctx, "link_user_agreement"); }, true});
    ScreenCatalog::add({"splash", rootWith(Boot::pending), {}});
    ScreenCatalog::add({"init_failed", rootWith(Boot::failed), {}});
    ScreenCatalog::add({"init_failed_seal_key", rootWith(Boot::sealKeyMissing), {}});
    ScreenCatalog::add({"app_lock", lockedRoot, {}});
    // The suspended state is only reported to the lifecycle object; the real application keeps
    // running, so the picture can still be taken. With the flag set, it is the gate that lies
    // beneath the cover.
    ScreenCatalog::add({"privacy_cover", rootWith(Boot::done),
                        [](ScreenContext &ctx) { ctx.lifecycle->reportApplicationState(Qt::ApplicationSuspended); },
                        true});
    return true;
}();

} // namespace
