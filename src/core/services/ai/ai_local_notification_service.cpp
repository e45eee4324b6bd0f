/*
 * Turns the current list of pending requests into system notifications through a method channel to
 * the host, and brings taps and push tokens back from it as signals. Each sync compares the list
 * with the set of known request ids, notifies for new ones and clears those that have gone. Syncs
 * and the first-time steps each run one at a time, guarded by flags, because every channel call
 * suspends and lets other calls in. Errors returned by the host are logged and do not reach the
 * caller.
 */
#include "core/services/ai/ai_local_notification_service.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/text_utils.h"

#include <QDebug>
#include <QMetaMethod>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

namespace {

// Debug lines of this service; developers only.
void debugLine(const QString &prefix, const QString &detail)
{
    qDebug().noquote() << prefix + detail;
}

QString failureText(const MethodResult &result)
{
    return result.errorCode() + u": "_s + result.errorMessage();
}

// A scope without a label is shown as it came, so the user still sees that it was requested.
QString scopeLabel(const QString &scope)
{
    if (scope == u"account"_s) return AppLocaleState::pick(u"账号"_s, u"Account"_s);
    if (scope == u"password"_s) return AppLocaleState::pick(u"密码"_s, u"Password"_s);
    if (scope == u"totp_code"_s) return AppLocaleState::pick(u"动态码"_s, u"2FA Code"_s);
    if (scope == u"notes"_s) return AppLocaleState::pick(u"安全备注"_s, u"Notes"_s);
    return scope;
}

} // namespace

AiLocalNotificationService &AiLocalNotificationService::instance()
{
    static auto *service = new AiLocalNotificationService();
    return *service;
}

AiLocalNotificationService::AiLocalNotificationService(ChannelMessenger *messenger, QObject *parent)
    : QObject(parent), m_channel(ChannelNames::aiNotifications(), ChannelMessenger::Side::App, messenger)
{
    qRegisterMetaType<AiPushTokenEvent>();
}

AiLocalNotificationService::~AiLocalNotificationService()
{
    // The handler captures this object and must not stay on the channel after it is gone.
    if (m_handlerInstalled) m_channel.setMethodCallHandler({});
}

QCoro::Task<> AiLocalNotificationService::initialize()
{
    if (!m_handlerInstalled) {
        // Installed before the first suspension and apart from the permission steps, so host calls
        // are received even while those run or after they fail.
        m_handlerInstalled = true;
        m_channel.setMethodCallHandler([this](MethodCall call) { return handleHostCall(std::move(call)); });
    }
    if (m_initialized) co_return;
    if (m_initializing) {
        // One run at a time; the second caller waits for the run under way.
        while (m_initializing)
            co_await m_initWaiters.wait();
        co_return;
    }
    m_initializing = true;
    co_await runFirstTimeSteps();
    // Cleared before the waiters wake; otherwise they would find it still set and wait again with
    // nobody left to wake them.
    m_initializing = false;
    m_initWaiters.wakeAll();
    // Marks the end of a run, successful or not.
    emit initializationEnded();
}

QCoro::Task<> AiLocalNotificationService::runFirstTimeSteps()
{
    QString permissionMethod = u"requestPermission"_s;
    const MethodResult permission = co_await m_channel.invokeMethod(std::move(permissionMethod), QVariant());
    if (permission.isError()) debugLine(u"AI 系统通知初始化失败: "_s, failureText(permission));
    // Leaving early keeps the initialized flag unset, so the next call to initialize repeats the
    // steps from the permission request.
    if (!permission.isSuccess()) co_return;
    QString tapMethod = u"consumePendingTap"_s;
    const MethodResult tap = co_await m_channel.invokeMethod(std::move(tapMethod), QVariant());
    if (tap.isError()) debugLine(u"AI 系统通知初始化失败: "_s, failureText(tap));
    if (!tap.isSuccess()) co_return;
    if (tap.value().typeId() == QMetaType::QString) {
        const QString id = TextUtils::trimmed(tap.value().toString());
        // Handles a tap the host kept from before this run; a value that is not a string, or is
        // blank, counts as no tap.
        if (!id.isEmpty()) tapped(id);
    }
    m_initialized = true;
}

