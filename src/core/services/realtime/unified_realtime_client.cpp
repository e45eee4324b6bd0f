#include "core/services/realtime/unified_realtime_client.h"

#include "core/api/api_client.h"
#include "core/utils/format_exception.h"
#include "core/utils/json_depth.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QUrl>
#include <QWaitCondition>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The most of the stream's bytes taken in one turn of the loop. Qt's network
// layer hands over what the service wrote in one go (megabytes for a burst)
// in one turn, in many pieces: taking them all at once joined them into one
// fresh copy on the UI thread, tens of milliseconds of page faults. The rest
// waits for the next turns.
constexpr qint64 kStreamSliceBytes = 64 * 1024;

// Debug lines name the failure, never the request (it carries the token).
void logReconnecting(const QString &why)
{
    qDebug().noquote() << u"统一 SSE 通道重连中: "_s + why;
}

// What a worker read of the stream and the UI thread has not taken yet.
struct StreamReading
{
    QList<UnifiedReadyEvent> ready;
    QList<UnifiedAiChangedEvent> ai;
    // The vault events read since the last hand-over, in order, each run of
    // record changes folded into one; a re-key or switch-off stays itself.
    QList<UnifiedVaultChangedEvent> vault;
    bool sawEvent = false; // a frame of ours parsed (from this installation too)
    bool failed = false;   // the body is not UTF-8 or a line is too long
    bool ended = false;    // the body ended and its last line was read
};

bool realtimeEventChangesKey(const UnifiedVaultChangedEvent &event)
{
    return event.op() == "vault_rekeyed"_L1 || event.op() == "vault_disabled"_L1;
}

// `event` after the events in `list`, folded into the last one when both are
// record changes.
void appendFoldedVaultEvent(QList<UnifiedVaultChangedEvent> &list, const UnifiedVaultChangedEvent &event)
{
    if (!list.isEmpty() && !realtimeEventChangesKey(list.last()) && !realtimeEventChangesKey(event))
        list.last() = UnifiedVaultChangedEvent::coalesced(list.last(), event);
    else
        list.append(event);
}

} // namespace

// The stream's text on its way from the network to the holders: the UI
// thread feeds chunks in, one task at a time on the pool cuts them into lines
// and frames and parses them, and hands back what it read in one post. While
// a hand-over waits for the UI thread, more events fold into it.
class UnifiedRealtimeClient::StreamReader : public std::enable_shared_from_this<StreamReader>
{
public:
    StreamReader(UnifiedRealtimeClient *client, quint64 generation, qsizetype maxLineBytes, QString ownClientId)
        : m_client(client), m_generation(generation), m_lines(maxLineBytes), m_ownClientId(std::move(ownClientId))
    {}

    // UI thread: more of the body, or its end.
    void feed(QByteArray chunk)
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled) return;
        m_inbox.append(std::move(chunk));
        startLocked();
    }
    void finish()
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled) return;
        m_finishing = true;
        startLocked();
    }
    // UI thread: what was read since the last call.
    StreamReading take()
    {
        QMutexLocker lock(&m_mutex);
        m_posted = false;
        return std::exchange(m_outbox, StreamReading());
    }
    // UI thread: nothing more is read or handed over.
    void cancel()
    {
        QMutexLocker lock(&m_mutex);
        m_cancelled = true;
        m_inbox.clear();
    }
    // Until the task under way (if any) has ended.
    void waitIdle()
    {
        QMutexLocker lock(&m_mutex);
        while (m_running)
            m_idle.wait(&m_mutex);
    }

