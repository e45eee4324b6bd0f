#pragma once

#include "app/app_session.h"
#include "core/services/storage/lmdb_store_copies.h"
#include "features/session/session_controller.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;

// What ControllerAppSession builds its controller with (outside the class:
// g++ 12 refuses a nested struct with member defaults as a default argument).
struct ControllerAppSessionOptions
{
    // Makes the client of the service; none: the production client of the
    // build settings.
    std::function<QCoro::Task<std::unique_ptr<ApiClient>>()> makeApiClient;
    // Members left empty take the process's own services.
    SessionEnvironment environment;
    // Whether the bootstrap first checks the store prepareApp opened; a
    // store that could not be opened fails the bootstrap with its cause.
    bool checksPreparedStorage = true;
    // The kept copy of the store to offer when the stored local device key is
    // damaged; none: LocalDeviceKeyService::instance()'s choice.
    std::function<QCoro::Task<std::optional<LmdbStoreCopies::Copy>>()> copyWithIntactDeviceKey;
    // The kept copy to offer when the stored key does not open for another
    // reason (its key text opens with the host's keys now); none:
    // LocalDeviceKeyService::instance()'s choice.
    std::function<QCoro::Task<std::optional<LmdbStoreCopies::Copy>>()> copyWithDeviceKeyThatOpens;
};

// The app's real session: the one SessionController of the process, created
// and bootstrapped as the app starts, behind the root view. The first screen,
// the language and the theme come from the controller, and every change of the
// controller is passed on to the root.
class ControllerAppSession : public AppSession
{
    Q_OBJECT
public:
    // Builds the page shown for `screen`, owned by `parent`.
    using ScreenFactory = std::function<QWidget *(SessionController &controller, QWidget *parent)>;

    using Options = ControllerAppSessionOptions;

    explicit ControllerAppSession(Options options = {}, QObject *parent = nullptr);
    ~ControllerAppSession() override;

    // The page of the home screen; the default shows a plain placeholder
    // (objectName "home_placeholder") until the real home screen is set.
    static void setHomeScreenFactory(ScreenFactory factory);
    // The sign-in page; the default is LoginScreen.
    static void setSignInScreenFactory(ScreenFactory factory);

    QCoro::Task<> bootstrap() override;
    Screen firstScreen() const override;
    std::optional<QLocale> locale() const override;
    QString themeMode() const override;
    QWidget *createScreen(Screen screen, QWidget *parent) override;
    AuthGuardState::ForegroundCallback foregroundCallback() override;

    // The controller once the bootstrap made it, else null.
    SessionController *controller() const { return m_controller.get(); }

    // The first-screen rule over a controller's state.
    static Screen firstScreenOf(const SessionController &controller);

private:
    Options m_options;
    std::unique_ptr<SessionController> m_controller;
};
