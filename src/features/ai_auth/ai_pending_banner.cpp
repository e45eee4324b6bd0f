/*
 * Shows a clickable card while a signed-in user has pending AI requests, and leads from it to the
 * consent sheet. The listener's list arrives through setPending, is kept as a copy and drawn by
 * redraw; session changes decide whether the banner keeps the listener retained. A click and a
 * notification tap both end in openConsentSheet, where one shared flag admits a single review at a
 * time. The slower work runs in detached coroutines, so after a suspension they check that the
 * banner still exists before touching its members.
 */
#include "features/ai_auth/ai_pending_banner.h"

#include "app/auth_guard.h"
#include "core/api/api_client.h"
#include "core/localization/app_localizations.h"
#include "core/services/ai/ai_auth_push_listener.h"
#include "core/services/ai/ai_local_notification_service.h"
#include "core/services/ai/ai_push_token_coordinator.h"
#include "core/utils/detached_task.h"
#include "features/account/session_bound.h"
#include "features/ai_auth/ai_consent_sheet.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A free function rather than a method, so it needs no banner once started. The listener and
// client are held weakly and by value, because the coroutine can outlast the call that launched
// it.
QCoro::Task<> refreshPendingAndToken(QPointer<AiAuthPushListener> listener, QPointer<ApiClient> client,
                                     AiPushTokenCoordinator *pushTokens)
{
    if (listener && client) {
        const auto list = co_await listener->checkNow(client.data());
        Q_UNUSED(list);
    }
    // Runs even when the listener or client was missing above: the token sync doesn't depend on
    // the list check.
    co_await pushTokens->syncIfBound();
}

} // namespace

// Null service pointers fall back to the shared instances, so the reference members are bound in
// every case.
AiPendingBanner::AiPendingBanner(SessionController &controller, QWidget *parent, AiAuthPushListener *listener,
                                 AiLocalNotificationService *notifications, AiPushTokenCoordinator *pushTokens)
    : QFrame(parent), m_controller(controller), m_listener(listener ? *listener : AiAuthPushListener::instance()),
      m_notifications(notifications ? *notifications : AiLocalNotificationService::instance()),
      m_pushTokens(pushTokens ? *pushTokens : AiPushTokenCoordinator::instance()), m_icon(new QLabel(this)),
      m_title(new QLabel(this)), m_reason(new QLabel(this)), m_pill(new QLabel(this))
{
    setObjectName(QStringLiteral("ai_pending_banner_card"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    // Agent names, domains and reasons come from outside: never rich text.
    for (QLabel *label : {m_icon, m_title, m_reason, m_pill})
        label->setTextFormat(Qt::PlainText);
    // The installed fonts have no emoji: the glyph comes from the icon set
    // and is painted in the accent colour by redraw().
    m_icon->setFixedSize(24, 24);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setObjectName(QStringLiteral("ai_pending_banner_title"));
    m_title->setWordWrap(true);
    m_reason->setObjectName(QStringLiteral("ai_pending_banner_reason"));
    m_reason->setWordWrap(true);
    m_reason->setProperty("role", QStringLiteral("muted"));
    texts->addWidget(m_title);
    texts->addWidget(m_reason);
    row->addLayout(texts, 1);
    m_pill->setObjectName(QStringLiteral("ai_pending_banner_pill"));
    row->addWidget(m_pill, 0, Qt::AlignVCenter);

    // Takes the list as it stands now, since the signal connected next only reports later changes.
    m_pending = m_listener.pending();
    connect(&m_listener, &AiAuthPushListener::pendingChanged, this, &AiPendingBanner::setPending);
    connect(&m_notifications, &AiLocalNotificationService::notificationTapped, this,
            [this](const QString &id) { startDetached(handleNotificationTap(id), "AI notification tap"); });
    connect(&m_controller, &SessionController::changed, this, &AiPendingBanner::syncWithSession);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AiPendingBanner::onApplicationStateChanged);
    if (const auto tap = m_notifications.takePendingTapRequestId()) {
        // A tap that launched the app is handled once there is a screen to
        // review it on.
        QTimer::singleShot(0, this,
                           [this, id = *tap] { startDetached(handleNotificationTap(id), "AI notification tap"); });
    }
    // The changed signal covers later session changes only; a session that is already active has
    // to retain the listener here.
    syncWithSession();
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) { redraw(); });
}

