#pragma once

#include "features/session/auth_guard_state.h"

#include <QPointer>
#include <QWidget>

class AppLifecycle;
class AppLockView;
class SecurityService;

// The app lock around the navigator: every page is its child. While locked the
// child is hidden (it keeps its state but takes no input, draws nothing and is
// out of the accessibility tree) and the lock view covers the whole area. The
// guard also hosts the overlay layer of everything inside it: dialogs, sheets
// and toasts opened from its pages (the settings page, quick fill, a consent
// sheet, whatever road opened them) are hidden with the child, so nothing of
// the vault shows above the lock view. The rules live in AuthGuardState.
class AuthGuard : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of `child` (null: an empty box). Null services mean the
    // process's own. Once on screen the guard follows its top-level window's
    // minimise and hide through `lifecycle`.
    explicit AuthGuard(QWidget *child, AuthGuardState::ForegroundCallback onForeground = {}, QWidget *parent = nullptr,
                       SecurityService *security = nullptr, AppLifecycle *lifecycle = nullptr);
    ~AuthGuard() override;

    // The state of the nearest guard at or above `context`, or null. Pages
    // and the overlays opened from them (the settings page among them) are
    // inside the guard.
    static AuthGuardState *of(const QObject *context);

    AuthGuardState *state() const { return m_state; }
    QWidget *child() const { return m_child; }
    // Holds the child and the overlays opened from inside the guard.
    QWidget *content() const { return m_content; }
    AppLockView *lockView() const { return m_lockView; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void followViewLanguage();

    AppLifecycle *m_lifecycle;
    AuthGuardState *m_state;
    QWidget *m_content;
    QWidget *m_child;
    AppLockView *m_lockView;
    // Where the keyboard was when the lock came, to go back there after the unlock.
    QPointer<QWidget> m_focusBeforeLock;
    bool m_shownLocked = false;
};
