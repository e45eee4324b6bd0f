// The AI notification service and the push-token coordinator against a
// recording host on a private messenger: which requests are notified once,
// which notifications are cleared, the texts, taps and push tokens.

#include "core/api/api_test_support.h"

#include "core/services/ai/ai_local_notification_service.h"
#include "core/services/ai/ai_push_token_coordinator.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QCoroTimer>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace apitest;

namespace {

// The host side of the AI notification channel, recording what it was asked.
class RecordingAiHost
{
public:
    // Host side of the same messenger that the service under test is given, so whatever the
    // service invokes on this channel ends up in handle().
    explicit RecordingAiHost(ChannelMessenger *messenger)
        : m_channel(ChannelNames::aiNotifications(), ChannelMessenger::Side::Host, messenger)
    {
        m_channel.setMethodCallHandler([this](MethodCall call) { return handle(std::move(call)); });
    }
    // The handler captures this, and the fixtures declare the messenger before the host, so the
    // messenger lives longer. Without the reset it could still call into a destroyed object.
    ~RecordingAiHost() { m_channel.setMethodCallHandler({}); }

    QList<MethodCall> calls;
    std::optional<QString> heldTap;
    // Applies to notifyAiAuthRequest alone; zero answers without suspending.
    std::chrono::milliseconds notifyDelay{0};

    QList<QVariantMap> argsOf(const QString &method) const
    {
        QList<QVariantMap> out;
        for (const MethodCall &call : calls)
            if (call.method == method) out.append(call.arguments.toMap());
        return out;
    }

    // Sends a call from the host to the app.
    MethodResult send(const QString &method, QVariantMap args)
    {
        // Blocks until the app side has answered, so a test can check the service's state on the
        // next line.
        return runSync(m_channel.invokeMethod(method, QVariant(args)));
    }

private:
    QCoro::Task<MethodResult> handle(MethodCall call)
    {
        // Recorded before any delay, so a notification counts as asked for while its answer is
        // still outstanding.
        calls.append(call);
        if (call.method == u"consumePendingTap"_s) {
            // The exchange empties heldTap, so one held tap is handed out once and a second call
            // gets a null value.
            const auto tap = std::exchange(heldTap, std::nullopt);
            co_return MethodResult::success(tap ? QVariant(*tap) : QVariant());
        }
        if (call.method == u"notifyAiAuthRequest"_s && notifyDelay.count() > 0) {
            // The timer lives in the coroutine's frame across the suspension. Awaiting it, rather
            // than sleeping, lets the event loop deliver other calls meanwhile, which the overlap
            // test depends on.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(notifyDelay);
            co_await timer;
        }
        if (call.method == u"registerRemotePush"_s) co_return MethodResult::notImplemented();
        co_return MethodResult::success(true);
    }

    MethodChannel m_channel;
};

// Builds the request through fromJson, so the parsing is exercised too. The markup in the reason
// lets a test see that the text reaches the host unescaped.
AiAuthRequestInfo request(const QString &id, QStringList scopes = {u"account"_s})
{
    return AiAuthRequestInfo::fromJson(Json{{"id", id.toStdString()},
                                            {"agentName", "Claude"},
                                            {"targetDomain", "github.com"},
                                            {"requestedScopes",
                                             [&] {
                                                 // Starting from an explicit array keeps an empty
                                                 // scope list an empty array instead of null.
                                                 Json list = Json::array();
                                                 for (const QString &s : scopes)
                                                     list.push_back(s.toStdString());
                                                 return list;
                                             }()},
                                            {"reason", "deploy <b>now</b>"}});
}

class AiLocalNotificationServiceTest : public ::testing::Test
{
protected:
    // The expected texts are English, and the override is static state, so TearDown has to remove
    // it or it would leak into later tests.
    void SetUp() override { AppLocaleState::setOverrideLocale(QLocale(QLocale::English)); }
    void TearDown() override { AppLocaleState::setOverrideLocale(std::nullopt); }

