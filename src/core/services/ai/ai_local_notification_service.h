#pragma once

#include "core/models/ai_auth_request_info.h"
#include "core/platform/method_channel.h"

#include <QList>
#include <QObject>

#include "core/utils/coro_waiters.h"
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

// A device token for remote push, as the host reported it.
struct AiPushTokenEvent
{
    QString platform; // lower case
    QString deviceToken;
    QString pushEnv; // "sandbox" or "prod"
    std::optional<QString> deviceName;

    bool operator==(const AiPushTokenEvent &) const = default;
};

// Turns each new pending AI request into one system notification posted by the
// host, removes those of requests that are no longer pending, and hands taps
// on a notification back to the screens. Talks to the host over the AI
// notification channel; every host failure ends in a debug line, never in an
// error for the caller. Use on the UI thread.
class AiLocalNotificationService : public QObject
{
    Q_OBJECT
public:
    static AiLocalNotificationService &instance();

    explicit AiLocalNotificationService(ChannelMessenger *messenger = &ChannelMessenger::instance(),
                                        QObject *parent = nullptr);
    ~AiLocalNotificationService() override;

    bool isInitialized() const { return m_initialized; }
    // Installs the handler for host calls (once) and, until it succeeds once,
    // asks for permission and takes a tap the host held for us.
    QCoro::Task<> initialize();
    // Notifies the requests of `pending` not seen before, clears those that left.
    // Runs one after another: a list that arrives during a run is handled after
    // it (only the latest such list), so no request is notified twice.
    QCoro::Task<> syncPendingRequests(QList<AiAuthRequestInfo> pending);
    QCoro::Task<> clearAll();
    QCoro::Task<> registerRemotePush();
    // The tap no screen has taken yet; cleared by taking it.
    std::optional<QString> takePendingTapRequestId();
    const std::optional<AiPushTokenEvent> &latestPushToken() const { return m_latestPushToken; }
    bool isKnown(const QString &requestId) const { return m_knownRequestIds.contains(requestId); }

    // The notification texts, in the language of AppLocaleState.
    static QString formatTitle(const std::optional<QString> &agentName, const QString &targetDomain, bool sensitive);
    static QString formatSubtitle(const AiAuthRequestInfo &request);

signals:
    void notificationTapped(const QString &requestId);
    void pushTokenUpdated(const AiPushTokenEvent &event);
    // Internal: the first-time steps ended (successfully or not).
    void initializationEnded();

private:
    QCoro::Task<> runFirstTimeSteps();
    QCoro::Task<> syncOnce(QList<AiAuthRequestInfo> pending);
    QCoro::Task<MethodResult> handleHostCall(MethodCall call);
    void tapped(const QString &requestId);

    MethodChannel m_channel;
    bool m_initialized = false;
    bool m_handlerInstalled = false;
    bool m_initializing = false;
    bool m_syncing = false;
    std::optional<QList<AiAuthRequestInfo>> m_queuedSync;
    std::optional<QString> m_pendingTapRequestId;
    std::optional<AiPushTokenEvent> m_latestPushToken;
    QSet<QString> m_knownRequestIds;
    // Callers waiting for the first-time run under way (coro_waiters.h).
    CoroWaiters m_initWaiters{this};
};

Q_DECLARE_METATYPE(AiPushTokenEvent)
