#pragma once

#include "app/root_view_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppLifecycle;
class AuthGuard;
class PrivacyBlurWrapper;
class QStackedWidget;
class SecurityService;

// What the root view uses of the process, replaceable in tests.
struct RootViewDependencies
{
    // Reads the stored acceptance; PrivacyService by default.
    std::function<bool()> hasAccepted;
    // Whether the store failed to open; the prepared opening by default.
    std::function<bool()> storageFailed;
    // Null: the process's.
    AppLifecycle *lifecycle = nullptr;
    SecurityService *security = nullptr;
    // Whether this view sets the application's palette and style sheet.
    bool appliesTheme = true;
};

// The root view of the app inside the host's window: the privacy gate until
// the agreement is accepted, then the splash while the session boots, then
// the first screen (home or sign-in), re-decided on every change of the
// session. Pages of the session sit in the app lock; everything sits in the
// privacy cover, which also hosts the overlay layer. Installs the app's texts,
// Qt's own translations and the theme for the current session.
class OrvaneTotpApp : public QWidget
{
    Q_OBJECT
public:
    using Dependencies = RootViewDependencies;

    // Takes ownership of `session`.
    OrvaneTotpApp(std::unique_ptr<AppSession> session, QWidget *parent = nullptr, Dependencies dependencies = {});
    ~OrvaneTotpApp() override;

    RootViewState *state() const { return m_state; }
    PrivacyBlurWrapper *privacyWrapper() const { return m_wrapper; }
    // The page now on screen.
    QWidget *currentPage() const;

    // "Orvane" on desktop systems, "Orvane TOTP" elsewhere.
    static QString title();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QWidget *ensureGate();
    QWidget *pageFor(RootViewState::Screen screen);
    QWidget *createFailurePage();

    std::unique_ptr<AppSession> m_session;
    Dependencies m_dependencies;
    RootViewState *m_state = nullptr;
    PrivacyBlurWrapper *m_wrapper = nullptr;
    QStackedWidget *m_shell = nullptr;
    QPointer<QWidget> m_gate;
    QPointer<AuthGuard> m_guard;
    QStackedWidget *m_navigator = nullptr;
    QPointer<QWidget> m_page;
    RootViewState::Screen m_pageScreen = RootViewState::Screen::gate;
};
