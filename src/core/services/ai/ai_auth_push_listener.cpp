/*
 * Keeps one list of pending requests and publishes a new version of it from three sources: full
 * fetches, single-request lookups and removals. Realtime events enter through onReady and
 * onAiEvent, which compare sync versions and either patch the list or call checkNow; publish then
 * stores the list, informs the notifications and emits. The generation counter ties these
 * together, because publish and stop both raise it and a running fetch uses it to tell whether its
 * result is outdated. A session must be started with a client that has a token before events are
 * handled.
 */
#include "core/services/ai/ai_auth_push_listener.h"

#include "core/api/api_client.h"
#include "core/services/ai/ai_auth_api_service.h"
#include "core/services/ai/ai_local_notification_service.h"
#include "core/services/ai/ai_push_token_coordinator.h"
#include "core/services/realtime/unified_realtime_client.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

namespace {

// How often one checkNow fetches again for changes that came during a fetch.
constexpr int kMaxFetchRounds = 4;

QList<AiAuthRequestInfo> without(const QList<AiAuthRequestInfo> &list, const QString &id)
{
    QList<AiAuthRequestInfo> out;
    for (const AiAuthRequestInfo &request : list)
        if (request.id() != id) out.append(request);
    return out;
}

} // namespace

AiAuthPushListener &AiAuthPushListener::instance()
{
    // Created on first use and never deleted, so no destructor runs during process exit, when the
    // services it refers to may be going away.
    static auto *listener = new AiAuthPushListener(
        UnifiedRealtimeClient::instance(), AiLocalNotificationService::instance(), AiPushTokenCoordinator::instance());
    return *listener;
}

AiAuthPushListener::AiAuthPushListener(UnifiedRealtimeClient &realtime, AiLocalNotificationService &notifications,
                                       AiPushTokenCoordinator &pushTokens, QObject *parent)
    : QObject(parent), m_realtime(realtime), m_notifications(notifications), m_pushTokens(pushTokens)
{
    qRegisterMetaType<QList<AiAuthRequestInfo>>();
}

AiAuthPushListener::~AiAuthPushListener()
{
    disconnect(m_aiConnection);
    disconnect(m_readyConnection);
}

bool AiAuthPushListener::hasToken(const ApiClient *client)
{
    return client && client->token() && !client->token()->isEmpty();
}

void AiAuthPushListener::retain(ApiClient *client)
{
    // The holder is counted even when start returns early for want of a token; a later start with
    // a signed-in client then begins the session.
    ++m_retainCount;
    start(client);
}

void AiAuthPushListener::release()
{
    if (m_retainCount > 0) --m_retainCount;
    if (m_retainCount == 0) stop();
}

void AiAuthPushListener::start(ApiClient *client)
{
    if (!hasToken(client)) return;
    m_client = client;
    if (m_started) {
        // A repeated start only swaps the client and refreshes the connection. It takes no second
        // hold on the realtime client, since stop gives back just one.
        m_realtime.ensureConnected(client);
        m_pushTokens.syncIfBound();
        return;
    }
    m_started = true;
    m_notifications.initialize();
    m_pushTokens.bind(client);
    m_aiConnection = connect(&m_realtime, &UnifiedRealtimeClient::aiStream, this,
                             [this](const UnifiedAiChangedEvent &event) { onAiEvent(event); });
    m_readyConnection = connect(&m_realtime, &UnifiedRealtimeClient::readyStream, this,
                                [this](const UnifiedReadyEvent &event) { onReady(event); });
    // Both signals are connected before this hold is taken, so an event raised while the
    // connection comes up already finds its handler.
    m_realtime.retain(client);
    checkNow(client);
}

void AiAuthPushListener::stop()
{
    // Must come before the flag is cleared: only a started session holds the realtime client.
    if (m_started) m_realtime.release();
    m_started = false;
    disconnect(m_aiConnection);
    disconnect(m_readyConnection);
    m_client.clear();
    m_lastAiVersion = 0;
    m_pushTokens.unbind();
    m_notifications.clearAll();
    // Makes a fetch still in flight see a changed generation, so its list cannot refill the one
    // emptied here.
    ++m_listGeneration;
    m_pending.clear();
    emit pendingChanged(m_pending);
}

void AiAuthPushListener::publish(QList<AiAuthRequestInfo> list)
{
    ++m_listGeneration;
    m_pending = std::move(list);
    // checkNow may run without a started session; the list is then published but no system
    // notification is touched.
    if (m_started) m_notifications.syncPendingRequests(m_pending);
    emit pendingChanged(m_pending);
}

