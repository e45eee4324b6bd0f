#pragma once

#include "core/services/app/service_timer.h"
#include "core/services/realtime/realtime_reconnect_policy.h"
#include "core/services/realtime/sse_stream_reader.h"
#include "core/services/realtime/unified_realtime_events.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class ApiClient;
class QNetworkAccessManager;
class QNetworkReply;

// Keeps one server-sent-events connection to "/api/events/stream" open while
// somebody holds it, and turns its frames into three signals. Holders share the
// connection by reference count (retain/release). It reconnects by itself with
// a growing back-off, closes a connection that falls silent, drops vault and AI
// events that this installation caused (same client id), and stops on a 401
// until it is started again. Failures never reach the holders; only a 401 is
// announced (sessionRejected), since it means the session itself is gone.
//
// The stream uses its own network manager: no cookies, no cache, no redirects,
// and only the bearer token, "accept" and "X-Client-Id" set by the app. The
// ApiClient is not owned; it is read (token, base URL, client id, TLS settings)
// at each attempt, and one that is destroyed counts as none.
//
// Use on the UI thread. The stream's text is cut into lines and frames and
// read on a worker, one chunk after another: a burst of thousands of events
// (one per record of a first upload) never holds the UI thread. Signals are
// delivered on a later turn of the event loop than the frame that carried
// them; vault events that pile up before the UI thread takes them come as one
// (UnifiedVaultChangedEvent::coalesced).
class UnifiedRealtimeClient : public QObject
{
    Q_OBJECT
public:
    // The process's client, created on first use with the shipped timings.
    static UnifiedRealtimeClient &instance();

    explicit UnifiedRealtimeClient(RealtimeTimings timings = {}, QObject *parent = nullptr);
    // The same with the waits (connect time-out, watchdog, reconnects) on
    // `timers`; tests pass a virtual clock.
    UnifiedRealtimeClient(RealtimeTimings timings, TimerFactory timers, QObject *parent = nullptr);
    ~UnifiedRealtimeClient() override;

    // One more holder; then start().
    void retain(ApiClient *api);
    // One holder fewer (never below 0); at 0, stop().
    void release();
    // With a non-empty token: remember `api` and, unless running, connect at once.
    void start(ApiClient *api);
    // Remember `api`; start when stopped; when running without a connection,
    // an attempt or a pending reconnect, connect at once.
    void ensureConnected(ApiClient *api);
    // Stop at once: the connection closes, no reconnect follows, and a later
    // start() connects again at once.
    void stop();

    int referenceCount() const { return m_referenceCount; }
    bool isRunning() const { return m_running; }
    // A 200 reply came and the stream has not ended.
    bool isConnected() const { return m_connected; }
    bool isAttemptInProgress() const { return m_attempt != nullptr; }
    bool hasPendingReconnect() const { return m_reconnectTimer != nullptr; }
    int backoffStep() const { return m_policy.step(); }
    // Attempts begun so far (each sends one request).
    quint64 attemptCount() const { return m_generation; }
    // Chunks of stream data read so far, over all attempts (heartbeats too),
    // so that a test can wait for a frame to have arrived.
    quint64 chunksRead() const { return m_chunksRead; }

signals:
    void readyStream(const UnifiedReadyEvent &event);
    void vaultStream(const UnifiedVaultChangedEvent &event);
    void aiStream(const UnifiedAiChangedEvent &event);
    // The service answered 401 for the token the stream was opened with (not
    // for one replaced meanwhile): the stream has stopped.
    void sessionRejected();
    // A reconnect was scheduled after `delayMs`; `fast` after a stream that
    // delivered events. For diagnostics.
    void reconnectScheduled(qint64 delayMs, bool fast);

private:
    struct Attempt;
    class StreamReader;
    enum class End { Reconnect, NoReconnect };

    void connectOnce();
    void onHeaders(quint64 generation);
    void onData(quint64 generation);
    void onFinished(quint64 generation);
    void onDeadline(quint64 generation);
    // Hands over what a worker read of the stream since the last time.
    void deliver(quint64 generation);
    void endAttempt(End how);
    void scheduleReconnect(bool fast);
    Attempt *current(quint64 generation) const;
    static bool hasToken(const ApiClient *api);
    void startDeadline(std::chrono::milliseconds wait);

    RealtimeTimings m_timings;
    TimerFactory m_timers;
    RealtimeReconnectPolicy m_policy;
    QNetworkAccessManager *m_network;
    QPointer<ApiClient> m_api;
    int m_referenceCount = 0;
    bool m_running = false;
    bool m_connected = false;
    quint64 m_generation = 0;
    quint64 m_chunksRead = 0;
    std::unique_ptr<Attempt> m_attempt;
    // Readers of ended attempts whose worker task may still run.
    QList<std::shared_ptr<StreamReader>> m_retiredReaders;
    std::unique_ptr<ServiceTimer> m_reconnectTimer;
    // The connect time-out until the reply headers come, then the watchdog.
    std::unique_ptr<ServiceTimer> m_deadline;
};
