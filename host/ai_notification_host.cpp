/*
 * Serves the AI notification channel by talking to the desktop's notification server over D-Bus,
 * with the tray as a fallback. Channel calls enter through handle; the server's signals come back
 * through the two slots, matched to a request by the map from request id to notification id.
 * notify fills that map, while clear and the closed signal remove entries. A tap goes to the app,
 * or is kept until the app asks for it. The host may be destroyed while a reply is pending, so
 * each wait is followed by a check of a QPointer before members are used.
 */
#include "ai_notification_host.h"

#include "channel_arguments.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

#include <QCoroDBusPendingCall>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
const QString kReviewAction = u"REVIEW_ACTION"_s;
const QString kDefaultAction = u"default"_s;

QDBusMessage notificationsCall(const QString &method)
{
    return QDBusMessage::createMethodCall(AiNotificationHost::notificationsService(), kPath, kInterface, method);
}

// A missing key gives an invalid QVariant and so the fallback, and so does a number sent as text.
// Bool is let through, so true reads as 1 and false as 0, which notify needs for bounceDock.
qint64 numberOr(const QVariantMap &args, const QString &key, qint64 fallback)
{
    const QVariant v = args.value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toLongLong();
    default:
        return fallback;
    }
}

// Keeps an absent or non-text value apart from an empty text: with value_or, an empty title stays
// empty and only a missing one is replaced.
std::optional<QString> textOf(const QVariantMap &args, const QString &key)
{
    const QVariant v = args.value(key);
    return v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The app answers with an empty reply that nobody reads.
QCoro::Task<> sendTap(QPointer<ChannelMessenger> target, QVariantMap arguments)
{
    // The parameters are taken by value and live in the coroutine frame, as the caller does not
    // await this task and its own variables are gone before the send ends.
    if (!target) co_return;
    QString channel = ChannelNames::aiNotifications();
    QString method = u"onNotificationTapped"_s;
    QVariant value(arguments);
    co_await target->send(ChannelMessenger::Side::Host, std::move(channel), std::move(method), std::move(value));
}

} // namespace

