#include "core/services/realtime/unified_realtime_client.h"

#include "core/api/api_client.h"
#include "core/utils/format_exception.h"
#include "core/utils/json_depth.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// Debug lines name the failure, never the request (it carries the token).
void logReconnecting(const QString &why)
{
    qDebug().noquote() << u"统一 SSE 通道重连中: "_s + why;
}

} // namespace

// One connection attempt, from sending the request until its clean-up.
struct UnifiedRealtimeClient::Attempt
{
    explicit Attempt(qsizetype maxLineBytes) : lines(maxLineBytes) {}

    quint64 generation = 0;
    QNetworkReply *reply = nullptr;
    // The token the request carried: a 401 speaks only of that one.
    QString token;
    SseLineSplitter lines;
    SseFrameReader frames;
    bool headersSeen = false;
    bool streaming = false;      // a 200 reply is being read
    bool deliveredEvent = false; // at least one event came through
};

UnifiedRealtimeClient &UnifiedRealtimeClient::instance()
{
    static UnifiedRealtimeClient *client = new UnifiedRealtimeClient();
    return *client;
}

UnifiedRealtimeClient::UnifiedRealtimeClient(RealtimeTimings timings, QObject *parent)
    : UnifiedRealtimeClient(timings, qtTimerFactory(), parent)
{}

UnifiedRealtimeClient::UnifiedRealtimeClient(RealtimeTimings timings, TimerFactory timers, QObject *parent)
    : QObject(parent), m_timings(timings), m_timers(std::move(timers)), m_policy(timings),
      m_network(new QNetworkAccessManager(this))
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void UnifiedRealtimeClient::startDeadline(std::chrono::milliseconds wait)
{
    m_deadline = m_timers(wait, false, [this] {
        m_deadline.reset();
        if (m_attempt) onDeadline(m_attempt->generation);
    });
}

UnifiedRealtimeClient::~UnifiedRealtimeClient()
{
    stop();
}

bool UnifiedRealtimeClient::hasToken(const ApiClient *api)
{
    return api && api->token() && !api->token()->isEmpty();
}

void UnifiedRealtimeClient::retain(ApiClient *api)
{
    ++m_referenceCount;
    start(api);
}

void UnifiedRealtimeClient::release()
{
    if (m_referenceCount > 0) --m_referenceCount;
    if (m_referenceCount == 0) stop();
}

void UnifiedRealtimeClient::start(ApiClient *api)
{
    if (!hasToken(api)) return;
    m_api = api;
    if (m_running) return;
    m_running = true;
    m_policy.reset();
    connectOnce();
}

void UnifiedRealtimeClient::ensureConnected(ApiClient *api)
{
    m_api = api;
    if (!m_running) {
        start(api);
        return;
    }
    if (!m_connected && !m_attempt && !m_reconnectTimer) connectOnce();
}

void UnifiedRealtimeClient::stop()
{
    m_running = false;
    m_api = nullptr;
    m_reconnectTimer.reset();
    if (m_attempt) endAttempt(End::NoReconnect);
    m_connected = false;
}

UnifiedRealtimeClient::Attempt *UnifiedRealtimeClient::current(quint64 generation) const
{
    return m_attempt && m_attempt->generation == generation ? m_attempt.get() : nullptr;
}

void UnifiedRealtimeClient::connectOnce()
{
    if (!m_running || m_attempt) return;
    if (!hasToken(m_api)) {
        scheduleReconnect(false);
        return;
    }

    auto attempt = std::make_unique<Attempt>(m_timings.maxLineBytes);
    attempt->generation = ++m_generation;
    attempt->token = *m_api->token();
    const quint64 generation = attempt->generation;

    QNetworkRequest request(QUrl(m_api->baseUrl() + u"/api/events/stream"_s));
    request.setSslConfiguration(m_api->sslConfiguration());
    request.setRawHeader("authorization", "Bearer " + m_api->token()->toUtf8());
    request.setRawHeader("accept", "text/event-stream");
    request.setRawHeader("X-Client-Id", m_api->clientId().toUtf8());
    // The stream never sends the API's cookies and keeps none of its own.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The deadline below bounds the wait; the stream itself may idle between heartbeats.
    request.setTransferTimeout(0);

    QNetworkReply *reply = m_network->get(request);
    attempt->reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, generation] { onHeaders(generation); });
    connect(reply, &QNetworkReply::readyRead, this, [this, generation] { onData(generation); });
    connect(reply, &QNetworkReply::finished, this, [this, generation] { onFinished(generation); });

    // A server that accepts the connection but never answers must not hold
    // the attempt open: the connect time-out runs until the reply headers.
    m_attempt = std::move(attempt);
    startDeadline(m_timings.connectTimeout);
}

void UnifiedRealtimeClient::onHeaders(quint64 generation)
{
    Attempt *attempt = current(generation);
    if (!attempt || attempt->headersSeen) return;
    const QVariant status = attempt->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    attempt->headersSeen = true;
    const int code = status.toInt();
    if (code == 401) {
        // A token replaced while the request was on its way (a new sign-in)
        // was not the one refused: try again with the new one.
        const bool sameToken = hasToken(m_api) && *m_api->token() == attempt->token;
        if (!sameToken && hasToken(m_api)) {
            endAttempt(End::Reconnect);
            return;
        }
        stop();
        // The holders learn that the service no longer knows the session.
        QMetaObject::invokeMethod(
            this, [this] { emit sessionRejected(); }, Qt::QueuedConnection);
        return;
    }
    if (code != 200) {
        endAttempt(End::Reconnect);
        return;
    }
    attempt->streaming = true;
    m_connected = true;
    startDeadline(m_timings.watchdog);
}

