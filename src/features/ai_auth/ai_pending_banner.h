#pragma once

#include "core/models/ai_auth_request_info.h"

#include <QFrame>
#include <QList>
#include <QPointer>

#include <QCoroTask>

class AiAuthPushListener;
class AiLocalNotificationService;
class AiPushTokenCoordinator;
class QLabel;
class SecurityService;
class SessionController;

// The strip on the home screen that tells a signed-in user that AI agents wait
// for a decision. Shows the listener's pending list, holds a reference on the
// listener exactly while a session token exists, and turns a tapped AI
// notification into a review of that request. Hidden while nobody is signed in
// or nothing waits.
class AiPendingBanner : public QFrame
{
    Q_OBJECT
public:
    // The services default to the process-wide ones; tests pass their own.
    explicit AiPendingBanner(SessionController &controller, QWidget *parent = nullptr,
                             AiAuthPushListener *listener = nullptr,
                             AiLocalNotificationService *notifications = nullptr,
                             AiPushTokenCoordinator *pushTokens = nullptr);
    ~AiPendingBanner() override;

    // Re-evaluates the listener reference and the visibility after a change of
    // the session (sign-in, sign-out, new token).
    void syncWithSession();
    const QList<AiAuthRequestInfo> &pending() const { return m_pending; }
    QString titleText() const;
    QString reasonText() const;
    // While a review opened from here is showing, further taps are ignored.
    bool isReviewOpen() const { return m_reviewOpen; }
    // The device-owner check the consent sheet asks; null: the process's.
    void setSecurityService(SecurityService *security) { m_security = security; }

signals:
    // The user chose to review `request` (a click on the card or on its
    // desktop notification); the consent sheet opens for it.
    void reviewRequested(const AiAuthRequestInfo &request);
    // The consent sheet opened from here closed.
    void reviewClosed();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool hasActiveToken() const;
    void setPending(const QList<AiAuthRequestInfo> &pending);
    void redraw();
    void onApplicationStateChanged(Qt::ApplicationState state);
    QCoro::Task<> handleNotificationTap(QString requestId);
    QCoro::Task<> openConsentSheet(AiAuthRequestInfo request);

    SessionController &m_controller;
    AiAuthPushListener &m_listener;
    AiLocalNotificationService &m_notifications;
    AiPushTokenCoordinator &m_pushTokens;
    QList<AiAuthRequestInfo> m_pending;
    bool m_holdsListener = false;
    bool m_reviewOpen = false;
    SecurityService *m_security = nullptr;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_reason;
    QLabel *m_pill;
    bool m_redrawing = false;
};