private:
    void startLocked()
    {
        if (m_running) return;
        m_running = true;
        // The task holds the reader: it outlives an attempt that ends meanwhile.
        QThreadPool::globalInstance()->start([self = shared_from_this()] { self->run(); });
    }

    // Worker: drains the inbox. Only one runs at a time, so the line and
    // frame state is its own.
    void run()
    {
        for (;;) {
            QList<QByteArray> chunks;
            bool finishing = false;
            {
                QMutexLocker lock(&m_mutex);
                if (m_cancelled || (m_inbox.isEmpty() && !m_finishing) || m_stopped) {
                    m_running = false;
                    m_idle.wakeAll();
                    return;
                }
                chunks = std::exchange(m_inbox, {});
                finishing = std::exchange(m_finishing, false);
            }
            StreamReading read;
            try {
                for (const QByteArray &chunk : std::as_const(chunks)) {
                    for (const QString &line : m_lines.feed(chunk))
                        handleLine(line, read);
                }
                if (finishing) {
                    if (const auto last = m_lines.finish()) handleLine(*last, read);
                    read.ended = true;
                }
            } catch (const FormatException &caught) {
                qWarning().noquote() << QStringLiteral("实时事件流数据无效，结束本次连接") + QStringLiteral(": ") +
                                            QString::fromUtf8(caught.what());
                read.failed = true;
            }
            QMutexLocker lock(&m_mutex);
            if (m_cancelled) continue;
            merge(std::move(read));
            if (m_outbox.failed || m_outbox.ended) m_stopped = true;
            if (!m_posted) {
                m_posted = true;
                UnifiedRealtimeClient *client = m_client;
                const quint64 generation = m_generation;
                QMetaObject::invokeMethod(
                    client, [client, generation] { client->deliver(generation); }, Qt::QueuedConnection);
            }
        }
    }

    void handleLine(const QString &line, StreamReading &read)
    {
        if (const auto frame = m_frames.handleLine(line)) handleFrame(*frame, read);
    }

    void handleFrame(const SseFrame &frame, StreamReading &read)
    {
        if (frame.data.isEmpty()) return;
        const nlohmann::ordered_json data = JsonDepth::parseOrDiscarded(frame.data.toUtf8());
        if (!data.is_object()) return;
        const QString event = frame.event.value_or(QString());
        const bool ours = event == "vault_changed"_L1 || event == "ai_changed"_L1 || event == "ready"_L1;
        if (!ours) return;
        try {
            auto fromThisInstallation = [&](const std::optional<QString> &origin) {
                return origin && !m_ownClientId.isEmpty() && *origin == m_ownClientId;
            };
            if (event == "ready"_L1) {
                read.ready.append(UnifiedReadyEvent::fromJson(data));
            } else if (event == "vault_changed"_L1) {
                const UnifiedVaultChangedEvent change = UnifiedVaultChangedEvent::fromJson(data);
                if (!fromThisInstallation(change.originClientId())) appendFoldedVaultEvent(read.vault, change);
            } else {
                const UnifiedAiChangedEvent change = UnifiedAiChangedEvent::fromJson(data);
                if (!fromThisInstallation(change.originClientId())) read.ai.append(change);
            }
        } catch (const std::exception &error) {
            qWarning().noquote() << u"解析统一 SSE 事件失败: "_s + QString::fromUtf8(error.what());
            return;
        }
        read.sawEvent = true;
    }

    // Under the lock: `read` joins what waits for the UI thread.
    void merge(StreamReading read)
    {
        m_outbox.ready.append(std::move(read.ready));
        m_outbox.ai.append(std::move(read.ai));
        for (const UnifiedVaultChangedEvent &change : std::as_const(read.vault))
            appendFoldedVaultEvent(m_outbox.vault, change);
        m_outbox.sawEvent = m_outbox.sawEvent || read.sawEvent;
        m_outbox.failed = m_outbox.failed || read.failed;
        m_outbox.ended = m_outbox.ended || read.ended;
    }

    UnifiedRealtimeClient *const m_client;
    const quint64 m_generation;
    // The worker's own.
    SseLineSplitter m_lines;
    SseFrameReader m_frames;
    const QString m_ownClientId;

    QMutex m_mutex;
    QWaitCondition m_idle;
    QList<QByteArray> m_inbox;
    StreamReading m_outbox;
    bool m_finishing = false;
    bool m_running = false;
    bool m_posted = false;
    bool m_cancelled = false;
    bool m_stopped = false;
};

// One connection attempt, from sending the request until its clean-up.
struct UnifiedRealtimeClient::Attempt
{
    quint64 generation = 0;
    QNetworkReply *reply = nullptr;
    // The token the request carried: a 401 speaks only of that one.
    QString token;
    std::shared_ptr<StreamReader> reader;
    bool headersSeen = false;
    bool streaming = false;      // a 200 reply is being read
    bool deliveredEvent = false; // at least one event came through
    bool bodyEnded = false;      // the reply finished; its end goes to the reader after its bytes
    bool endFed = false;         // the reader was told of the end
    bool moreQueued = false;     // a later turn takes the bytes left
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
    // A reading task still under way posts nothing once cancelled; it ends
    // before the client it would post to goes.
    for (const std::shared_ptr<StreamReader> &reader : std::as_const(m_retiredReaders))
        reader->waitIdle();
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