    // Host and service are both given a pointer to the messenger, so it is declared first and
    // destroyed last.
    ChannelMessenger messenger;
    RecordingAiHost host{&messenger};
    AiLocalNotificationService service{&messenger};
};

TEST_F(AiLocalNotificationServiceTest, NotifiesNewRequestsOnceAndClearsThoseThatLeave)
{
    // No initialize() call comes first: the check of isInitialized() below shows that syncing does
    // it.
    runSync(service.syncPendingRequests({request(u"a"_s), request(u"b"_s)}));
    const auto notified = host.argsOf(u"notifyAiAuthRequest"_s);
    ASSERT_EQ(notified.size(), 2);
    EXPECT_EQ(notified[0][u"requestId"_s], u"a"_s);
    // The count is the size of the whole list, so both notifications carry 2 rather than 1 and
    // then 2.
    EXPECT_EQ(notified[0][u"pendingCount"_s].toLongLong(), 2);
    EXPECT_EQ(notified[1][u"pendingCount"_s].toLongLong(), 2);
    EXPECT_TRUE(notified[0][u"bounceDock"_s].toBool());
    EXPECT_EQ(notified[0][u"body"_s], u"deploy <b>now</b>"_s);
    EXPECT_TRUE(service.isInitialized());

    runSync(service.syncPendingRequests({request(u"a"_s), request(u"b"_s)}));
    EXPECT_EQ(host.argsOf(u"notifyAiAuthRequest"_s).size(), 2);

    // Request a has left the list: its id is the one cleared, and the count sent along is the 1
    // request that remains.
    runSync(service.syncPendingRequests({request(u"b"_s)}));
    const auto cleared = host.argsOf(u"clearAiAuthNotifications"_s);
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_EQ(cleared[0][u"requestIds"_s].toStringList(), QStringList{u"a"_s});
    EXPECT_EQ(cleared[0][u"pendingCount"_s].toLongLong(), 1);

    runSync(service.clearAll());
    const auto all = host.argsOf(u"clearAiAuthNotifications"_s);
    // An empty id list with a count of 0 is how clearing everything looks to the host. The last
    // call is taken because the earlier clear for a is still in the record.
    EXPECT_TRUE(all.last()[u"requestIds"_s].toList().isEmpty());
    EXPECT_EQ(all.last()[u"pendingCount"_s].toLongLong(), 0);
}

// Two lists arrive while the host is slow to answer: each request is still
// notified exactly once.
TEST_F(AiLocalNotificationServiceTest, OverlappingSyncsNeverNotifyARequestTwice)
{
    // Initialised beforehand so that the overlap below falls in the notifying and not in the
    // set-up.
    runSync(service.initialize());
    host.notifyDelay = 30ms;
    // A QCoro task starts running when it is called, so the first sync is already under way, held
    // up by the 30 ms answer, when the second one begins with a list that shares a and b.
    auto first = service.syncPendingRequests({request(u"a"_s), request(u"b"_s)});
    auto second = service.syncPendingRequests({request(u"a"_s), request(u"b"_s), request(u"c"_s)});
    runSync(std::move(second));
    runSync(std::move(first));
    // Both syncs have ended, so every notification they asked for is recorded.
    QStringList ids;
    for (const QVariantMap &args : host.argsOf(u"notifyAiAuthRequest"_s))
        ids.append(args[u"requestId"_s].toString());
    EXPECT_EQ(ids, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
}

TEST_F(AiLocalNotificationServiceTest, TitlesAndSubtitlesFollowTheRequest)
{
    // Without an agent name the title falls back to "AI Agent"; the sensitive flag adds the sign
    // and changes the wording.
    EXPECT_EQ(AiLocalNotificationService::formatTitle(std::nullopt, u"x.com"_s, true),
              u"⚠️ AI Agent requests sensitive x.com access"_s);
    EXPECT_EQ(AiLocalNotificationService::formatTitle(u"  Bot "_s, u"x.com"_s, false),
              u"Bot requests x.com credentials"_s);
    // "custom" has no label of its own and is shown as it came, in both languages. Labels and
    // separators follow the locale at the time of the call, so the same object gives both
    // subtitles.
    const AiAuthRequestInfo withIp = AiAuthRequestInfo::fromJson(
        Json{{"id", "r"}, {"requestedScopes", {"account", "password", "custom"}}, {"requestIp", "1.2.3.4"}});
    EXPECT_EQ(AiLocalNotificationService::formatSubtitle(withIp), u"Account, Password, custom · IP 1.2.3.4"_s);
    EXPECT_TRUE(withIp.isSensitive());
    AppLocaleState::setOverrideLocale(QLocale(QLocale::Chinese));
    EXPECT_EQ(AiLocalNotificationService::formatSubtitle(withIp), u"账号、密码、custom · IP 1.2.3.4"_s);
}

TEST_F(AiLocalNotificationServiceTest, TapsAreHeldUntilAScreenTakesThem)
{
    // A tap the host kept from before the app was listening: initialize() fetches it and trims the
    // id. Taking it empties the slot, hence the second, empty answer.
    host.heldTap = u" held "_s;
    runSync(service.initialize());
    EXPECT_EQ(service.takePendingTapRequestId(), u"held"_s);
    EXPECT_FALSE(service.takePendingTapRequestId().has_value());

    // Nobody is connected to the signal yet, so the id is kept for a later take.
    host.send(u"onNotificationTapped"_s, {{u"requestId"_s, u"r9"_s}});
    EXPECT_EQ(service.takePendingTapRequestId(), u"r9"_s);

    QStringList delivered;
    // With a receiver connected, the tap goes out through the signal and is not kept as well, or a
    // screen would handle it twice.
    QObject::connect(&service, &AiLocalNotificationService::notificationTapped,
                     [&](const QString &id) { delivered.append(id); });
    host.send(u"onNotificationTapped"_s, {{u"requestId"_s, u"r10"_s}});
    EXPECT_EQ(delivered, QStringList{u"r10"_s});
    EXPECT_FALSE(service.takePendingTapRequestId().has_value());

    // A tapped request is never notified later.
    runSync(service.syncPendingRequests({request(u"r10"_s)}));
    EXPECT_TRUE(host.argsOf(u"notifyAiAuthRequest"_s).isEmpty());
}

TEST_F(AiLocalNotificationServiceTest, PushTokensAreReadStrictly)
{
    runSync(service.initialize());
    // An update without a device token is dropped whole, although its other fields could be read.
    host.send(u"onPushTokenUpdated"_s, {{u"platform"_s, u" Linux "_s}, {u"pushEnv"_s, u"SANDBOX "_s}});
    EXPECT_FALSE(service.latestPushToken().has_value());
    // Platform and environment are trimmed and put in lower case: " Linux " becomes "linux" and
    // "SANDBOX " becomes "sandbox".
    host.send(u"onPushTokenUpdated"_s,
              {{u"platform"_s, u" Linux "_s}, {u"deviceToken"_s, u" t1 "_s}, {u"pushEnv"_s, u"SANDBOX "_s}});
    ASSERT_TRUE(service.latestPushToken().has_value());
    EXPECT_EQ(service.latestPushToken()->platform, u"linux"_s);
    EXPECT_EQ(service.latestPushToken()->deviceToken, u"t1"_s);
    EXPECT_EQ(service.latestPushToken()->pushEnv, u"sandbox"_s);
    // An environment that is not recognised, here "dev", is read as "prod" and does not cause the
    // token to be refused.
    host.send(u"onPushTokenUpdated"_s,
              {{u"platform"_s, u"x"_s}, {u"deviceToken"_s, u"t2"_s}, {u"pushEnv"_s, u"dev"_s}});
    EXPECT_EQ(service.latestPushToken()->pushEnv, u"prod"_s);
}

// A signed-in client on the fake service, combined with a notification service on its own
// messenger. The members are declared in order of dependence, so the coordinator goes first on
// destruction.
class AiPushTokenCoordinatorTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        account = addAlice();
        runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
    }

