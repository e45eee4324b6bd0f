#include "features/session/auth_guard_state.h"

#include "core/localization/desktop_lock_texts.h"
#include "core/services/security/security_service.h"
#include "core/utils/detached_task.h"
#include "core/utils/platform_utils.h"

#include <QPointer>

#include <utility>

namespace {

QCoro::Task<> runIgnoringFailures(AuthGuardState::ForegroundCallback callback)
{
    try {
        co_await callback();
    } catch (...) {
        // A failed reconnect or sync is retried by the next trip; the lock has no part in it.
    }
}

} // namespace

AuthGuardState::AuthGuardState(ForegroundCallback onForeground, SecurityService *security, AppLifecycle *lifecycle,
                               QObject *parent)
    : QObject(parent), m_security(security ? security : &SecurityService::instance()),
      m_onForeground(std::move(onForeground))
{
    m_textsInChinese = m_security->isChineseLocaleSync();
    m_locked = m_security->isBiometricEnabledSync();
    connect(lifecycle ? lifecycle : &AppLifecycle::instance(), &AppLifecycle::stateChanged, this,
            &AuthGuardState::handleLifecycleState);
    connect(m_security, &SecurityService::authenticatingChanged, this, &AuthGuardState::changed);
    QMetaObject::invokeMethod(
        this, [this] { startDetached(initialCheck(), "app lock start-up check"); }, Qt::QueuedConnection);
}

AuthGuardState::~AuthGuardState() = default;

bool AuthGuardState::showsAuthenticating() const
{
    return m_authenticating || m_security->isAuthenticating();
}

QCoro::Task<> AuthGuardState::initialCheck()
{
    const QPointer<AuthGuardState> self(this);
    SecurityService *security = m_security;
    const bool zh = co_await security->isChineseLocale();
    const bool enabled = co_await security->isBiometricEnabled();
    const QString label = co_await security->getBiometricDisplayName(zh);
    if (!self) co_return;
    m_textsInChinese = zh;
    m_locked = enabled;
    m_biometricLabel = label;
    emit changed();
    if (enabled) startDetached(triggerUnlock(), "app lock unlock");
}

void AuthGuardState::lock()
{
    m_locked = true;
    m_coverOnly = false;
    emit changed();
    startDetached(triggerUnlock(), "app lock unlock");
}

QCoro::Task<> AuthGuardState::refreshBiometricSettings()
{
    const QPointer<AuthGuardState> self(this);
    SecurityService *security = m_security;
    const bool zh = co_await security->isChineseLocale();
    const QString label = co_await security->getBiometricDisplayName(zh);
    if (!self) co_return;
    m_textsInChinese = zh;
    m_biometricLabel = label;
    emit changed();
}

void AuthGuardState::updateViewLanguage(bool isZh)
{
    if (isZh == m_textsInChinese) return;
    startDetached(refreshBiometricLocale(isZh), "app lock language");
}

QCoro::Task<> AuthGuardState::refreshBiometricLocale(bool isZh)
{
    const QPointer<AuthGuardState> self(this);
    const QString label = co_await m_security->getBiometricDisplayName(isZh);
    if (!self) co_return;
    m_textsInChinese = isZh;
    m_biometricLabel = label;
    emit changed();
}

void AuthGuardState::handleLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused: {
        const bool recorded = m_security->recordAppPaused();
        if (recorded) m_pauseRecorded = true;
        // With a timeout below a second the content is covered before anyone
        // can look at the app in the task switcher. Right after a prompt the
        // pause is held back (it may be the prompt's own focus change), but
        // the content is covered all the same; the return decides whether
        // that cover needs an unlock.
        const bool heldBack = !recorded && !m_security->isAuthenticating();
        if ((recorded || heldBack) && !m_locked && m_security->isBiometricEnabledSync() &&
            m_security->getAutoLockTimeoutSecondsSync() < 1) {
            m_locked = true;
            m_coverOnly = heldBack;
            m_failure.reset();
            emit changed();
        }
        return;
    }
    case AppLifecycleState::resumed: {
        // A pause held back right after a prompt counts once the user has
        // really been away (see SecurityService::claimDeferredPause).
        const bool trip = m_pauseRecorded || m_security->claimDeferredPause();
        if (trip) {
            m_pauseRecorded = false;
            m_foregroundSyncPending = true;
        }
        if (m_coverOnly) {
            m_coverOnly = false;
            // Back within the quiet time: the prompt's own focus change, no trip.
            if (!trip && m_locked) {
                m_locked = false;
                emit changed();
                return;
            }
        }
        if (m_locked)
            startDetached(triggerUnlock(), "app lock unlock");
        else
            startDetached(checkResumeLock(), "app lock resume check");
        return;
    }
    }
}