AiNotificationHost::AiNotificationHost(QDBusConnection bus, Window window, TrayMessageSink *tray,
                                       ChannelMessenger *messenger, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_window(std::move(window)), m_tray(tray), m_messenger(messenger)
{
    // These connections go by the text of the slot signature, so a renamed slot or changed
    // argument type shows only at run time, as a signal that never arrives.
    m_bus.connect(notificationsService(), kPath, kInterface, u"ActionInvoked"_s, this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(notificationsService(), kPath, kInterface, u"NotificationClosed"_s, this,
                  SLOT(onNotificationClosed(uint, uint)));
    // The handler holds a QPointer instead of this, so a call that comes after the host is gone
    // finds null.
    QPointer<AiNotificationHost> self(this);
    m_messenger->setHandler(ChannelMessenger::Side::Host, ChannelNames::aiNotifications(),
                            [self](MethodCall call) { return handle(self, std::move(call)); });
}

AiNotificationHost::~AiNotificationHost()
{
    if (m_messenger) m_messenger->setHandler(ChannelMessenger::Side::Host, ChannelNames::aiNotifications(), {});
}

std::optional<uint> AiNotificationHost::notificationIdOf(const QString &requestId) const
{
    const auto it = m_notificationOfRequest.constFind(requestId);
    return it == m_notificationOfRequest.cend() ? std::nullopt : std::optional<uint>(*it);
}

QCoro::Task<MethodResult> AiNotificationHost::handle(QPointer<AiNotificationHost> self, MethodCall call)
{
    if (!self) co_return MethodResult::notImplemented();
    const QVariantMap args = ChannelArguments::map(call.arguments);
    if (call.method == u"requestPermission"_s) co_return co_await self->requestPermission();
    if (call.method == u"notifyAiAuthRequest"_s) co_return co_await self->notify(args);
    if (call.method == u"clearAiAuthNotifications"_s) co_return self->clear(args);
    if (call.method == u"consumePendingTap"_s) {
        // Read and cleared in one step, so a tap is handed out once; the next call gets an empty
        // value.
        const std::optional<QString> id = std::exchange(self->m_pendingTappedRequestId, std::nullopt);
        co_return MethodResult::success(id ? QVariant(*id) : QVariant());
    }
    co_return MethodResult::notImplemented();
}

// Asks for the capabilities both to learn whether a server is there and to record whether it reads
// markup. On failure m_bodyMarkup is left as it was, so notify asks again if it is still unset.
QCoro::Task<bool> AiNotificationHost::serverAnswers()
{
    if (!m_bus.isConnected()) co_return false;
    QDBusMessage message = notificationsCall(u"GetCapabilities"_s);
    QDBusPendingCall pending = m_bus.asyncCall(message, 5000);
    QPointer<AiNotificationHost> self(this);
    co_await pending;
    if (!self) co_return false;
    const QDBusPendingReply<QStringList> reply(pending);
    if (reply.isError()) co_return false;
    m_bodyMarkup = reply.value().contains(u"body-markup"_s);
    co_return true;
}

QCoro::Task<MethodResult> AiNotificationHost::requestPermission()
{
    QPointer<AiNotificationHost> self(this);
    const bool server = co_await serverAnswers();
    if (!self) co_return MethodResult::notImplemented();
    // The user is not asked anything: permission here means that the server or the tray can show a
    // message.
    co_return MethodResult::success(server || (m_tray && m_tray->isAvailable()));
}

QCoro::Task<MethodResult> AiNotificationHost::notify(QVariantMap args)
{
    const std::optional<QString> requestId = textOf(args, u"requestId"_s);
    if (!requestId || requestId->isEmpty()) co_return MethodResult::success(false);
    const QString title = textOf(args, u"title"_s).value_or(u"Orvane"_s);
    const QString subtitle = textOf(args, u"subtitle"_s).value_or(QString());
    const QString body = textOf(args, u"body"_s).value_or(QString());
    const qint64 pendingCount = numberOr(args, u"pendingCount"_s, 1);
    const bool bounce = numberOr(args, u"bounceDock"_s, 1) != 0;
    // After this call has returned, as the badge of the Dock would change.
    QPointer<AiNotificationHost> self(this);
    // The badge changes whether or not the notification itself gets shown.
    QTimer::singleShot(0, this, [self, pendingCount, bounce] {
        if (self) self->setBadge(pendingCount, bounce);
    });

    const QString id = *requestId;
    // Subtitle "A" and body "B" give two lines; if either is empty, the other stands alone without
    // a stray line break.
    const QString plainBody = subtitle.isEmpty() ? body : (body.isEmpty() ? subtitle : subtitle + u'\n' + body);
    // Unset until a server has answered once. If it is still unset after this, the body is escaped
    // below as if markup were read.
    if (!m_bodyMarkup) {
        co_await serverAnswers();
        if (!self) co_return MethodResult::notImplemented();
    }
    // Agent names, domains, reasons and addresses are text, never markup.
    const QString shownBody = m_bodyMarkup.value_or(true) ? plainBody.toHtmlEscaped() : plainBody;
    const AppLocalizations texts(AppLocaleState::effectiveLocale());
    // The list holds pairs of key and label. "default" is the key for a click on the notification
    // itself, and both keys lead to the same tap.
    const QStringList actions{kDefaultAction, texts.aiNotificationReviewAction(), kReviewAction,
                              texts.aiNotificationReviewAction()};
    QVariantMap hints;
    // The urgency hint must travel as a byte, hence uchar; 2 is the critical level.
    hints[u"urgency"_s] = QVariant::fromValue(uchar(2));
    hints[u"desktop-entry"_s] = u"orvane-totp"_s;
    hints[u"category"_s] = u"im.received"_s;
    QDBusMessage message = notificationsCall(u"Notify"_s);
    // An id from an earlier notification of the same request makes the server replace it, while 0
    // asks for a new one. The -1 leaves the expiry time to the server. The integer types must
    // match the D-Bus signature of the method.
    message << u"Orvane"_s << notificationIdOf(id).value_or(0u) << QString() << title << shownBody << actions << hints
            << qint32(-1);
    QDBusPendingCall pending = m_bus.asyncCall(message, 5000);
    co_await pending;
    // The window that owns this host is gone: the app treats it as a host without notifications.
    if (!self) co_return MethodResult::notImplemented();
    const QDBusPendingReply<uint> reply(pending);
    if (!reply.isError()) {
        m_notificationOfRequest.insert(id, reply.value());
        co_return MethodResult::success(true);
    }
    // Reached when the server gave an error. The tray gets the unescaped body, and no id is
    // stored, so this message adds nothing for clear to close.
    if (m_tray && m_tray->isAvailable()) {
        m_tray->showMessage(title, plainBody);
        co_return MethodResult::success(true);
    }
    co_return MethodResult::success(false);
}

MethodResult AiNotificationHost::clear(const QVariantMap &args)
{
    const QStringList ids = ChannelArguments::textList(args.value(u"requestIds"_s));
    const qint64 pendingCount = numberOr(args, u"pendingCount"_s, 0);
    QPointer<AiNotificationHost> self(this);
    QTimer::singleShot(0, this, [self, pendingCount] {
        if (self) self->setBadge(pendingCount, false);
    });
    QList<uint> toClose;
    // Given ids close only their own notifications; take gives 0 for an unknown id, which is
    // skipped. Without ids, all are closed only if pendingCount is 0, so an empty list with a
    // count of 2 just updates the badge.
    if (!ids.isEmpty()) {
        for (const QString &id : std::as_const(ids))
            if (const auto n = m_notificationOfRequest.take(id)) toClose.append(n);
    } else if (pendingCount == 0) {
        toClose = m_notificationOfRequest.values();
        m_notificationOfRequest.clear();
    }
    // The map entries are already gone, so the closed signals that follow find nothing to erase.
    // The replies are not awaited.
    for (uint n : std::as_const(toClose)) {
        QDBusMessage message = notificationsCall(u"CloseNotification"_s);
        message << n;
        m_bus.asyncCall(message, 5000);
    }
    return MethodResult::success(true);
}

void AiNotificationHost::setBadge(qint64 count, bool bounce)
{
    // Zero and negative counts hide the badge, and the cap keeps the conversion to int in range:
    // 2,000,000 becomes 1,000,000.
    m_badge = count >= 1 ? int(qMin<qint64>(count, 1'000'000)) : 0;
    QVariantMap properties;
    properties[u"count"_s] = qint64(m_badge);
    properties[u"count-visible"_s] = m_badge >= 1;
    QDBusMessage signal = QDBusMessage::createSignal(u"/com/canonical/unity/launcherentry/orvane_totp"_s,
                                                     u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
    signal << launcherUri() << properties;
    if (m_bus.isConnected()) m_bus.send(signal);
    if (m_tray) m_tray->setPendingCount(m_badge);
    // The window callbacks may be unset. Without isActive the window counts as inactive, so
    // attention is still requested.
    const bool active = m_window.isActive && m_window.isActive();
    if (bounce && !active && m_window.requestAttention) m_window.requestAttention();
}

void AiNotificationHost::onActionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != kDefaultAction && actionKey != kReviewAction) return;
    QString requestId;
    // The map is keyed by request, so the notification id has to be searched among the values.
    for (auto it = m_notificationOfRequest.cbegin(); it != m_notificationOfRequest.cend(); ++it)
        if (it.value() == id) requestId = it.key();
    // Notifications of other programs share the signal; only ours count.
    if (requestId.isEmpty()) return;
    if (m_window.show) m_window.show();
    tapped(requestId);
}

void AiNotificationHost::onNotificationClosed(uint id, uint)
{
    // A closed notification must leave the map, or a later notify would pass its dead id as the
    // one to replace.
    for (auto it = m_notificationOfRequest.begin(); it != m_notificationOfRequest.end(); ++it)
        if (it.value() == id) {
            m_notificationOfRequest.erase(it);
            return;
        }
}

void AiNotificationHost::tapped(const QString &requestId)
{
    // The app may not have set its handler yet. The request is then kept for consumePendingTap,
    // and a later tap overwrites an earlier one.
    if (!m_messenger || !m_messenger->hasHandler(ChannelMessenger::Side::App, ChannelNames::aiNotifications())) {
        m_pendingTappedRequestId = requestId;
        return;
    }
    QVariantMap args;
    args[u"requestId"_s] = requestId;
    sendTap(m_messenger, args);
}
