#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

// Where the app stands: on screen (resumed), off screen (hidden: the main
// window is minimised or hidden, or the system says so), or suspended by the
// system (paused). Losing the keyboard focus to another program keeps the app
// resumed: its window is still on screen.
enum class AppLifecycleState { resumed, hidden, paused };

// The app's one source of lifecycle changes. It combines what QGuiApplication
// reports with what the main window reports, since X11 and Wayland seldom tell
// the application that it is hidden. Use from the UI thread only.
class AppLifecycle : public QObject
{
    Q_OBJECT
public:
    // The process's adapter: created on first use, following the running
    // QGuiApplication's state when there is one; lives until exit.
    static AppLifecycle &instance();

    // An adapter that hears only what is reported to it (tests).
    explicit AppLifecycle(QObject *parent = nullptr);

    AppLifecycleState state() const { return m_state; }

    // What QGuiApplication::applicationStateChanged said.
    void reportApplicationState(Qt::ApplicationState state);
    // What the main window did: false when it was minimised or hidden, true
    // when it is back on screen.
    void reportWindowOnScreen(bool onScreen);

    // Follows `window`'s visibility (minimised and hidden count as off screen);
    // replaces the window followed before. A window not shown yet counts as on
    // screen until it reports otherwise. A null window stops following.
    void followWindow(QWindow *window);

signals:
    // Emitted once per change of state().
    void stateChanged(AppLifecycleState state);

private:
    void update();

    Qt::ApplicationState m_applicationState = Qt::ApplicationActive;
    bool m_windowOnScreen = true;
    AppLifecycleState m_state = AppLifecycleState::resumed;
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_windowConnection;
};