    auto attempt = std::make_unique<Attempt>();
    attempt->generation = ++m_generation;
    attempt->token = *m_api->token();
    const quint64 generation = attempt->generation;
    attempt->reader = std::make_shared<StreamReader>(this, generation, m_timings.maxLineBytes, m_api->clientId());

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
    // Only the bytes are taken here, a slice at a time; a worker reads them.
    // The stream is alive: one deadline, restarted once per slice rather
    // than per line.
    const qint64 available = attempt->reply->bytesAvailable();
    if (available > 0) {
        ++m_chunksRead;
        startDeadline(m_timings.watchdog);
        attempt->reader->feed(attempt->reply->read(std::min(available, kStreamSliceBytes)));
        if (available > kStreamSliceBytes) {
            if (!attempt->moreQueued) {
                attempt->moreQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this, generation] {
                        if (Attempt *queued = current(generation)) queued->moreQueued = false;
                        onData(generation);
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
    }
    // Whatever was left of the body (without a last line ending) is one more
    // line; the attempt ends once the worker has read it all.
    if (attempt->bodyEnded && !attempt->endFed) {
        attempt->endFed = true;
        attempt->reader->finish();
    }
}

void UnifiedRealtimeClient::onFinished(quint64 generation)
{
    Attempt *attempt = current(generation);
    if (!attempt) return;
    if (!attempt->headersSeen) onHeaders(generation);
    attempt = current(generation);
    if (!attempt) return;
    if (attempt->streaming) {
        // The reader hears of the end after the last slice of the body.
        attempt->bodyEnded = true;
        onData(generation);
        return;
    }
    if (attempt->reply->error() != QNetworkReply::NoError && m_running) logReconnecting(attempt->reply->errorString());
    endAttempt(End::Reconnect);
}

void UnifiedRealtimeClient::deliver(quint64 generation)
{
    Attempt *attempt = current(generation);
    if (!attempt) return;
    const StreamReading read = attempt->reader->take();
    // Queued as before: a holder that stops the stream from its slot never
    // pulls the attempt out from under this step.
    for (const UnifiedReadyEvent &ready : read.ready)
        QMetaObject::invokeMethod(
            this, [this, ready] { emit readyStream(ready); }, Qt::QueuedConnection);
    for (const UnifiedVaultChangedEvent &change : read.vault)
        QMetaObject::invokeMethod(
            this, [this, change] { emit vaultStream(change); }, Qt::QueuedConnection);
    for (const UnifiedAiChangedEvent &change : read.ai)
        QMetaObject::invokeMethod(
            this, [this, change] { emit aiStream(change); }, Qt::QueuedConnection);
    // The back-off starts again only once a stream proves useful: a server
    // that answers 200 and closes at once keeps backing off.
    if (read.sawEvent) {
        if (!attempt->deliveredEvent) m_policy.reset();
        attempt->deliveredEvent = true;
    }
    // A body that is not UTF-8, or a line beyond the cap, ends the stream;
    // the next attempt starts afresh. So does the end of the body.
    if (read.failed || read.ended) endAttempt(End::Reconnect);
}

void UnifiedRealtimeClient::onDeadline(quint64 generation)
{
    Attempt *attempt = current(generation);
    if (!attempt) return;
    if (!attempt->streaming && m_running) logReconnecting(u"connection timed out"_s);
    endAttempt(End::Reconnect);
}

void UnifiedRealtimeClient::endAttempt(End how)
{
    std::unique_ptr<Attempt> attempt = std::move(m_attempt);
    if (!attempt) return;
    attempt->reader->cancel();
    // Kept until the client goes, which waits for its task; only readers
    // that may still run are kept.
    m_retiredReaders.removeIf([](const std::shared_ptr<StreamReader> &reader) { return reader.use_count() == 1; });
    m_retiredReaders.append(attempt->reader);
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
