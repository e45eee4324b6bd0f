// The realtime client against the HTTPS fake of the service over real TLS:
// events and the dropping of this installation's own, the request it sends,
// reference counting, and the reconnect rules under scripted faults. The
// client's waits run on a virtual clock: a pending reconnect is let through at
// once, the connect time-out and the watchdog only when a test moves the clock.

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/services/realtime/unified_realtime_client.h"
#include "core/services/storage/app_storage.h"
#include "support/async.h"
#include "support/fake/fake_service.h"
#include "support/fake_timers.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSslCertificate>
#include <QTimer>

#include <time.h>

#include <memory>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr auto kStreamPath = "/api/events/stream";

struct Scheduled
{
    qint64 delayMs;
    bool fast;
};

class UnifiedRealtimeClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        fake.start();
        accountId = fake.addAccount({"alice", "pw-alice-1", std::nullopt, std::nullopt, std::nullopt});
        ApiClientOptions options;
        options.baseUrl = QString::fromStdString(fake.baseUrlText());
        options.extraCaCertificates = QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem);
        api = runSync(ApiClient::create(options));
        token = fake.issueToken(accountId);
        runSync(api->setAuthToken(QString::fromStdString(token)));
    }

    void TearDown() override
    {
        realtime.reset();
        api.reset();
        fake.stop();
        AppStorage::resetForTesting();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // The delays show in the reconnect signal; on the virtual clock they cost
    // no real time, and the deadlines never cut a slow TLS handshake short.
    static RealtimeTimings fastTimings()
    {
        RealtimeTimings t;
        t.connectTimeout = 3000ms;
        t.watchdog = 5000ms;
        t.fastReconnect = 20ms;
        t.backoff = {60ms, 120ms, 180ms, 240ms, 300ms};
        return t;
    }

    UnifiedRealtimeClient &client(RealtimeTimings timings = fastTimings())
    {
        realtime.reset();
        realtime = std::make_unique<UnifiedRealtimeClient>(timings, timers.factory());
        QObject::connect(realtime.get(), &UnifiedRealtimeClient::readyStream,
                         [this](const UnifiedReadyEvent &e) { readies.push_back(e); });
        QObject::connect(realtime.get(), &UnifiedRealtimeClient::vaultStream,
                         [this](const UnifiedVaultChangedEvent &e) { vaultEvents.push_back(e); });
        QObject::connect(realtime.get(), &UnifiedRealtimeClient::aiStream,
                         [this](const UnifiedAiChangedEvent &e) { aiEvents.push_back(e); });
        QObject::connect(realtime.get(), &UnifiedRealtimeClient::reconnectScheduled, [this](qint64 delay, bool fast) {
            scheduled.push_back({delay, fast});
        });
        return *realtime;
    }

    // Runs the event loop until `done`; a reconnect that waits on the virtual
    // clock is let through as soon as it is scheduled.
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10000ms)
    {
        return FakeService::waitFor(
            [&] {
                if (done()) return true;
                if (realtime && realtime->hasPendingReconnect() && !scheduled.empty())
                    timers.advance(std::chrono::milliseconds(scheduled.back().delayMs));
                return done();
            },
            timeout);
    }

    // Only real time passes: lets the network deliver what is under way.
    // Waits until the client has read what the fake pushed after `before` chunks.
    bool readPast(quint64 before)
    {
        return waitFor([&] { return realtime->chunksRead() > before; });
    }

    // Waits until the client reads an open stream (its ready event has come).
    bool waitUntilStreaming(size_t readyCount = 1)
    {
        return waitFor([&] { return readies.size() >= readyCount && realtime->isConnected(); });
    }

    size_t streamRequests() const { return fake.requests(kStreamPath).size(); }

    FakeService fake;
    FakeTimers timers;
    int64_t accountId = 0;
    std::string token;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<UnifiedRealtimeClient> realtime;
    std::vector<UnifiedReadyEvent> readies;
    std::vector<UnifiedVaultChangedEvent> vaultEvents;
    std::vector<UnifiedAiChangedEvent> aiEvents;
    std::vector<Scheduled> scheduled;
};

// ---- events -------------------------------------------------------------------