    int64_t account = 0;
    ChannelMessenger aiMessenger;
    RecordingAiHost aiHost{&aiMessenger};
    AiLocalNotificationService notifications{&aiMessenger};
    AiPushTokenCoordinator coordinator{notifications};
};

// The Linux host never reports a token: binding uploads nothing and signing
// out sends nothing and does not wait.
TEST_F(AiPushTokenCoordinatorTest, WithoutATokenNothingIsSentOrAwaited)
{
    runSync(coordinator.bind(client.get()));
    // Drops what the set-up and the binding may have sent, so the final check sees the
    // unregistering alone.
    fake.clearRequests();
    QElapsedTimer timer;
    timer.start();
    runSync(coordinator.unregisterCurrentToken(client.get()));
    EXPECT_LT(timer.elapsed(), 500);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AiPushTokenCoordinatorTest, UploadsATokenOnceAndUnregistersWithinTheLimit)
{
    // Bound before there is a token, so it is the token's arrival that triggers the upload, in the
    // background; hence the wait below.
    runSync(coordinator.bind(client.get()));
    aiHost.send(u"onPushTokenUpdated"_s, {{u"platform"_s, u"linux"_s}, {u"deviceToken"_s, u"tok"_s}});
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.aiPushTokens(account).size() == 1; }));
    // The token was uploaded already, so this sync must add no second request.
    runSync(coordinator.syncIfBound());
    EXPECT_EQ(fake.requests("/api/ai-auth/push-tokens").size(), 1u);

    // Only the DELETE hangs. Unregistering has to give up by its own 300 ms limit; 2000 ms leaves
    // room for a slow machine.
    fake.scriptFault("/api/ai-auth/push-tokens", FakeFault::hang().onlyFor("DELETE"));
    coordinator.setUnregisterTimeout(300ms);
    QElapsedTimer timer;
    timer.start();
    runSync(coordinator.unregisterCurrentToken(client.get()));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(fake.lastRequest("/api/ai-auth/push-tokens")->method == "DELETE");
    // The upload is forgotten even though the service never confirmed the removal.
    EXPECT_FALSE(coordinator.lastUploadedToken().has_value());
}

} // namespace
