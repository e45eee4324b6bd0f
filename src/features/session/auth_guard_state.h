#pragma once

#include "core/services/security/app_lifecycle.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class SecurityService;

// The app lock's state and rules, behind the AuthGuard view. While the
// biometric lock is on it locks at start-up, on request and when the app comes
// back after the auto-lock timeout, and unlocks only after a successful owner
// check that it started itself. It is also the app's foreground hook: after a
// real trip to the background it runs the foreground callback once, and only
// while unlocked. It holds no keys; locking only hides the interface.
//
// Every asynchronous step checks that the state still exists before it changes
// anything. Use from the UI thread only.
class AuthGuardState : public QObject
{
    Q_OBJECT
public:
    // Reconnects and syncs after a trip to the background; its failures are ignored.
    using ForegroundCallback = std::function<QCoro::Task<>()>;

    // Reads the language and the switch at once (locked starts equal to the
    // switch, so the first frame of a locked app is already covered), follows
    // `lifecycle`, and on the next turn of the event loop re-reads both, fetches
    // the biometric label and, with the switch on, starts the unlock. Null
    // services mean the process's own; both must outlive the state.
    explicit AuthGuardState(ForegroundCallback onForeground = {}, SecurityService *security = nullptr,
                            AppLifecycle *lifecycle = nullptr, QObject *parent = nullptr);
    ~AuthGuardState() override;

    bool isLocked() const { return m_locked; }
    // This guard has a prompt open.
    bool isAuthenticating() const { return m_authenticating; }
    // This guard or anyone else has a prompt open: what the lock view shows.
    bool showsAuthenticating() const;
    bool isPauseRecorded() const { return m_pauseRecorded; }
    bool isForegroundSyncPending() const { return m_foregroundSyncPending; }
    bool textsInChinese() const { return m_textsInChinese; }
    const QString &biometricLabel() const { return m_biometricLabel; }
    // Why the last unlock did not pass, in the language of the lock's texts
    // (textsInChinese): it follows a switch while it shows.
    std::optional<QString> errorText() const;

    // Locks at once and starts the unlock prompt (the settings page's lock-now).
    void lock();

    // Re-reads the language and the biometric label; the locked state stays.
    QCoro::Task<> refreshBiometricSettings();

    // The view's language changed: fetches the label in `isZh` and keeps both.
    void updateViewLanguage(bool isZh);

    // Runs the owner check unless a prompt is already open (the lock view's
    // button). Success unlocks and runs a pending foreground callback; a refusal
    // or failure keeps the app locked with an error text.
    QCoro::Task<> triggerUnlock();

    // For roads into the app from outside (the global hotkey, a tapped
    // notification): runs `action` at once while unlocked. While locked it
    // starts the unlock instead and runs `action` once that unlock succeeds,
    // if `context` still exists. A later request with the same `key`
    // replaces a waiting one; a refused or failed unlock drops them all, and
    // the user asks again.
    void runWhenUnlocked(const QString &key, QObject *context, std::function<void()> action);

signals:
    // Anything the view shows changed.
    void changed();

private:
    void handleLifecycleState(AppLifecycleState state);
    QCoro::Task<> initialCheck();
    QCoro::Task<> refreshBiometricLocale(bool isZh);
    QCoro::Task<> checkResumeLock();
    void runPendingForegroundSync();
    void runWaitingActions();

    struct WaitingAction
    {
        QString key;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QList<WaitingAction> m_afterUnlock;

    SecurityService *m_security;
    ForegroundCallback m_onForeground;
    bool m_locked = false;
    // Locked only to cover the content during a pause held back right after a
    // prompt; lifted without a prompt when the return shows it was no trip.
    bool m_coverOnly = false;
    bool m_authenticating = false;
    bool m_pauseRecorded = false;
    bool m_foregroundSyncPending = false;
    bool m_textsInChinese = true;
    QString m_biometricLabel;

    // Kept as what happened, not as words, so that errorText can say it in
    // whichever language the lock speaks now.
    struct UnlockFailure
    {
        // The check itself failed, in these words of its own.
        std::optional<QString> error;
        // The desktop's reason for a refusal a retry cannot mend (a code and
        // detail of OwnerCheckFailure); empty for a wrong password or a cancel.
        QString reasonCode;
        QString reasonDetail;
    };
    std::optional<UnlockFailure> m_failure;
};
