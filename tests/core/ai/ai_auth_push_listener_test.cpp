// The pending-request listener against the HTTPS fake and its event stream:
// reference counting, patching on created and decided requests, the version
// gap rule, and fetches overtaken by newer knowledge.

#include "core/api/api_test_support.h"

#include "core/services/ai/ai_auth_push_listener.h"
#include "core/services/ai/ai_local_notification_service.h"
#include "core/services/ai/ai_push_token_coordinator.h"
#include "core/services/realtime/unified_realtime_client.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace apitest;

namespace {

// Answers every host call on the AI channel and counts the calls.
class QuietAiHost
{
public:
    // The handler captures this, so the object must stay at one address for as long as the handler
    // is installed. The destructor swaps in an empty handler before the members go.
    explicit QuietAiHost(ChannelMessenger *messenger)
        : m_channel(ChannelNames::aiNotifications(), ChannelMessenger::Side::Host, messenger)
    {
        // The name is recorded before the reply is sent, so a test that polls methods sees a call
        // even if its caller has not resumed yet.
        m_channel.setMethodCallHandler([this](MethodCall call) -> QCoro::Task<MethodResult> {
            methods.append(call.method);
            co_return MethodResult::success(true);
        });
    }
    ~QuietAiHost() { m_channel.setMethodCallHandler({}); }
    QStringList methods;

private:
    MethodChannel m_channel;
};

// Reconnect delays are cut to milliseconds so that a dropped stream comes back within a test's
// waiting time, while the connect and watchdog limits stay in seconds so that a slow machine does
// not trip them.
RealtimeTimings fastTimings()
{
    RealtimeTimings t;
    t.connectTimeout = 3000ms;
    t.watchdog = 5000ms;
    t.fastReconnect = 20ms;
    t.backoff = {60ms, 120ms, 180ms, 240ms, 300ms};
    return t;
}

// Keeps the order of the list, so comparing the result with a QStringList checks order and length
// as well as membership.
QStringList idsOf(const QList<AiAuthRequestInfo> &list)
{
    QStringList ids;
    for (const auto &r : list)
        ids.append(r.id());
    return ids;
}

class AiAuthPushListenerTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        account = addAlice();
        // Signs in before any test body runs. A test that needs the signed-out state has to clear
        // the token itself.
        runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
        // Each emission is stored as its own entry, which lets a test look at every list that was
        // ever published and not just at the current one.
        QObject::connect(&listener, &AiAuthPushListener::pendingChanged,
                         [this](const QList<AiAuthRequestInfo> &list) { published.append(idsOf(list)); });
        QObject::connect(&listener, &AiAuthPushListener::aiMetadataChanged,
                         [this](const UnifiedAiChangedEvent &e) { metadata.append(e.op()); });
    }

    void TearDown() override
    {
        // Lets a running fetch finish first, because it still uses the client and the fake that
        // the base class takes down at the end.
        FakeService::waitFor([&] { return !listener.isFetching(); });
        // Tests may leave holders behind, and startAndSettle itself takes one that it does not
        // give back, so the count is drained here.
        while (listener.retainCount() > 0)
            listener.release();
        listener.stop();
        realtime.stop();
        ApiTest::TearDown();
    }

    // Retains the listener and returns once the stream is ready and the first pending fetch is
    // over. The caller then owns one holder. A failed ASSERT in here leaves only this helper, and
    // the test body goes on.
    void startAndSettle()
    {
        int readies = 0;
        // Connected before retain, so a ready event that comes quickly is still counted.
        const auto seen = QObject::connect(&realtime, &UnifiedRealtimeClient::readyStream,
                                           [&](const UnifiedReadyEvent &) { ++readies; });
        listener.retain(client.get());
        const bool ready = FakeService::waitFor([&] { return readies > 0; });
        // The lambda refers to a local counter, so it is disconnected before the ASSERT below can
        // return from the function.
        QObject::disconnect(seen);
        ASSERT_TRUE(ready);
        // Waiting for the request to be recorded comes first: isFetching is also false before a
        // fetch has begun, so the next check alone could pass too early.
        ASSERT_TRUE(FakeService::waitFor([&] { return !fake.requests("/api/ai-auth/pending").empty(); }));
        ASSERT_TRUE(FakeService::waitFor([&] { return !listener.isFetching(); }));
    }

    std::vector<RecordedRequest> pendingFetches() const { return fake.requests("/api/ai-auth/pending"); }

    int64_t account = 0;
    // The order of these members matters: the listener takes references to the realtime client,
    // the notifications and the push tokens, so they are built before it and destroyed after it.
    UnifiedRealtimeClient realtime{fastTimings()};
    ChannelMessenger aiMessenger;
    QuietAiHost aiHost{&aiMessenger};
    AiLocalNotificationService notifications{&aiMessenger};
    AiPushTokenCoordinator pushTokens{notifications};
    AiAuthPushListener listener{realtime, notifications, pushTokens};
    QList<QStringList> published;
    QStringList metadata;
};