void UnifiedRealtimeClient::onData(quint64 generation)
{
    Attempt *attempt = current(generation);
    if (!attempt) return;
    if (!attempt->headersSeen) onHeaders(generation);
    attempt = current(generation);
    if (!attempt || !attempt->streaming) return;
    QStringList lines;
    ++m_chunksRead;
    try {
        lines = attempt->lines.feed(attempt->reply->readAll());
    } catch (const FormatException &caught) {
        qWarning().noquote() << QStringLiteral("实时事件流数据无效，结束本次连接") + QStringLiteral(": ") +
                                    QString::fromUtf8(caught.what());
        // A body that is not UTF-8, or a line beyond the cap, ends the stream;
        // the next attempt starts afresh.
        endAttempt(End::Reconnect);
        return;
    }
    for (const QString &line : lines)
        handleLine(*attempt, line);
}

void UnifiedRealtimeClient::onFinished(quint64 generation)
{
    Attempt *attempt = current(generation);
    if (!attempt) return;
    if (!attempt->headersSeen) onHeaders(generation);
    attempt = current(generation);
    if (!attempt) return;
    if (attempt->streaming) {
        // Whatever is left of the body (without a last line ending) is one more line.
        onData(generation);
        attempt = current(generation);
        if (!attempt) return;
        try {
            if (const auto last = attempt->lines.finish()) handleLine(*attempt, *last);
        } catch (const FormatException &caught) {
            qWarning().noquote() << QStringLiteral("实时事件流末尾数据无效，已丢弃") + QStringLiteral(": ") +
                                        QString::fromUtf8(caught.what());
        }
    } else if (attempt->reply->error() != QNetworkReply::NoError && m_running) {
        logReconnecting(attempt->reply->errorString());
    }
    endAttempt(End::Reconnect);
}

void UnifiedRealtimeClient::onDeadline(quint64 generation)
{
    Attempt *attempt = current(generation);
    if (!attempt) return;
    if (!attempt->streaming && m_running) logReconnecting(u"connection timed out"_s);
    endAttempt(End::Reconnect);
}

void UnifiedRealtimeClient::handleLine(Attempt &attempt, const QString &line)
{
    startDeadline(m_timings.watchdog);
    if (const auto frame = attempt.frames.handleLine(line)) handleFrame(attempt, *frame);
}

void UnifiedRealtimeClient::handleFrame(Attempt &attempt, const SseFrame &frame)
{
    if (frame.data.isEmpty()) return;
    const nlohmann::ordered_json data = JsonDepth::parseOrDiscarded(frame.data.toUtf8());
    if (!data.is_object()) return;
    const QString event = frame.event.value_or(QString());
    const bool ours = event == "vault_changed"_L1 || event == "ai_changed"_L1 || event == "ready"_L1;
    if (!ours) return;
    try {
        const QString ownClientId = m_api ? m_api->clientId() : QString();
        auto fromThisInstallation = [&](const std::optional<QString> &origin) {
            return origin && !ownClientId.isEmpty() && *origin == ownClientId;
        };
        if (event == "ready"_L1) {
            const UnifiedReadyEvent ready = UnifiedReadyEvent::fromJson(data);
            QMetaObject::invokeMethod(
                this, [this, ready] { emit readyStream(ready); }, Qt::QueuedConnection);
        } else if (event == "vault_changed"_L1) {
            const UnifiedVaultChangedEvent change = UnifiedVaultChangedEvent::fromJson(data);
            if (!fromThisInstallation(change.originClientId()))
                QMetaObject::invokeMethod(
                    this, [this, change] { emit vaultStream(change); }, Qt::QueuedConnection);
        } else {
            const UnifiedAiChangedEvent change = UnifiedAiChangedEvent::fromJson(data);
            if (!fromThisInstallation(change.originClientId()))
                QMetaObject::invokeMethod(
                    this, [this, change] { emit aiStream(change); }, Qt::QueuedConnection);
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"解析统一 SSE 事件失败: "_s + QString::fromUtf8(error.what());
        return;
    }
    // The back-off starts again only once a stream proves useful: a server
    // that answers 200 and closes at once keeps backing off.
    if (!attempt.deliveredEvent) m_policy.reset();
    attempt.deliveredEvent = true;
}

void UnifiedRealtimeClient::endAttempt(End how)
{
    std::unique_ptr<Attempt> attempt = std::move(m_attempt);
    if (!attempt) return;
    m_deadline.reset();
    m_connected = false;
    if (QNetworkReply *reply = attempt->reply) {
        disconnect(reply, nullptr, this, nullptr);
        // A reply with an error status is already failing inside the network
        // stack; aborting it would report a second error. Deleting it stops it.
        const bool errorStatus = attempt->headersSeen && !attempt->streaming;
        if (reply->isRunning() && !errorStatus) reply->abort();
        reply->deleteLater();
    }
    if (how == End::Reconnect && m_running) scheduleReconnect(attempt->deliveredEvent);
}

void UnifiedRealtimeClient::scheduleReconnect(bool fast)
{
    if (!m_running) return;
    const std::chrono::milliseconds delay = m_policy.nextDelay(fast);
    m_reconnectTimer = m_timers(delay, false, [this] {
        m_reconnectTimer.reset();
        if (m_running) connectOnce();
    });
    emit reconnectScheduled(delay.count(), fast);
}
