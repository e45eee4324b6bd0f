#pragma once

#include "core/services/ai/ai_local_notification_service.h"

#include <QObject>

#include "core/utils/coro_waiters.h"
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <optional>

class ApiClient;

// Registers the device's remote-push token with the service while a session
// is bound, once per (session, token, language), and removes it on sign-out.
// On Linux the host never reports a token, so nothing is ever uploaded and
// unregistering only forgets state. Use on the UI thread.
class AiPushTokenCoordinator : public QObject
{
    Q_OBJECT
public:
    static AiPushTokenCoordinator &instance();

    explicit AiPushTokenCoordinator(AiLocalNotificationService &notifications, QObject *parent = nullptr);

    // Needs a client with a session token; subscribes to token reports once.
    QCoro::Task<> bind(ApiClient *client);
    // Forgets the client (the listener stopped); uploads stop until the next bind.
    void unbind() { m_client.clear(); }
    QCoro::Task<> syncIfBound();
    // Never fails and never waits longer than the time limit (2 s).
    QCoro::Task<> unregisterCurrentToken(ApiClient *client);

    // Wakes the callers waiting for an unregister request and signals its end.
    void announceUnregisterEnded()
    {
        m_unregisterWaiters.wakeAll();
        emit unregisterEnded();
    }
    void setUnregisterTimeout(std::chrono::milliseconds timeout) { m_unregisterTimeout = timeout; }
    const std::optional<AiPushTokenEvent> &lastUploadedToken() const { return m_lastUploadedToken; }

signals:
    // Internal: an unregister request ended.
    void unregisterEnded();

private:
    QCoro::Task<> upload(AiPushTokenEvent event);
    static bool hasToken(const ApiClient *client);

    AiLocalNotificationService &m_notifications;
    QPointer<ApiClient> m_client;
    bool m_subscribed = false;
    std::optional<QString> m_lastUploadKey;
    std::optional<AiPushTokenEvent> m_lastUploadedToken;
    bool m_uploading = false;
    std::chrono::milliseconds m_unregisterTimeout{2000};
    // Waiters for unregisterEnded (coro_waiters.h: never qCoro on our own signal).
    CoroWaiters m_unregisterWaiters{this};
};
