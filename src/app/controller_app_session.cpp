/*
 * Starts the one SessionController and answers the root view from it. The bootstrap makes the API
 * client, hands it to SessionController::create, and keeps the result in m_controller; a device
 * key that can't be used becomes a BootstrapFailure carrying a text and perhaps a restore. Until
 * m_controller is set, the getters fall back to splash, no forced language and the system theme.
 * After that, the controller's change signal is passed on, and the root asks again. Pages come
 * from two factories shared by the whole process, so a factory set later affects only pages built
 * afterwards.
 */
#include "app/controller_app_session.h"

#include "app/app_entry.h"
#include "core/api/api_client.h"
#include "core/localization/startup_texts.h"
#include "core/repositories/store_restore.h"
#include "core/services/crypto/local_device_key_service.h"
#include "core/services/launch/install_tracking_service.h"
#include "core/services/realtime/unified_realtime_client.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/detached_task.h"
#include "features/auth/login_screen.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

QWidget *placeholderHome(SessionController &, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"home_placeholder"_s);
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(u"Orvane"_s, page);
    label->setProperty("role", u"title"_s);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

QWidget *loginScreen(SessionController &controller, QWidget *parent)
{
    return new LoginScreen(controller, parent);
}

// A function-local static is built on first use, so a setter may run at any point of start-up. The
// setters assign through the returned reference.
ControllerAppSession::ScreenFactory &homeFactory()
{
    static ControllerAppSession::ScreenFactory factory = placeholderHome;
    return factory;
}

ControllerAppSession::ScreenFactory &signInFactory()
{
    static ControllerAppSession::ScreenFactory factory = loginScreen;
    return factory;
}

} // namespace

ControllerAppSession::ControllerAppSession(Options options, QObject *parent)
    : AppSession(parent), m_options(std::move(options))
{}

ControllerAppSession::~ControllerAppSession() = default;

void ControllerAppSession::setHomeScreenFactory(ScreenFactory factory)
{
    // An empty factory restores the default; stored as it is, it would throw
    // std::bad_function_call when createScreen calls it.
    homeFactory() = factory ? std::move(factory) : ScreenFactory(placeholderHome);
}

void ControllerAppSession::setSignInScreenFactory(ScreenFactory factory)
{
    signInFactory() = factory ? std::move(factory) : ScreenFactory(loginScreen);
}

QCoro::Task<> ControllerAppSession::bootstrap()
{
    // Once a controller exists, a further call does nothing. After a failure m_controller is still
    // null, so a further call starts from the beginning.
    if (m_controller) co_return;
    if (m_options.checksPreparedStorage) throwIfPreparedStorageFailed();
    QCoro::Task<std::unique_ptr<ApiClient>> making =
        m_options.makeApiClient ? m_options.makeApiClient() : ApiClient::create();
    // The session may be destroyed while the coroutine is suspended, so self is tested after an
    // await before any member is touched.
    QPointer<ControllerAppSession> self(this);
    std::unique_ptr<ApiClient> api = co_await making;
    if (!self) co_return;
    std::unique_ptr<SessionController> controller;
    std::optional<LocalDeviceKeyUnavailable::Reason> keyFailure;
    QString hostKeyPath;
    try {
        QCoro::Task<std::unique_ptr<SessionController>> creating =
            SessionController::create(std::move(api), m_options.environment);
        controller = co_await creating;
    } catch (const LocalDeviceKeyUnavailable &unavailable) {
        // C++ forbids co_await inside a catch handler, and the search for a copy needs it. The
        // reason and path are therefore carried out in locals; other exceptions go straight to the
        // caller.
        keyFailure = unavailable.reason();
        hostKeyPath = unavailable.hostKeyPath();
    }
    if (!self) co_return;
    if (keyFailure) {
        using Reason = LocalDeviceKeyUnavailable::Reason;
        // Waiting cannot mend a damaged key text: the failure page offers the
        // newest kept copy that holds an intact one. A key text that does not
        // open for another reason is offered the newest copy whose key opens
        // with the host's keys now; a locked key store opens none.
        QCoro::Task<std::optional<LmdbStoreCopies::Copy>> finding =
            *keyFailure == Reason::damaged
                ? (m_options.copyWithIntactDeviceKey ? m_options.copyWithIntactDeviceKey()
                                                     : LocalDeviceKeyService::instance().copyWithIntactKey())
                : (m_options.copyWithDeviceKeyThatOpens ? m_options.copyWithDeviceKeyThatOpens()
                                                        : LocalDeviceKeyService::instance().copyWithKeyThatOpens());
        const std::optional<LmdbStoreCopies::Copy> copy = co_await finding;
        // Stays empty when no copy was found, and the failure page then shows no restore button.
        BootstrapFailure::Restore restore;
        if (copy) {
            // Only the key's setting, as the copy holds it: the records
            // stored since the copy were sealed under that very key, and a
            // whole copy put back threw them away.
            restore = [copy = *copy]() -> BootstrapFailure::CauseText {
                // Runs on the button's click, long after this coroutine has ended, which is why
                // the copy is captured by value.
                const StoreRestore::Outcome outcome =
                    StoreRestore::restoreSettingFromCopy(copy, QString(StorageKeys::localDeviceKeyV1));
                if (!outcome.ok) return restoreFailureText(outcome.code);
                // exit() only asks the event loop to end, so control comes back here; the empty
                // result tells the page there is no error to show.
                QCoreApplication::exit(kRestartAfterRestoreExitCode);
                return {};
            };
        }
        // A copy whose key opens with the host's keys now, while the text
        // stored now does not: the stored text is what is damaged.
        const Reason reason = *keyFailure == Reason::notNow && copy ? Reason::damaged : *keyFailure;
        // Captures by value, because the page calls it again after each language switch. For
        // example, notNow with a copy found reads as damaged, notNow without one as unavailable,
        // while hostKeyMissing keeps its own text either way.
        BootstrapFailure::CauseText causeText = [reason, hostKeyPath](const StartupTexts &texts) {
            switch (reason) {
            case Reason::damaged:
                return texts.deviceKeyDamaged();
            case Reason::hostKeyMissing:
                return texts.sealKeyMissing(hostKeyPath);
            case Reason::hostKeyDamaged:
                return texts.sealKeyDamaged(hostKeyPath);
            case Reason::notNow:
                break;
            }
            return texts.deviceKeyUnavailable();
        };
        throw BootstrapFailure(std::move(causeText), std::move(restore));
    }
    if (!self) co_return;
    m_controller = std::move(controller);
    // Connected only after create() has finished, so changes made during the creation are not
    // passed on.
    connect(m_controller.get(), &SessionController::changed, this, [this] {
        if (m_controller) {
            InstallTrackingService::instance().notifyAuthChanged(m_controller->apiClient(),
                                                                 m_controller->user().has_value());
        }
        emit changed();
    });
}