QString AiLocalNotificationService::formatTitle(const std::optional<QString> &agentName, const QString &targetDomain,
                                                bool sensitive)
{
    // A name that is missing or only spaces falls back to a general one, so the title never starts
    // with a gap.
    QString name = agentName ? TextUtils::trimmed(*agentName) : QString();
    if (name.isEmpty()) name = AppLocaleState::pick(u"AI 助手"_s, u"AI Agent"_s);
    if (sensitive)
        return AppLocaleState::pick(u"⚠️ "_s + name + u" 申请 "_s + targetDomain + u" 敏感凭据"_s,
                                    u"⚠️ "_s + name + u" requests sensitive "_s + targetDomain + u" access"_s);
    return AppLocaleState::pick(name + u" 申请 "_s + targetDomain + u" 凭据"_s,
                                name + u" requests "_s + targetDomain + u" credentials"_s);
}

// Scopes keep the order of the request: "account" and "totp_code" give "Account, 2FA Code" in
// English, with the IP part added only when one is known.
QString AiLocalNotificationService::formatSubtitle(const AiAuthRequestInfo &request)
{
    QStringList labels;
    for (const QString &scope : request.requestedScopes())
        labels.append(scopeLabel(scope));
    QString subtitle = labels.join(AppLocaleState::pick(u"、"_s, u", "_s));
    if (request.requestIp() && !request.requestIp()->isEmpty()) subtitle += u" · IP "_s + *request.requestIp();
    return subtitle;
}

QCoro::Task<> AiLocalNotificationService::syncPendingRequests(QList<AiAuthRequestInfo> pending)
{
    // Only the newest list is kept. If B and then C arrive while A is being synced, C replaces B
    // and B is never shown, which is fine because each list is complete in itself.
    m_queuedSync = std::move(pending);
    if (m_syncing) co_return; // the run under way takes the latest list next
    m_syncing = true;
    while (m_queuedSync) {
        QList<AiAuthRequestInfo> next = std::move(*m_queuedSync);
        // Emptied before the sync suspends, so a list queued during it is seen as new by the loop
        // condition.
        m_queuedSync.reset();
        co_await syncOnce(std::move(next));
    }
    m_syncing = false;
}

QCoro::Task<> AiLocalNotificationService::syncOnce(QList<AiAuthRequestInfo> pending)
{
    // The sync goes on even if initialization fails; the host then decides what becomes of each
    // call.
    if (!m_initialized) co_await initialize();
    QSet<QString> current;
    for (const AiAuthRequestInfo &request : pending)
        current.insert(request.id());
    QList<AiAuthRequestInfo> fresh;
    // With 1 and 2 known and a list of 2 and 3, request 3 is fresh and 1 is stale. Both sets are
    // worked out before the first channel call.
    for (const AiAuthRequestInfo &request : pending)
        if (!m_knownRequestIds.contains(request.id())) fresh.append(request);
    QStringList stale;
    for (const QString &id : std::as_const(m_knownRequestIds))
        if (!current.contains(id)) stale.append(id);

    const qint64 count = pending.size();
    for (const AiAuthRequestInfo &request : std::as_const(fresh)) {
        // Looked up again because the set can change while an earlier notification is awaited: a
        // tap may have added this id, and a duplicate in the list is caught here too.
        if (m_knownRequestIds.contains(request.id())) continue;
        // Recorded before the call, so a notification that fails is logged and not sent again on
        // each later sync.
        m_knownRequestIds.insert(request.id());
        QVariantMap args;
        args[u"requestId"_s] = request.id();
        args[u"title"_s] = formatTitle(request.agentName(), request.targetDomain(), request.isSensitive());
        args[u"subtitle"_s] = formatSubtitle(request);
        args[u"body"_s] = request.reason();
        // The size of the whole list, not of the fresh part, so every call carries the same total.
        args[u"pendingCount"_s] = count;
        args[u"bounceDock"_s] = true;
        QString method = u"notifyAiAuthRequest"_s;
        QVariant arguments(args);
        const MethodResult result = co_await m_channel.invokeMethod(std::move(method), std::move(arguments));
        if (result.isError()) debugLine(u"发送 AI 系统通知失败 ("_s + request.id() + u"): "_s, failureText(result));
    }
    if (!stale.isEmpty()) {
        for (const QString &id : std::as_const(stale))
            m_knownRequestIds.remove(id);
        QVariantMap args;
        args[u"requestIds"_s] = QVariant(stale);
        args[u"pendingCount"_s] = count;
        QString method = u"clearAiAuthNotifications"_s;
        QVariant arguments(args);
        const MethodResult result = co_await m_channel.invokeMethod(std::move(method), std::move(arguments));
        if (result.isError()) debugLine(u"清理已裁决 AI 通知失败: "_s, failureText(result));
    }
}