TEST_F(AiAuthPushListenerTest, RetainBeforeSignInStartsNothingAndReleaseClears)
{
    // Undoes the sign-in from SetUp. The holder is still counted below, but the listener does not
    // start and takes no reference on the realtime client.
    runSync(client->setAuthToken(std::nullopt));
    listener.retain(client.get());
    EXPECT_EQ(listener.retainCount(), 1);
    EXPECT_FALSE(listener.isStarted());
    EXPECT_EQ(realtime.referenceCount(), 0);
    listener.release();
    EXPECT_EQ(listener.retainCount(), 0);
    // Releasing publishes an empty list even though nothing was ever started, so a view showing
    // older requests is cleared.
    ASSERT_FALSE(published.isEmpty());
    EXPECT_TRUE(published.last().isEmpty());
    EXPECT_TRUE(FakeService::waitFor([&] { return aiHost.methods.contains(u"clearAiAuthNotifications"_s); }));
}

TEST_F(AiAuthPushListenerTest, TheLastOfTwoHoldersStopsIt)
{
    // Exists before the listener starts, so it has to come in with the pending list and not
    // through a created event.
    const std::string first = fake.addAiRequest(account, Json::object(), false);
    startAndSettle();
    listener.retain(client.get());
    // Two holders share one reference on the realtime client: the listener counts its holders
    // itself and passes on only a single retain.
    EXPECT_EQ(realtime.referenceCount(), 1);
    EXPECT_TRUE(
        FakeService::waitFor([&] { return idsOf(listener.pending()) == QStringList{QString::fromStdString(first)}; }));
    listener.release();
    EXPECT_TRUE(listener.isStarted());
    listener.release();
    EXPECT_FALSE(listener.isStarted());
    EXPECT_EQ(realtime.referenceCount(), 0);
    EXPECT_TRUE(listener.pending().isEmpty());
    // The version goes back to 0 with the list, so a later start does not measure gaps against a
    // number from the earlier session.
    EXPECT_EQ(listener.lastAiVersion(), 0);
}

TEST_F(AiAuthPushListenerTest, CreatedRequestsArePatchedInAndDecidedOnesRemoved)
{
    startAndSettle();
    // Empties the request log, so the checks below see only what the created event causes and not
    // the fetch made at start.
    fake.clearRequests();
    const std::string id = fake.addAiRequest(account, Json{{"agentName", "Bot"}});
    const QString qid = QString::fromStdString(id);
    ASSERT_TRUE(FakeService::waitFor([&] { return idsOf(listener.pending()).contains(qid); }));
    // The new request was read by its id, and the full list was not fetched again.
    EXPECT_TRUE(fake.lastRequest("/api/ai-auth/requests/" + id).has_value());
    EXPECT_TRUE(pendingFetches().empty());
    EXPECT_TRUE(metadata.isEmpty());
    EXPECT_TRUE(FakeService::waitFor([&] { return aiHost.methods.contains(u"notifyAiAuthRequest"_s); }));

    fake.setAiRequestStatus(account, id, "APPROVED");
    ASSERT_TRUE(FakeService::waitFor([&] { return metadata.contains(u"request_decided"_s); }));
    // Checked without waiting: by the time the decision is reported as metadata, the request must
    // already be gone from the list.
    EXPECT_FALSE(idsOf(listener.pending()).contains(qid));
    EXPECT_TRUE(pendingFetches().empty());

    // Created but decided before the app asked: a full fetch, no metadata.
    const qsizetype metadataBefore = metadata.size();
    // The lookup by id now answers EXPIRED, so the listener learns that the announced request is
    // no longer pending and cannot patch it in.
    fake.scriptFault("/api/ai-auth/requests/*",
                     FakeFault::reply(200, R"({"success":true,"data":{"id":"x","status":"EXPIRED"}})"));
    fake.addAiRequest(account, Json::object());
    ASSERT_TRUE(FakeService::waitFor([&] { return !pendingFetches().empty(); }));
    EXPECT_EQ(metadata.size(), metadataBefore);
}