TEST_F(UnifiedRealtimeClientTest, DeliversTheStreamsEventsAndDropsThisInstallationsOwn)
{
    fake.setAiState(77, 3);
    UnifiedRealtimeClient &rt = client();
    rt.retain(api.get());
    ASSERT_TRUE(waitUntilStreaming());
    EXPECT_EQ(readies[0].aiUpdatedAt(), 77);
    EXPECT_EQ(readies[0].pendingAiCount(), 3);

    const std::string own = api->clientId().toStdString();
    // Ours first, then another installation's: only the second may arrive.
    fake.pushEvent("vault_changed", Json{{"op", "delete"}, {"recordId", 5}, {"originClientId", own}});
    fake.pushEvent("vault_changed",
                   Json{{"recordId", 6}, {"prevSyncVersion", 1}, {"syncVersion", 2}, {"originClientId", "flt_other"}});
    fake.pushEvent("ai_changed", Json{{"op", "request_created"}, {"requestId", "r-1"}, {"originClientId", own}});
    fake.pushEvent("ai_changed", Json{{"requestId", "r-2"}, {"agentId", 9}});
    ASSERT_TRUE(waitFor([&] { return !vaultEvents.empty() && !aiEvents.empty(); }));

    ASSERT_EQ(vaultEvents.size(), 1u);
    EXPECT_EQ(vaultEvents[0], UnifiedVaultChangedEvent(u"upsert"_s, 6, 1, 2, u"flt_other"_s));
    ASSERT_EQ(aiEvents.size(), 1u);
    EXPECT_EQ(aiEvents[0], UnifiedAiChangedEvent(u"settings_changed"_s, u"r-2"_s, 0, 0, std::nullopt));

    // A change the server itself reports for this installation is dropped too;
    // another device's change arrives with the server's stamps.
    fake.addRecord(accountId, Json{{"serviceName", "Mine"}, {"secret", "JBSWY3DPEHPK3PXP"}}, own);
    const Json other = fake.addRecord(accountId, Json{{"serviceName", "Theirs"}, {"secret", "JBSWY3DPEHPK3PXP"}});
    ASSERT_TRUE(waitFor([&] { return vaultEvents.size() >= 2; }));
    EXPECT_EQ(vaultEvents.size(), 2u);
    EXPECT_EQ(vaultEvents[1].recordId(), other["id"].get<int64_t>());
    EXPECT_EQ(vaultEvents[1].syncVersion(), fake.vaultStamp(accountId));
    EXPECT_EQ(vaultEvents[1].originClientId(), u"fake-other-device"_s);
}

// The sanitizers slow every step down several times.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kBurstBusyBoundNs = 64'000'000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 kBurstBusyBoundNs = 64'000'000;
#else
constexpr qint64 kBurstBusyBoundNs = 16'000'000;
#endif
#else
constexpr qint64 kBurstBusyBoundNs = 16'000'000;
#endif

// A first upload of twenty thousand records makes the service send one event
// per record. They are read on a worker and come as fewer events, each
// standing for a run of changes; the UI thread is never busy for a frame's
// time with them.
TEST_F(UnifiedRealtimeClientTest, ABurstOfEventsIsReadOffTheUiThreadAndComesFolded)
{
    struct Case
    {
        const char *name;
        int events;
        int eventsPerWrite;
    };
    // As the service sends them while it stores each record (slice after
    // slice), and all of them in one write of megabytes, which Qt's network
    // layer hands to the UI thread in one turn of its loop.
    for (const Case &c : {Case{"slices of 500 events", 20000, 500}, Case{"one write of 2.8 MB", 20000, 20000},
                          Case{"one write of 7 MB", 50000, 50000}}) {
        SCOPED_TRACE(c.name);
        vaultEvents.clear();
        readies.clear();
        UnifiedRealtimeClient &rt = client();
        rt.retain(api.get());
        ASSERT_TRUE(waitUntilStreaming());
        std::vector<std::string> slices;
        for (int i = 1; i <= c.events; ++i) {
            if ((i - 1) % c.eventsPerWrite == 0) slices.emplace_back();
            std::string &burst = slices.back();
            burst += "event: vault_changed\ndata: {\"op\":\"upsert\",\"recordId\":" + std::to_string(i) +
                     ",\"prevSyncVersion\":" + std::to_string(i) + ",\"syncVersion\":" + std::to_string(i + 1) +
                     ",\"originClientId\":\"flt_other\"}\n\n";
        }

        // The UI thread's own CPU time between two turns of its loop.
        const auto threadCpuNs = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        };
        qint64 lastCpu = threadCpuNs();
        qint64 busiest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 cpu = threadCpuNs();
            busiest = std::max(busiest, cpu - lastCpu);
            lastCpu = cpu;
        });
        tick.start(1);
        // Pushed from a thread of its own, as the service's bytes come from
        // outside: copying megabytes into the fake must not count as this
        // thread's work.
        for (const std::string &slice : slices) {
            const quint64 before = rt.chunksRead();
            std::thread pushing([this, &slice] { fake.pushRaw(slice); });
            const bool read = readPast(before);
            pushing.join();
            ASSERT_TRUE(read);
        }
        ASSERT_TRUE(waitFor([&] { return !vaultEvents.empty() && vaultEvents.back().syncVersion() == c.events + 1; }));
        tick.stop();

        // The events chain without a gap from the first change to the last.
        ASSERT_LT(vaultEvents.size(), size_t(c.events / 50));
        EXPECT_EQ(vaultEvents.front().prevSyncVersion(), 1);
        for (size_t i = 1; i < vaultEvents.size(); ++i)
            EXPECT_EQ(vaultEvents[i].prevSyncVersion(), vaultEvents[i - 1].syncVersion());
        if (vaultEvents.size() > 1) {
            EXPECT_FALSE(vaultEvents.back().recordId());
        }
        EXPECT_LT(busiest, kBurstBusyBoundNs) << "UI thread busy for " << busiest / 1000 << " us at once";
        EXPECT_TRUE(rt.isConnected());
        rt.release();
    }
}