QCoro::Task<> AiLocalNotificationService::clearAll()
{
    // Done before the call suspends, so whatever the host answers, the next sync treats each
    // request as new.
    m_knownRequestIds.clear();
    QVariantMap args;
    args[u"requestIds"_s] = QVariant(QStringList());
    args[u"pendingCount"_s] = qint64(0);
    QString method = u"clearAiAuthNotifications"_s;
    QVariant arguments(args);
    const MethodResult result = co_await m_channel.invokeMethod(std::move(method), std::move(arguments));
    if (result.isError()) debugLine(u"清理全部 AI 通知失败: "_s, failureText(result));
}

QCoro::Task<> AiLocalNotificationService::registerRemotePush()
{
    // Waits for the permission steps, but registers whether or not they succeeded.
    co_await initialize();
    QString method = u"registerRemotePush"_s;
    QVariant none;
    const MethodResult result = co_await m_channel.invokeMethod(std::move(method), std::move(none));
    if (result.isError()) debugLine(u"注册原生远程推送失败: "_s, failureText(result));
}

std::optional<QString> AiLocalNotificationService::takePendingTapRequestId()
{
    // Hands the stored tap out once; a second call gets nothing until another tap is stored.
    return std::exchange(m_pendingTapRequestId, std::nullopt);
}

void AiLocalNotificationService::tapped(const QString &requestId)
{
    // The user has already opened this request, so a following sync must not notify about it.
    m_knownRequestIds.insert(requestId);
    if (isSignalConnected(QMetaMethod::fromSignal(&AiLocalNotificationService::notificationTapped))) {
        // With a listener present the tap is delivered directly, and an older stored one is
        // dropped so that it cannot open a second request later.
        m_pendingTapRequestId.reset();
        emit notificationTapped(requestId);
    } else {
        // Nobody listens yet, as can happen during startup. Only the latest tap is kept for
        // takePendingTapRequestId.
        m_pendingTapRequestId = requestId;
    }
}

// Calls with unknown names or unusable arguments are ignored and still answered with success, so
// the host gets no error for them.
QCoro::Task<MethodResult> AiLocalNotificationService::handleHostCall(MethodCall call)
{
    const QVariantMap args = call.arguments.typeId() == QMetaType::QVariantMap ? call.arguments.toMap() : QVariantMap();
    if (call.method == u"onNotificationTapped"_s) {
        const QVariant id = args.value(u"requestId"_s);
        if (id.typeId() == QMetaType::QString && !TextUtils::isBlank(id.toString()))
            tapped(TextUtils::trimmed(id.toString()));
    } else if (call.method == u"onPushTokenUpdated"_s) {
        const auto text = [&](const QString &key) {
            // A value of another type is treated as missing and not converted, so a number never
            // passes for a token.
            const QVariant v = args.value(key);
            return v.typeId() == QMetaType::QString ? std::optional<QString>(TextUtils::trimmed(v.toString()))
                                                    : std::nullopt;
        };
        const QString platform = text(u"platform"_s).value_or(QString()).toLower();
        const QString token = text(u"deviceToken"_s).value_or(QString());
        // A token is of use only together with its platform; if either is blank the event is
        // dropped and the last good one stays.
        if (!platform.isEmpty() && !token.isEmpty()) {
            AiPushTokenEvent event;
            event.platform = platform;
            event.deviceToken = token;
            // Anything but "sandbox", including a missing value, means "prod". The comparison
            // ignores case and outer spaces, so " Sandbox" is accepted.
            event.pushEnv = text(u"pushEnv"_s).value_or(QString()).toLower() == u"sandbox"_s ? u"sandbox"_s : u"prod"_s;
            event.deviceName = text(u"deviceName"_s);
            // Stored before the signal, so a slot that reads the latest token sees this one, and
            // so does a reader that connects later.
            m_latestPushToken = event;
            emit pushTokenUpdated(event);
        }
    }
    co_return MethodResult::success();
}