AppSession::Screen ControllerAppSession::firstScreenOf(const SessionController &controller)
{
    const bool hasRecords = !controller.records().isEmpty();
    const bool hasUser = controller.user().has_value();
    // Must come before the home test: while bootstrapping, offline mode alone still gives splash,
    // but three stored records give home. Once bootstrapping is over, nothing stored, no user and
    // no offline mode give signIn.
    if (controller.isBootstrapping() && !hasRecords && !hasUser) return Screen::splash;
    if (hasUser || hasRecords || controller.hasEnteredOfflineMode()) return Screen::home;
    return Screen::signIn;
}

AppSession::Screen ControllerAppSession::firstScreen() const
{
    return m_controller ? firstScreenOf(*m_controller) : Screen::splash;
}

std::optional<QLocale> ControllerAppSession::locale() const
{
    return m_controller ? m_controller->locale() : std::nullopt;
}

QString ControllerAppSession::themeMode() const
{
    if (!m_controller) return u"system"_s;
    switch (m_controller->themeMode()) {
    case SessionThemeMode::light:
        return u"light"_s;
    case SessionThemeMode::dark:
        return u"dark"_s;
    case SessionThemeMode::system:
        break;
    }
    return u"system"_s;
}

QWidget *ControllerAppSession::createScreen(Screen screen, QWidget *parent)
{
    // Null for splash, which the root view paints itself, and before the bootstrap has succeeded.
    if (!m_controller || screen == Screen::splash) return nullptr;
    // The page gets a reference to the controller, so it must be destroyed before this session.
    return screen == Screen::home ? homeFactory()(*m_controller, parent) : signInFactory()(*m_controller, parent);
}

AuthGuardState::ForegroundCallback ControllerAppSession::foregroundCallback()
{
    // The app lock asks for this before the bootstrap has made the controller:
    // the controller is looked up when the app comes back, not now.
    QPointer<ControllerAppSession> self(this);
    // The capture lives in the lambda object, not in the coroutine's frame, so self is read only
    // before the co_await.
    return [self]() -> QCoro::Task<> {
        if (!self || !self->m_controller) co_return;
        SessionController *controller = self->m_controller.get();
        ApiClient *api = controller->apiClient();
        // Detached, so a slow report does not hold up the sync below.
        startDetached(InstallTrackingService::instance().reportLaunchIfNeeded(api), "launch report on resume");
        UnifiedRealtimeClient *realtime = self->m_options.environment.realtime;
        (realtime ? *realtime : UnifiedRealtimeClient::instance()).ensureConnected(api);
        co_await controller->syncOnResume();
    };
}