QCoro::Task<QList<AiAuthRequestInfo>> AiAuthPushListener::checkNow(ApiClient *client)
{
    // g++ 12 moves from a member named in co_return: always return a copy.
    QList<AiAuthRequestInfo> current = m_pending;
    if (!hasToken(client)) co_return current;
    if (m_fetching) {
        // Whatever prompted this call may be newer than the fetch under way.
        m_fetchAgain = true;
        co_return current;
    }
    m_fetching = true;
    QPointer<ApiClient> guard(client);
    for (int round = 0; round < kMaxFetchRounds; ++round) {
        // Cleared before the fetch, not after it, so that a call arriving while the fetch is
        // suspended can set it and earn another round.
        m_fetchAgain = false;
        const quint64 generation = m_listGeneration;
        try {
            AiAuthApiService api(guard.data());
            // Other handlers run while this waits. If the generation was 3 at the start and a
            // decided request is removed meanwhile, it is now 4 and this list, which may still
            // hold that request, is dropped.
            QList<AiAuthRequestInfo> list = co_await api.listPendingRequests();
            // A newer list was published (or the listener stopped) meanwhile:
            // this one may be older, so it is not published; fetch again.
            if (m_listGeneration == generation)
                publish(std::move(list));
            else
                m_fetchAgain = m_started;
        } catch (const std::exception &e) {
            qWarning().noquote() << u"AI 授权待处理列表拉取失败: "_s + QString::fromUtf8(e.what());
            // A failure ends the rounds even if another fetch was asked for; the pending list
            // keeps its last published content.
            break;
        }
        if (!m_fetchAgain || !hasToken(guard)) break;
    }
    m_fetching = false;
    QList<AiAuthRequestInfo> result = m_pending;
    co_return result;
}

// The event is taken by value because the coroutine can outlive the signal's argument once it
// suspends.
QCoro::Task<> AiAuthPushListener::onReady(UnifiedReadyEvent event)
{
    if (!m_started || !hasToken(m_client)) co_return;
    // Compared before the version is raised on the next line. With 7 stored and 9 arriving,
    // something changed while disconnected, so a fetch follows even if both the count and the list
    // are empty. A stored 0 means no version is known yet.
    const bool changed = m_lastAiVersion > 0 && m_lastAiVersion < event.aiUpdatedAt();
    if (event.aiUpdatedAt() > m_lastAiVersion) m_lastAiVersion = event.aiUpdatedAt();
    if (event.pendingAiCount() < 1 && m_pending.isEmpty() && !changed) co_return;
    co_await checkNow(m_client.data());
}

QCoro::Task<> AiAuthPushListener::onAiEvent(UnifiedAiChangedEvent event)
{
    if (!m_started || !hasToken(m_client)) co_return;
    QPointer<ApiClient> client = m_client;
    // Each event names the version before it. With 4 stored and 5 named as previous, an event was
    // missed, so patching one request is not enough and the whole list is fetched.
    const bool gap = event.prevSyncVersion() >= 1 && m_lastAiVersion >= 1 && event.prevSyncVersion() != m_lastAiVersion;
    if (event.syncVersion() > m_lastAiVersion) m_lastAiVersion = event.syncVersion();
    if (gap) {
        co_await checkNow(client.data());
        // Emitted whatever the operation was, since the missed events may have concerned agents or
        // settings.
        emit aiMetadataChanged(event);
        co_return;
    }
    const QString op = event.op();
    const std::optional<QString> requestId = event.requestId();
    if (op == u"request_created"_s && requestId) {
        std::optional<AiAuthRequestInfo> request;
        bool failed = false;
        try {
            AiAuthApiService api(client.data());
            request = co_await api.getRequestById(*requestId);
        } catch (const std::exception &e) {
            qWarning().noquote() << u"单条拉取 AI 审批申请失败: "_s + QString::fromUtf8(e.what());
            failed = true;
        }
        // The session may have been stopped during the lookup; publishing now would refill the
        // cleared list.
        if (!m_started) co_return;
        // The service's status words are compared without regard to case.
        if (!failed && request && request->status().compare(u"pending"_s, Qt::CaseInsensitive) == 0) {
            QList<AiAuthRequestInfo> list{*request};
            // Any older entry with the same id is removed, so a repeated event moves the request
            // to the front without duplicating it.
            list += without(m_pending, request->id());
            publish(std::move(list));
            co_return;
        }
        // Reached when the lookup failed, gave no request, or gave one that is no longer pending;
        // the full list settles what is true.
        co_await checkNow(client.data());
    } else if (op == u"request_decided"_s && requestId) {
        publish(without(m_pending, *requestId));
        emit aiMetadataChanged(event);
    } else if (op == u"agent_changed"_s || op == u"settings_changed"_s) {
        emit aiMetadataChanged(event);
    }
}