TEST_F(UnifiedRealtimeClientTest, MalformedFramesAndOtherEventsAreSkippedWithoutClosing)
{
    UnifiedRealtimeClient &rt = client();
    rt.retain(api.get());
    ASSERT_TRUE(waitUntilStreaming());
    fake.pushRaw("event: vault_changed\ndata: {not json\n\n");
    fake.pushRaw("event: vault_changed\ndata: [1,2]\n\n");
    fake.pushRaw("event: vault_changed\ndata: {\"recordId\":\"7\"}\n\n");
    fake.pushRaw("event: something_else\ndata: {\"op\":\"x\"}\n\n");
    fake.pushRaw("data: {\"op\":\"no event name\"}\n\n");
    fake.pushRaw("event: vault_changed\ndata:\n\n");
    fake.pushRaw(": heartbeat\r\nid: 4\r\nretry: 10\r\nevent: vault_changed\r\ndata: {\"op\":\"vault_rekeyed\"}\r\n"
                 "data: {\"op\":\"vault_disabled\"}\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return vaultEvents.size() >= 2; }));
    EXPECT_EQ(vaultEvents[0].op(), u"vault_rekeyed"_s);
    EXPECT_EQ(vaultEvents[1].op(), u"vault_disabled"_s);
    EXPECT_TRUE(rt.isConnected());
    EXPECT_EQ(rt.attemptCount(), 1u);
    EXPECT_TRUE(scheduled.empty());
}

TEST_F(UnifiedRealtimeClientTest, SendsOnlyTheTokenAcceptAndClientId)
{
    AppLocaleState::setOverrideLocale(QLocale(u"zh_CN"_s));
    UnifiedRealtimeClient &rt = client();
    rt.retain(api.get());
    ASSERT_TRUE(waitUntilStreaming());

    const auto request = fake.lastRequest(kStreamPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->header("authorization"), "Bearer " + token);
    EXPECT_EQ(request->header("accept"), "text/event-stream");
    EXPECT_EQ(request->header("X-Client-Id"), api->clientId().toStdString());
    for (const char *apiHeader :
         {"X-App-Version", "X-Vault-Encryption-Supported", "X-Client-Platform", "Content-Type", "Cookie"})
        EXPECT_FALSE(request->hasHeader(apiHeader)) << apiHeader;
    // The app sets no language on the stream; the network stack's own default
    // (from the system locale) is all that may appear.
    EXPECT_NE(request->header("Accept-Language"), AppLocaleState::acceptLanguageHeader().toStdString());
}

TEST_F(UnifiedRealtimeClientTest, NothingStartsWithoutAToken)
{
    UnifiedRealtimeClient &rt = client();
    runSync(api->setAuthToken(std::nullopt));
    rt.retain(api.get());
    rt.start(api.get());
    rt.start(nullptr);
    EXPECT_FALSE(rt.isRunning());
    EXPECT_EQ(rt.referenceCount(), 1);
    EXPECT_EQ(rt.attemptCount(), 0u);
    EXPECT_FALSE(waitFor([&] { return streamRequests() > 0; }, 300ms));
}

// ---- holders ------------------------------------------------------------------

TEST_F(UnifiedRealtimeClientTest, TheLastReleaseClosesTheSharedConnection)
{
    UnifiedRealtimeClient &rt = client();
    rt.retain(api.get());
    rt.retain(api.get());
    ASSERT_TRUE(waitUntilStreaming());
    EXPECT_EQ(rt.referenceCount(), 2);
    EXPECT_EQ(rt.attemptCount(), 1u);
    EXPECT_EQ(fake.openStreamCount(), 1);

    rt.release();
    EXPECT_TRUE(rt.isRunning());
    EXPECT_TRUE(rt.isConnected());
    EXPECT_FALSE(waitFor([&] { return fake.openStreamCount() == 0; }, 300ms));

    rt.release();
    EXPECT_EQ(rt.referenceCount(), 0);
    EXPECT_FALSE(rt.isRunning());
    EXPECT_FALSE(rt.isConnected());
    EXPECT_FALSE(rt.isAttemptInProgress());
    EXPECT_TRUE(waitFor([&] { return fake.openStreamCount() == 0; }));

    // A release with the count already at 0 still stops a stream started directly.
    rt.start(api.get());
    ASSERT_TRUE(waitUntilStreaming(2));
    rt.release();
    EXPECT_EQ(rt.referenceCount(), 0);
    EXPECT_FALSE(rt.isRunning());
    EXPECT_TRUE(waitFor([&] { return fake.openStreamCount() == 0; }));
    EXPECT_TRUE(scheduled.empty());
}

TEST_F(UnifiedRealtimeClientTest, StopThenStartConnectsAgainAtOnce)
{
    UnifiedRealtimeClient &rt = client();
    rt.retain(api.get());
    ASSERT_TRUE(waitUntilStreaming());

    rt.stop();
    EXPECT_FALSE(rt.isAttemptInProgress());
    rt.start(api.get());
    EXPECT_EQ(rt.attemptCount(), 2u);
    EXPECT_TRUE(rt.isAttemptInProgress());
    ASSERT_TRUE(waitUntilStreaming(2));
    EXPECT_TRUE(waitFor([&] { return fake.openStreamCount() == 1; }));

    // The first attempt's late callbacks change nothing.
    EXPECT_FALSE(waitFor([&] { return !scheduled.empty() || !rt.isConnected(); }, 500ms));
    EXPECT_EQ(rt.attemptCount(), 2u);
    fake.pushEvent("vault_changed", Json{{"recordId", 1}});
    ASSERT_TRUE(waitFor([&] { return vaultEvents.size() == 1; }));
}

TEST_F(UnifiedRealtimeClientTest, EnsureConnectedLeavesAPendingReconnectToItsTimer)
{
    RealtimeTimings timings = fastTimings();
    timings.backoff = {1500ms, 1500ms, 1500ms, 1500ms, 1500ms};
    UnifiedRealtimeClient &rt = client(timings);
    fake.scriptFault(kStreamPath, FakeFault::error(503, "busy"));
    rt.retain(api.get());
    ASSERT_TRUE(waitFor([&] { return rt.hasPendingReconnect(); }));
    rt.ensureConnected(api.get());
    EXPECT_EQ(rt.attemptCount(), 1u);
    EXPECT_TRUE(rt.hasPendingReconnect());
    ASSERT_TRUE(waitUntilStreaming());
    EXPECT_EQ(rt.attemptCount(), 2u);

    // While connected it does nothing either.
    rt.ensureConnected(api.get());
    EXPECT_EQ(rt.attemptCount(), 2u);
}

// ---- reconnect rules ----------------------------------------------------------

TEST_F(UnifiedRealtimeClientTest, FailingServersGetAGrowingDelay)
{
    struct Case
    {
        const char *name;
        FakeFault fault;
    };
    const Case cases[] = {
        {"answers 200 and closes at once", FakeFault::closeStream()},
        {"drops the connection", FakeFault::drop()},
        {"answers 503", FakeFault::error(503, "busy")},
        {"answers 404", FakeFault::error(404, "missing")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scheduled.clear();
        fake.clearFaults();
        fake.scriptFault(kStreamPath, FakeFault(c.fault).always());
        UnifiedRealtimeClient &rt = client();
        rt.retain(api.get());
        ASSERT_TRUE(waitFor([&] { return scheduled.size() >= 6; }, 20000ms));
        rt.stop();
        const std::vector<qint64> expected{60, 120, 180, 240, 300, 300};
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(scheduled[i].delayMs, expected[i]) << i;
            EXPECT_FALSE(scheduled[i].fast) << i;
        }
        EXPECT_FALSE(rt.isConnected());
    }
}

TEST_F(UnifiedRealtimeClientTest, AStreamThatDeliveredEventsComesBackQuicklyAndResetsTheDelay)
{
    UnifiedRealtimeClient &rt = client();
    // Two failures first raise the step.
    fake.scriptFault(kStreamPath, FakeFault::error(503, "busy").times(2));
    rt.retain(api.get());
    ASSERT_TRUE(waitUntilStreaming());
    ASSERT_EQ(scheduled.size(), 2u);
    EXPECT_EQ(rt.backoffStep(), 0);

    fake.closeStreams();
    ASSERT_TRUE(waitUntilStreaming(2));
    ASSERT_EQ(scheduled.size(), 3u);
    EXPECT_TRUE(scheduled[2].fast);
    EXPECT_EQ(scheduled[2].delayMs, 20);

    // After a good stream, the first failure waits the first step again.
    fake.scriptFault(kStreamPath, FakeFault::error(503, "busy"));
    fake.closeStreams();
    ASSERT_TRUE(waitUntilStreaming(3));
    ASSERT_EQ(scheduled.size(), 5u);
    EXPECT_TRUE(scheduled[3].fast);
    EXPECT_FALSE(scheduled[4].fast);
    EXPECT_EQ(scheduled[4].delayMs, 60);
}

TEST_F(UnifiedRealtimeClientTest, HeartbeatsAloneDoNotEarnAQuickReconnect)
{
    fake.setReadyEventEnabled(false);
    UnifiedRealtimeClient &rt = client();
    rt.retain(api.get());
    ASSERT_TRUE(waitFor([&] { return rt.isConnected() && fake.openStreamCount() == 1; }));
    for (int round = 0; round < 3; ++round) {
        const quint64 before = rt.chunksRead();
        fake.pushRaw(": ping\n\n");
        ASSERT_TRUE(waitFor([&] { return fake.openStreamCount() == 1; }));
        ASSERT_TRUE(readPast(before));
        fake.closeStreams();
        ASSERT_TRUE(waitFor([&] { return scheduled.size() == static_cast<size_t>(round) + 1; }));
        ASSERT_TRUE(waitFor([&] { return rt.isConnected(); }));
    }
    EXPECT_FALSE(scheduled[0].fast);
    EXPECT_EQ(scheduled[0].delayMs, 60);
    EXPECT_FALSE(scheduled[2].fast);
    EXPECT_EQ(scheduled[2].delayMs, 180);
}

TEST_F(UnifiedRealtimeClientTest, AnAttemptWhoseReplyNeverComesEndsAtTheConnectTimeout)
{
    RealtimeTimings timings = fastTimings();
    timings.connectTimeout = 800ms;
    UnifiedRealtimeClient &rt = client(timings);
    fake.scriptFault(kStreamPath, FakeFault::hang());
    rt.retain(api.get());
    ASSERT_TRUE(waitFor([&] { return streamRequests() == 1; }));
    EXPECT_TRUE(rt.isAttemptInProgress());
    EXPECT_FALSE(rt.isConnected());
    timers.advance(799ms);
    EXPECT_TRUE(rt.isAttemptInProgress());
    EXPECT_TRUE(scheduled.empty());
    timers.advance(1ms);
    EXPECT_FALSE(rt.isAttemptInProgress());
    ASSERT_TRUE(waitUntilStreaming());
    ASSERT_GE(scheduled.size(), 1u);
    EXPECT_FALSE(scheduled[0].fast);
    EXPECT_EQ(scheduled[0].delayMs, 60);
    EXPECT_EQ(rt.attemptCount(), 2u);
}

TEST_F(UnifiedRealtimeClientTest, TheWatchdogClosesASilentStream)
{
    RealtimeTimings timings = fastTimings();
    timings.watchdog = 1000ms;
    UnifiedRealtimeClient &rt = client(timings);

    // Heartbeats keep a stream open well past the watchdog.
    rt.retain(api.get());
    ASSERT_TRUE(waitUntilStreaming());
    for (int i = 0; i < 8; ++i) {
        const quint64 before = rt.chunksRead();
        fake.pushRaw(": ping\n");
        ASSERT_TRUE(readPast(before));
        timers.advance(300ms);
    }
    EXPECT_TRUE(rt.isConnected());
    EXPECT_EQ(rt.attemptCount(), 1u);
    EXPECT_TRUE(scheduled.empty());

    // Silence ends it; it had delivered events, so it comes back quickly.
    timers.advance(1000ms);
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_TRUE(scheduled[0].fast);
    ASSERT_TRUE(waitUntilStreaming(2));

    // A stream that never delivers an event is silent from the start: it backs off.
    rt.stop();
    scheduled.clear();
    fake.setReadyEventEnabled(false);
    rt.start(api.get());
    for (const qint64 delay : {60, 120}) {
        ASSERT_TRUE(waitFor([&] { return rt.isConnected(); }));
        const size_t before = scheduled.size();
        timers.advance(1000ms);
        ASSERT_EQ(scheduled.size(), before + 1);
        EXPECT_FALSE(scheduled.back().fast);
        EXPECT_EQ(scheduled.back().delayMs, delay);
    }
}

TEST_F(UnifiedRealtimeClientTest, AnEndlessLineEndsTheStreamLongBeforeTheWatchdog)
{
    RealtimeTimings timings = fastTimings();
    timings.maxLineBytes = 1024;
    UnifiedRealtimeClient &rt = client(timings);
    rt.retain(api.get());
    ASSERT_TRUE(waitUntilStreaming());

    // A line that never ends: kept only up to the cap, then the stream goes
    // and a new one is opened. The watchdog's clock does not move here.
    fake.pushRaw("data: " + std::string(600, 'x'));
    fake.pushRaw(std::string(600, 'x'));
    ASSERT_TRUE(waitFor([&] { return !scheduled.empty(); }));
    EXPECT_TRUE(scheduled[0].fast);
    ASSERT_TRUE(waitUntilStreaming(2));
    EXPECT_EQ(rt.attemptCount(), 2u);
}

TEST_F(UnifiedRealtimeClientTest, A401StopsUntilStartedAgain)
{
    UnifiedRealtimeClient &rt = client();
    fake.scriptFault(kStreamPath, FakeFault::error(401, "expired"));
    int rejected = 0;
    QObject::connect(&rt, &UnifiedRealtimeClient::sessionRejected, [&rejected] { ++rejected; });
    rt.retain(api.get());
    ASSERT_TRUE(waitFor([&] { return !rt.isRunning(); }));
    // The holders hear of it, once.
    ASSERT_TRUE(waitFor([&] { return rejected == 1; }));
    EXPECT_FALSE(rt.isAttemptInProgress());
    EXPECT_FALSE(rt.hasPendingReconnect());
    EXPECT_FALSE(waitFor([&] { return streamRequests() > 1 || !scheduled.empty(); }, 500ms));
    EXPECT_EQ(rt.referenceCount(), 1);
    EXPECT_TRUE(api->token().has_value()); // the session token is left alone

    rt.ensureConnected(api.get());
    ASSERT_TRUE(waitUntilStreaming());
    EXPECT_EQ(rt.attemptCount(), 2u);
}

// A 401 that answers a token replaced while the request was on its way (a
// new sign-in) says nothing of the new one: the stream tries again with it.
TEST_F(UnifiedRealtimeClientTest, A401ForATokenReplacedMeanwhileTriesAgainWithTheNewOne)
{
    UnifiedRealtimeClient &rt = client();
    int rejected = 0;
    QObject::connect(&rt, &UnifiedRealtimeClient::sessionRejected, [&rejected] { ++rejected; });
    fake.scriptFault(kStreamPath, FakeFault::error(401, "expired").after(300ms));
    rt.retain(api.get());
    ASSERT_TRUE(waitFor([&] { return streamRequests() == 1; }));
    runSync(api->setAuthToken(QString::fromStdString(fake.issueToken(accountId))));
    ASSERT_TRUE(waitUntilStreaming());
    EXPECT_TRUE(rt.isRunning());
    EXPECT_EQ(rt.attemptCount(), 2u);
    EXPECT_EQ(rejected, 0);
}

TEST_F(UnifiedRealtimeClientTest, ARevokedSessionEndsTheStreamAndTheNext401Stops)
{
    UnifiedRealtimeClient &rt = client();
    rt.retain(api.get());
    ASSERT_TRUE(waitUntilStreaming());
    fake.revokeToken(token);
    ASSERT_TRUE(waitFor([&] { return !rt.isRunning(); }));
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_TRUE(scheduled[0].fast);
    EXPECT_EQ(rt.attemptCount(), 2u);
    EXPECT_EQ(fake.openStreamCount(), 0);
}

} // namespace