AiPendingBanner::~AiPendingBanner()
{
    // The last release stops the listener, which announces an empty list at
    // once: that must not redraw this half-destroyed banner.
    disconnect(&m_listener, nullptr, this, nullptr);
    // Gives back only a retain this banner still holds; after a sign-out, syncWithSession has
    // already released it.
    if (m_holdsListener) m_listener.release();
}

// Needs a user, a client and a non-empty token together. It gates the listener's retain and the
// list checks, while redraw asks only for the user.
bool AiPendingBanner::hasActiveToken() const
{
    const ApiClient *client = m_controller.apiClient();
    return m_controller.user().has_value() && client && client->token() && !client->token()->isEmpty();
}

// Keeps retain and release strictly paired through m_holdsListener. Three change signals during
// one active session, for example, cause one retain, and the first one without a token causes one
// release.
void AiPendingBanner::syncWithSession()
{
    const bool active = hasActiveToken();
    if (active && !m_holdsListener) {
        m_holdsListener = true;
        m_listener.retain(m_controller.apiClient());
    } else if (!active && m_holdsListener) {
        m_holdsListener = false;
        m_listener.release();
    }
    // Needed even when the retain state didn't change, because visibility also depends on whether
    // there is a user.
    redraw();
}

void AiPendingBanner::setPending(const QList<AiAuthRequestInfo> &pending)
{
    m_pending = pending;
    redraw();
}

// One request names its agent and domain, with an empty name when the agent has none; three
// requests give the plural text with the count 3.
QString AiPendingBanner::titleText() const
{
    const AppLocalizations texts = AppLocalizations::of(this);
    if (m_pending.isEmpty()) return {};
    if (m_pending.size() == 1) {
        const AiAuthRequestInfo &first = m_pending.first();
        return texts.aiPendingBannerSingle(first.agentName().value_or(QString()), first.targetDomain());
    }
    return texts.aiPendingBannerMultiple(int(m_pending.size()));
}

// With several requests this is still the first one's reason, matching the request a click opens.
QString AiPendingBanner::reasonText() const
{
    return m_pending.isEmpty() ? QString() : m_pending.first().reason();
}

void AiPendingBanner::redraw()
{
    // Setting the style sheets below changes the palette, which asks for a
    // redraw again: from inside a redraw it would never end.
    if (m_redrawing) return;
    // Restores the flag on every way out, including the early return for a hidden banner;
    // otherwise later redraws would be skipped.
    const QScopedValueRollback<bool> redrawing(m_redrawing, true);
    const bool shown = m_controller.user().has_value() && !m_pending.isEmpty();
    setVisible(shown);
    if (!shown) return;
    const AppLocalizations texts = AppLocalizations::of(this);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    setStyleSheet(QStringLiteral("#ai_pending_banner_card{background:%1;border:1px solid %2;border-radius:14px;}")
                      .arg(c.accentContainer.name(), c.accent.name()));
    m_icon->setPixmap(AppIcons::icon(AppIcon::shield, c.accent, 24).pixmap(24, 24));
    m_title->setStyleSheet(QStringLiteral("font-weight:600;color:%1;").arg(c.accent.name()));
    m_title->setText(titleText());
    m_reason->setText(reasonText());
    // A request without a reason hides the label, so the layout keeps no empty row for it.
    m_reason->setVisible(!reasonText().isEmpty());
    m_pill->setStyleSheet(
        QStringLiteral("background:%1;color:white;border-radius:10px;padding:3px 10px;font-size:12px;")
            .arg(c.accent.name()));
    m_pill->setText(texts.aiBtnApproveNow());
    setAccessibleName(titleText());
}

void AiPendingBanner::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // The list can be empty and a review can already be open, so both are checked before first()
    // is read.
    if (event->button() != Qt::LeftButton || m_pending.isEmpty() || m_reviewOpen) return;
    startDetached(openConsentSheet(m_pending.first()), "AI consent sheet");
}

