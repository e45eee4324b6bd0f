#pragma once

#include "core/models/ai_auth_request_info.h"
#include "core/services/realtime/unified_realtime_events.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

class AiLocalNotificationService;
class AiPushTokenCoordinator;
class ApiClient;
class UnifiedRealtimeClient;

// Keeps the list of AI requests that wait for the user current for every
// screen that shows them, and the system notifications in step with it.
// Shared by reference count; while held and signed in it listens to the AI
// events of the realtime stream and fetches or patches the list.
//
// Lists are published in the order of their knowledge: a fetch whose list was
// overtaken by a newer publication while it ran is dropped and fetched again,
// and a change announced during a fetch is fetched after it. Use on the UI
// thread; failures end in debug lines.
class AiAuthPushListener : public QObject
{
    Q_OBJECT
public:
    static AiAuthPushListener &instance();

    AiAuthPushListener(UnifiedRealtimeClient &realtime, AiLocalNotificationService &notifications,
                       AiPushTokenCoordinator &pushTokens, QObject *parent = nullptr);
    ~AiAuthPushListener() override;

    void retain(ApiClient *client);
    void release();
    void start(ApiClient *client);
    void stop();
    // The list after a fetch; the current list when there is no session, a
    // fetch is under way (which then fetches once more) or the fetch failed.
    QCoro::Task<QList<AiAuthRequestInfo>> checkNow(ApiClient *client);

    const QList<AiAuthRequestInfo> &pending() const { return m_pending; }
    int retainCount() const { return m_retainCount; }
    bool isStarted() const { return m_started; }
    bool isFetching() const { return m_fetching; }
    qint64 lastAiVersion() const { return m_lastAiVersion; }

signals:
    void pendingChanged(const QList<AiAuthRequestInfo> &pending);
    void aiMetadataChanged(const UnifiedAiChangedEvent &event);

private:
    void publish(QList<AiAuthRequestInfo> list);
    QCoro::Task<> onReady(UnifiedReadyEvent event);
    QCoro::Task<> onAiEvent(UnifiedAiChangedEvent event);
    static bool hasToken(const ApiClient *client);

    UnifiedRealtimeClient &m_realtime;
    AiLocalNotificationService &m_notifications;
    AiPushTokenCoordinator &m_pushTokens;
    QList<AiAuthRequestInfo> m_pending;
    int m_retainCount = 0;
    bool m_started = false;
    bool m_fetching = false;
    bool m_fetchAgain = false;
    QPointer<ApiClient> m_client;
    qint64 m_lastAiVersion = 0;
    // Bumped by every publication and every stop: a fetch that began under an
    // older value carries an older list.
    quint64 m_listGeneration = 0;
    QMetaObject::Connection m_aiConnection;
    QMetaObject::Connection m_readyConnection;
};
