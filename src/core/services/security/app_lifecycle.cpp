/*
 * Derives one lifecycle state from two stored inputs, the application's state and whether the
 * window is on screen. Each report stores its input and calls update(), which works out the state
 * afresh and signals only a real change.
 */
#include "core/services/security/app_lifecycle.h"

#include <QGuiApplication>

AppLifecycle &AppLifecycle::instance()
{
    static AppLifecycle *adapter = [] {
        auto *created = new AppLifecycle();
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            // The signal tells only of later changes, so the present state is read once here.
            created->m_applicationState = QGuiApplication::applicationState();
            created->update();
            QObject::connect(app, &QGuiApplication::applicationStateChanged, created,
                             &AppLifecycle::reportApplicationState);
        }
        return created;
    }();
    return *adapter;
}

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent) {}

void AppLifecycle::reportApplicationState(Qt::ApplicationState state)
{
    m_applicationState = state;
    update();
}

void AppLifecycle::reportWindowOnScreen(bool onScreen)
{
    m_windowOnScreen = onScreen;
    update();
}

void AppLifecycle::followWindow(QWindow *window)
{
    if (window == m_window) return;
    // Otherwise the window followed before could still overwrite the flag.
    disconnect(m_windowConnection);
    m_window = window;
    if (!window) {
        // Without a window, the application's state alone decides.
        reportWindowOnScreen(true);
        return;
    }
    m_windowConnection = connect(window, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
        reportWindowOnScreen(visibility != QWindow::Hidden && visibility != QWindow::Minimized);
    });
    // A window that has not been shown yet is on its way to the screen, not away from it.
    reportWindowOnScreen(window->visibility() != QWindow::Minimized);
}

void AppLifecycle::update()
{
    // Suspension is tested first: a suspended app with a minimised window is paused, not hidden.
    AppLifecycleState next = AppLifecycleState::resumed;
    if (m_applicationState == Qt::ApplicationSuspended)
        next = AppLifecycleState::paused;
    else if (m_applicationState == Qt::ApplicationHidden || !m_windowOnScreen)
        next = AppLifecycleState::hidden;
    if (next == m_state) return;
    // Stored before the signal, so a slot that calls state() sees the new value.
    m_state = next;
    emit stateChanged(next);
}
