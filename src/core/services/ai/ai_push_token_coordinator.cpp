/*
 * Keeps the service's copy of the device push token in step with the bound session. Token reports
 * arrive as a signal or are read from the notification service, and both routes end in upload(),
 * which skips what it has already sent. Sign-out forgets the local state first, then waits a
 * limited time for the removal request, which runs on its own.
 */
#include "core/services/ai/ai_push_token_coordinator.h"

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/services/ai/ai_auth_api_service.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sends the removal on its own, so that the caller can stop waiting.
QCoro::Task<> sendUnregister(QPointer<AiPushTokenCoordinator> owner, QPointer<ApiClient> client, QString token)
{
    try {
        if (client) {
            AiAuthApiService api(client.data());
            co_await api.unregisterPushToken(std::move(token));
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << u"注销推送设备令牌失败（已忽略，不阻塞退出）: "_s + QString::fromUtf8(e.what());
    }
    // Either object may be gone once the request ends, hence the QPointers and this check.
    if (owner) owner->announceUnregisterEnded();
}

} // namespace

AiPushTokenCoordinator &AiPushTokenCoordinator::instance()
{
    // Held by a pointer that is not deleted, so no destructor runs at exit.
    static auto *coordinator = new AiPushTokenCoordinator(AiLocalNotificationService::instance());
    return *coordinator;
}

AiPushTokenCoordinator::AiPushTokenCoordinator(AiLocalNotificationService &notifications, QObject *parent)
    : QObject(parent), m_notifications(notifications)
{}

bool AiPushTokenCoordinator::hasToken(const ApiClient *client)
{
    return client && client->token() && !client->token()->isEmpty();
}

QCoro::Task<> AiPushTokenCoordinator::bind(ApiClient *client)
{
    if (!hasToken(client)) co_return;
    m_client = client;
    // The connection outlives unbind(); without a client upload() returns early. A second
    // connection would run upload() twice per report.
    if (!m_subscribed) {
        m_subscribed = true;
        connect(&m_notifications, &AiLocalNotificationService::pushTokenUpdated, this,
                [this](const AiPushTokenEvent &event) { upload(event); });
    }
    co_await m_notifications.registerRemotePush();
    // A token reported before the connection was made sent no signal here, so it is fetched
    // directly.
    if (const auto token = m_notifications.latestPushToken()) co_await upload(*token);
}

QCoro::Task<> AiPushTokenCoordinator::syncIfBound()
{
    if (!hasToken(m_client)) co_return;
    if (const auto token = m_notifications.latestPushToken()) co_await upload(*token);
}

QCoro::Task<> AiPushTokenCoordinator::upload(AiPushTokenEvent event)
{
    QPointer<ApiClient> client = m_client;
    if (!hasToken(client)) co_return;
    // Session s1, platform "ios", token t9, "prod" and English give "s1|ios|t9|prod|en"; switching
    // to Chinese changes the key, so the next sync uploads again.
    const QString key = QStringList{*client->token(), event.platform, event.deviceToken, event.pushEnv,
                                    AppLocaleState::isZh() ? u"zh"_s : u"en"_s}
                            .join(u'|');
    if (key == m_lastUploadKey || m_uploading) co_return;
    m_uploading = true;
    try {
        AiAuthApiService api(client.data());
        co_await api.registerPushToken(event.deviceName, event.deviceToken, event.platform, event.pushEnv);
        // Signed out (or bound to another session) meanwhile: nothing to remember.
        if (m_client == client) {
            m_lastUploadKey = key;
            m_lastUploadedToken = event;
        }
    } catch (const std::exception &e) {
        // The key stays unset after a failure, so a later report or sync tries again.
        qWarning().noquote() << u"上报原生推送设备令牌失败: "_s + QString::fromUtf8(e.what());
    }
    m_uploading = false;
}

QCoro::Task<> AiPushTokenCoordinator::unregisterCurrentToken(ApiClient *client)
{
    std::optional<QString> token;
    // The uploaded token is preferred because it is the one the service holds. It must be read
    // before the resets below.
    if (m_lastUploadedToken)
        token = m_lastUploadedToken->deviceToken;
    else if (m_notifications.latestPushToken())
        token = m_notifications.latestPushToken()->deviceToken;
    m_lastUploadKey.reset();
    m_lastUploadedToken.reset();
    m_client.clear();
    if (!hasToken(client) || !token) co_return;

    QPointer<AiPushTokenCoordinator> self(this);
    // A QCoro task starts at once and keeps running after its Task object is dropped, so a timeout
    // below ends only the waiting.
    sendUnregister(self, QPointer<ApiClient>(client), *token);
    co_await m_unregisterWaiters.wait(m_unregisterTimeout);
}