// Coming back to the foreground refreshes the list, as requests may have expired or been decided
// while the app was inactive.
void AiPendingBanner::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || !hasActiveToken()) return;
    startDetached(refreshPendingAndToken(&m_listener, m_controller.apiClient(), &m_pushTokens), "AI pending refresh");
}

// Looks for the tapped request in the banner's copy first and asks the listener for a fresh list
// only when it isn't there. The id is taken by value because it must survive the suspensions.
QCoro::Task<> AiPendingBanner::handleNotificationTap(QString requestId)
{
    QPointer<AiPendingBanner> self(this);
    if (!m_controller.user().has_value() || m_reviewOpen) co_return;
    // The sheet lists records and account names: behind the app lock the tap
    // offers the unlock, and the review opens once it succeeded.
    if (AuthGuardState *guard = AuthGuard::of(this); guard && guard->isLocked()) {
        // After the unlock the whole method runs again, so the user, the open review and the list
        // are judged afresh.
        guard->runWhenUnlocked(QStringLiteral("ai_notification_tap"), this, [self, requestId] {
            if (self) startDetached(self->handleNotificationTap(requestId), "AI notification tap");
        });
        co_return;
    }
    auto find = [&requestId](const QList<AiAuthRequestInfo> &list) -> std::optional<AiAuthRequestInfo> {
        for (const auto &request : list)
            if (request.id() == requestId) return request;
        return std::nullopt;
    };
    std::optional<AiAuthRequestInfo> found = find(m_pending);
    if (!found && hasActiveToken()) {
        QPointer<ApiClient> client = m_controller.apiClient();
        const QList<AiAuthRequestInfo> fresh = co_await m_listener.checkNow(client.data());
        // The banner may have been destroyed during the wait; the review flag is read again below
        // because another review may have opened meanwhile.
        if (!self) co_return;
        found = find(fresh);
    }
    // Not found: decided or expired meanwhile.
    if (found && !m_reviewOpen) co_await openConsentSheet(*found);
}

QCoro::Task<> AiPendingBanner::openConsentSheet(AiAuthRequestInfo request)
{
    if (m_reviewOpen) co_return;
    if (const AuthGuardState *guard = AuthGuard::of(this); guard && guard->isLocked()) co_return;
    QPointer<AiPendingBanner> self(this);
    // Set before the first suspension, so a second click or tap returns early while the sheet is
    // up.
    m_reviewOpen = true;
    emit reviewRequested(request);
    const bool encrypted = m_controller.user() && m_controller.user()->isVaultEncrypted();
    // Only an encrypted vault can count as locked here; without encryption the sheet is never told
    // to ask for an unlock.
    const bool locked = encrypted && m_controller.isVaultLocked();
    AiConsentSheet::UnlockCallback unlock = AiConsentSheet::unlockThroughVaultDialog(this, m_controller);
    // The task is stored instead of awaited at once: a QCoro task starts running when called, so
    // the sheet can be open before the next line ties the top overlay to the session.
    QCoro::Task<std::optional<AiAuthRequestInfo>> showing =
        AiConsentSheet::show(this, std::move(request), m_controller.activeRecords(), m_controller.apiClient(), locked,
                             std::move(unlock), m_security, &m_listener);
    SessionBound::closeTopOverlayWhenSessionEnds(this, m_controller);
    const std::optional<AiAuthRequestInfo> decided = co_await showing;
    Q_UNUSED(decided);
    if (!self) co_return;
    // Asked again because the session may have ended while the sheet was open.
    if (hasActiveToken()) {
        // The decided request leaves the banner at once.
        QPointer<ApiClient> client = m_controller.apiClient();
        const QList<AiAuthRequestInfo> fresh = co_await m_listener.checkNow(client.data());
        Q_UNUSED(fresh);
        if (!self) co_return;
    }
    // Cleared only after the refresh, so a click during it can't reopen the request just decided
    // from the old list.
    m_reviewOpen = false;
    emit reviewClosed();
}