QCoro::Task<> AuthGuardState::checkResumeLock()
{
    const QPointer<AuthGuardState> self(this);
    const bool mustLock = co_await m_security->shouldLockOnResume();
    if (!self) co_return;
    if (mustLock) {
        m_locked = true;
        m_failure.reset();
        emit changed();
        startDetached(triggerUnlock(), "app lock unlock");
    } else {
        runPendingForegroundSync();
    }
}

QCoro::Task<> AuthGuardState::triggerUnlock()
{
    if (m_authenticating || m_security->isAuthenticating()) co_return;
    const QPointer<AuthGuardState> self(this);
    SecurityService *security = m_security;
    m_authenticating = true;
    m_failure.reset();
    emit changed();

    bool authenticated = false;
    std::optional<QString> failure;
    std::optional<OwnerCheckFailure> why;
    try {
        authenticated = co_await security->authenticate();
        why = security->lastFailure();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self) co_return;

    if (failure) {
        m_afterUnlock.clear();
        m_failure = UnlockFailure{failure, {}, {}};
    } else if (authenticated) {
        security->clearPausedAt();
        m_locked = false;
        m_coverOnly = false;
        m_failure.reset();
        emit changed();
        runPendingForegroundSync();
        if (!self) co_return;
        runWaitingActions();
        if (!self) co_return;
    } else {
        m_afterUnlock.clear();
        m_failure = UnlockFailure{};
        // On this desktop a retry cannot help when the account has no login
        // password or PAM fails: the lock says why. A wrong password or a
        // cancel needs no more words.
        if (why && PlatformUtils::isLinux() && why->code != u"Refused" && why->code != u"Busy") {
            m_failure->reasonCode = why->code;
            m_failure->reasonDetail = why->detail;
        }
    }
    m_authenticating = false;
    emit changed();
}

std::optional<QString> AuthGuardState::errorText() const
{
    if (!m_failure) return std::nullopt;
    const bool zh = m_textsInChinese;
    if (m_failure->error)
        return (zh ? QStringLiteral("验证出错: ") : QStringLiteral("Authentication error: ")) + *m_failure->error;
    QString text = zh ? QStringLiteral("验证未通过，请点击下方按钮重新验证")
                      : QStringLiteral("Authentication failed. Please tap below to retry.");
    if (!m_failure->reasonCode.isEmpty()) {
        const DesktopLockTexts texts(zh);
        text += u'\n' + texts.reasonLine(texts.failureReason(m_failure->reasonCode, m_failure->reasonDetail));
    }
    return text;
}

void AuthGuardState::runWhenUnlocked(const QString &key, QObject *context, std::function<void()> action)
{
    if (!action) return;
    if (!m_locked) {
        action();
        return;
    }
    for (qsizetype i = m_afterUnlock.size() - 1; i >= 0; --i) {
        if (m_afterUnlock.at(i).key == key) m_afterUnlock.removeAt(i);
    }
    m_afterUnlock.append({key, QPointer<QObject>(context), std::move(action)});
    // Does nothing while a prompt is open: the action waits for its answer.
    startDetached(triggerUnlock(), "app lock unlock");
}

void AuthGuardState::runWaitingActions()
{
    const QList<WaitingAction> waiting = std::exchange(m_afterUnlock, {});
    const QPointer<AuthGuardState> self(this);
    for (const WaitingAction &entry : waiting) {
        // An action may lock again (or end the guard); what is left waits no more.
        if (!self || m_locked) return;
        if (entry.context) entry.action();
    }
}

void AuthGuardState::runPendingForegroundSync()
{
    if (!m_foregroundSyncPending || m_locked) return;
    m_foregroundSyncPending = false;
    if (m_onForeground) startDetached(runIgnoringFailures(m_onForeground), "foreground sync");
}