TEST_F(AiAuthPushListenerTest, AVersionGapFetchesEverythingAndReportsTheEvent)
{
    startAndSettle();
    // With a held version of 5, the first event goes from 5 to 6 and fits. The second starts at 7
    // while 6 is held, so one event is missing.
    const qint64 version = listener.lastAiVersion();
    fake.clearRequests();
    fake.pushEventTo(account, "ai_changed",
                     Json{{"op", "agent_changed"}, {"prevSyncVersion", version}, {"syncVersion", version + 1}});
    ASSERT_TRUE(FakeService::waitFor([&] { return metadata.size() == 1; }));
    EXPECT_TRUE(pendingFetches().empty());
    // prevSyncVersion skips one: an event was missed.
    fake.pushEventTo(account, "ai_changed",
                     Json{{"op", "agent_changed"}, {"prevSyncVersion", version + 2}, {"syncVersion", version + 3}});
    ASSERT_TRUE(FakeService::waitFor([&] { return metadata.size() == 2; }));
    // Exactly one full fetch, already recorded when the event is reported. The event itself is
    // still passed on in spite of the gap.
    EXPECT_EQ(pendingFetches().size(), 1u);
    EXPECT_EQ(listener.lastAiVersion(), version + 3);
}

// A slow fetch began before a request was created: its older list must not
// replace the newer one, and the list is fetched once more afterwards.
TEST_F(AiAuthPushListenerTest, AnOvertakenFetchNeverPublishesItsOlderList)
{
    const std::string a = fake.addAiRequest(account, Json::object(), false);
    startAndSettle();
    // The body is fixed here, before the second request exists, so the delayed reply lacks that
    // request however late it arrives.
    const std::string stale = R"({"success":true,"data":{"requests":[)" + fake.aiRequest(account, a)->dump() + "]}}";
    fake.scriptFault("/api/ai-auth/pending", FakeFault::reply(200, stale).after(600ms));
    // Cleared before the slow call, so the count of 2 at the end means the slow fetch and the one
    // that follows it.
    fake.clearRequests();
    // Not awaited yet: the task runs up to its network wait, which leaves a fetch in flight while
    // the rest of the test goes on.
    auto slow = listener.checkNow(client.get());
    ASSERT_TRUE(listener.isFetching());
    // A second caller during the fetch gets the current list at once.
    EXPECT_EQ(idsOf(runSync(listener.checkNow(client.get()))), QStringList{QString::fromStdString(a)});

    const QString b = QString::fromStdString(fake.addAiRequest(account, Json::object()));
    ASSERT_TRUE(FakeService::waitFor([&] { return idsOf(listener.pending()).contains(b); }));
    const qsizetype publishedWithB = published.size();
    // The overtaken call returns the newer list to its caller, not the one in its own reply.
    const QList<AiAuthRequestInfo> final = runSync(std::move(slow));
    EXPECT_TRUE(idsOf(final).contains(b));
    EXPECT_EQ(pendingFetches().size(), 2u);
    // Starts one entry back, at the latest list published when the new request was first seen. If
    // 3 lists were out by then, index 2 and all later ones must hold it.
    for (qsizetype i = publishedWithB - 1; i < published.size(); ++i)
        EXPECT_TRUE(published[i].contains(b)) << i;
}

TEST_F(AiAuthPushListenerTest, AFailedFetchKeepsTheList)
{
    const std::string a = fake.addAiRequest(account, Json::object(), false);
    startAndSettle();
    fake.scriptFault("/api/ai-auth/pending", FakeFault::error(500, "down"));
    EXPECT_EQ(idsOf(runSync(listener.checkNow(client.get()))), QStringList{QString::fromStdString(a)});
    // Both routes fail: the lookup by id after the created event, and the full fetch the listener
    // falls back to. The old list must survive both.
    fake.scriptFault("/api/ai-auth/requests/*", FakeFault::error(500, "down"));
    fake.scriptFault("/api/ai-auth/pending", FakeFault::error(500, "down"));
    fake.clearRequests();
    fake.addAiRequest(account, Json::object());
    // Needs both conditions, since isFetching is also false before the fallback has begun.
    ASSERT_TRUE(FakeService::waitFor([&] { return !pendingFetches().empty() && !listener.isFetching(); }));
    EXPECT_EQ(idsOf(listener.pending()), QStringList{QString::fromStdString(a)});
}

} // namespace
