// The host's AI notifications on a private D-Bus session bus (a dbus-daemon
// of the test's own, never the user's bus) with a fake notification server:
// what is posted, replaced, escaped and closed, the launcher badge, clicks on
// the review action, and the tray when no server answers.

#include "ai_notification_host.h"

#include "core/localization/app_locale_state.h"
#include "core/services/ai/ai_local_notification_service.h"
#include "support/async.h"
#include "support/fake/fake_service.h"
#include "support/private_bus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

#include <QCoroTimer>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// Stands in for the desktop's notification service. Its public slots are exported on the bus, so
// their names and parameter types form the D-Bus signature the host calls and must not be changed
// freely. Calls are recorded for the tests to read, and a test emits the signals itself to play
// the user's clicks.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted
    {
        uint id;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Posted> posted;
    QList<uint> closed;
    // Starts at 1 because a `replaces` of 0 means a new notification.
    uint nextId = 1;

public slots:
    QStringList GetCapabilities() { return {u"body"_s, u"body-markup"_s, u"actions"_s}; }
    uint Notify(const QString &, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        // A replacement keeps its number and uses up no new one: a first Notify with 0 returns 1,
        // a second with 1 returns 1 again, and the next new one gets 2.
        const uint id = replacesId != 0 ? replacesId : nextId++;
        posted.append({id, replacesId, summary, body, actions, hints});
        return id;
    }
    // Only notes the request; no NotificationClosed signal follows.
    void CloseNotification(uint id) { closed.append(id); }

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

// Collects the property maps of the launcher badge signals in order of arrival, so that last() is
// the badge as it stands now.
class BadgeWatcher : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> updates;
public slots:
    void onUpdate(const QString &, const QVariantMap &properties) { updates.append(properties); }
};

// A tray that keeps what it is told. Messages are stored as title and body joined by a bar, and
// `available` lets a test take the tray away.
class RecordingTray final : public TrayMessageSink
{
public:
    bool available = true;
    QStringList messages;
    int count = 0;
    bool isAvailable() const override { return available; }
    void showMessage(const QString &title, const QString &body) override { messages.append(title + u'|' + body); }
    void setPendingCount(int c) override { count = c; }
};

// Puts both ends on one private bus: the fake server on its own connection and the host on
// another, so their traffic really crosses D-Bus. The app's side is played by `app`, a method
// channel that reaches the host through the shared messenger. Effects that travel as bus signals
// or one-way calls arrive later, so the tests wait for them.
class AiNotificationHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fixed because the tests compare English wording.
        AppLocaleState::setOverrideLocale(QLocale(QLocale::English));
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        serverBus = bus.connect(u"fake-notification-server"_s);
        ASSERT_TRUE(serverBus.isConnected());
        // The object is in place before the service name is claimed, so whoever finds the name
        // also finds something that answers.
        ASSERT_TRUE(serverBus.registerObject(u"/org/freedesktop/Notifications"_s, &server,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(serverBus.registerService(AiNotificationHost::notificationsService()));
        // Empty service and path match any sender and any object; only the interface and signal
        // name select the badge updates.
        serverBus.connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s, &badges,
                          SLOT(onUpdate(QString, QVariantMap)));
        hostBus = bus.connect(u"host"_s);
        // The window is reduced to counters and a flag, so a test sees how often it was shown or
        // asked for attention, and decides whether it counts as active.
        AiNotificationHost::Window window;
        window.show = [this] { ++shown; };
        window.isActive = [this] { return active; };
        window.requestAttention = [this] { ++attention; };
        host = std::make_unique<AiNotificationHost>(hostBus, window, &tray, &messenger);
    }
    // The host goes first, while the connections, the tray, the messenger and the counters it was
    // given still exist.
    void TearDown() override
    {
        host.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Calls the host as the app would and waits for its reply, which may be a value, an error or
    // "not implemented".
    MethodResult call(const QString &method, QVariantMap args = {})
    {
        return runSync(app.invokeMethod(method, QVariant(args)));
    }

    PrivateBus bus;
    // QDBusConnection has no default constructor; these stay unconnected until SetUp() assigns the
    // real ones.
    QDBusConnection serverBus{QString()};
    QDBusConnection hostBus{QString()};
    FakeNotificationServer server;
    BadgeWatcher badges;
    RecordingTray tray;
    ChannelMessenger messenger;
    MethodChannel app{ChannelNames::aiNotifications(), ChannelMessenger::Side::App, &messenger};
    std::unique_ptr<AiNotificationHost> host;
    int shown = 0;
    int attention = 0;
    bool active = false;
};

TEST_F(AiNotificationHostTest, PostsEscapedNotificationsWithTheReviewAction)
{
    EXPECT_EQ(call(u"requestPermission"_s).value(), QVariant(true));
    // Subtitle and body become one text with a line break between them.
    EXPECT_EQ(call(u"notifyAiAuthRequest"_s, {{u"requestId"_s, u"r1"_s},
                                              {u"title"_s, u"Bot <i>requests</i> x.com credentials"_s},
                                              {u"subtitle"_s, u"Account · IP 1.2.3.4"_s},
                                              {u"body"_s, u"<a href='x'>click</a> & go"_s},
                                              {u"pendingCount"_s, 2}})
                  .value(),
              QVariant(true));
    ASSERT_EQ(server.posted.size(), 1);
    // A copy, because the second notification below appends to `posted` and could move its
    // elements.
    const FakeNotificationServer::Posted n = server.posted[0];
    EXPECT_EQ(n.summary, u"Bot <i>requests</i> x.com credentials"_s);
    // The body may carry markup on this server, so angle brackets and ampersands arrive escaped,
    // while the summary above is passed on unchanged.
    EXPECT_EQ(n.body, u"Account · IP 1.2.3.4\n&lt;a href='x'&gt;click&lt;/a&gt; &amp; go"_s);
    // Two ways to the same end: the review button, and `default`, which is a click on the
    // notification itself.
    EXPECT_TRUE(n.actions.contains(u"REVIEW_ACTION"_s));
    EXPECT_TRUE(n.actions.contains(u"default"_s));
    EXPECT_EQ(host->notificationIdOf(u"r1"_s), n.id);
    // The badge travels as a separate signal and may arrive after the call has returned.
    ASSERT_TRUE(FakeService::waitFor([&] { return !badges.updates.isEmpty(); }));
    EXPECT_EQ(badges.updates.last()[u"count"_s].toLongLong(), 2);
    // Attention is asked for once, as the window is not active.
    EXPECT_EQ(attention, 1);

    // The same request again replaces its notification; only a title: "Orvane".
    active = true;
    // The window is active now and the request also asks for no bounce, so the attention count
    // stays at 1. With no pendingCount given, the badge goes from 2 to 1.
    call(u"notifyAiAuthRequest"_s, {{u"requestId"_s, u"r1"_s}, {u"bounceDock"_s, false}});
    ASSERT_EQ(server.posted.size(), 2);
    EXPECT_EQ(server.posted[1].replaces, n.id);
    EXPECT_EQ(server.posted[1].summary, u"Orvane"_s);
    EXPECT_TRUE(FakeService::waitFor([&] { return host->badgeCount() == 1; }));
    EXPECT_EQ(attention, 1);

    // Without a request id there is nothing to replace or close later: the call answers false and
    // posts nothing.
    EXPECT_EQ(call(u"notifyAiAuthRequest"_s, {{u"title"_s, u"no id"_s}}).value(), QVariant(false));
    EXPECT_EQ(server.posted.size(), 2);
    // An unknown method is reported as such, which differs from a known one answering false.
    EXPECT_TRUE(call(u"registerRemotePush"_s).isNotImplemented());
}

TEST_F(AiNotificationHostTest, AClickShowsTheWindowAndReachesTheApp)
{
    call(u"notifyAiAuthRequest"_s, {{u"requestId"_s, u"r1"_s}});
    const uint id = server.posted.at(0).id;

    // No app handler yet: the tap is held for consumePendingTap, once.
    emit server.ActionInvoked(id, u"default"_s);
    ASSERT_TRUE(FakeService::waitFor([&] { return shown == 1; }));
    // Reading the held tap also clears it, so the second call finds nothing.
    EXPECT_EQ(call(u"consumePendingTap"_s).value(), QVariant(u"r1"_s));
    EXPECT_EQ(call(u"consumePendingTap"_s).value(), QVariant());

    QStringList tapped;
    // With a handler set, a tap is delivered to it directly. It captures the local `tapped` by
    // reference.
    app.setMethodCallHandler([&](MethodCall c) -> QCoro::Task<MethodResult> {
        if (c.method == u"onNotificationTapped"_s) tapped.append(c.argument(u"requestId"_s).toString());
        co_return MethodResult::success();
    });
    emit server.ActionInvoked(id, u"REVIEW_ACTION"_s);
    ASSERT_TRUE(FakeService::waitFor([&] { return tapped.size() == 1; }));
    EXPECT_EQ(tapped[0], u"r1"_s);
    // Other programs' notifications and other actions are not ours.
    emit server.ActionInvoked(id + 100, u"default"_s);
    // The id is ours but the action is not one that opens the request.
    emit server.ActionInvoked(id, u"dismiss"_s);
    // Signals arrive in order: once a later click is through, the two above
    // were handled (and ignored).
    emit server.ActionInvoked(id, u"default"_s);
    ASSERT_TRUE(FakeService::waitFor([&] { return tapped.size() == 2; }));
    EXPECT_EQ(tapped, (QStringList{u"r1"_s, u"r1"_s}));
    // One click before the handler was set and two after it; the two ignored signals did not show
    // the window.
    EXPECT_EQ(shown, 3);
    // The channel outlives this test body, so the handler must go before `tapped` does.
    app.setMethodCallHandler({});
}

TEST_F(AiNotificationHostTest, ClearsByRequestOrAll)
{
    call(u"notifyAiAuthRequest"_s, {{u"requestId"_s, u"a"_s}});
    call(u"notifyAiAuthRequest"_s, {{u"requestId"_s, u"b"_s}});
    call(u"notifyAiAuthRequest"_s, {{u"requestId"_s, u"c"_s}});
    // Two of three are closed, yet the badge becomes 3: a given pendingCount wins over the number
    // of notifications left.
    EXPECT_EQ(
        call(u"clearAiAuthNotifications"_s, {{u"requestIds"_s, QVariantList{u"a"_s, u"b"_s}}, {u"pendingCount"_s, 3}})
            .value(),
        QVariant(true));
    ASSERT_TRUE(FakeService::waitFor([&] { return server.closed.size() == 2; }));
    EXPECT_TRUE(FakeService::waitFor([&] { return host->badgeCount() == 3; }));
    // An empty list closes nothing, whereas leaving the list out, as in the last call below,
    // closes whatever remains and brings the badge to 0.
    call(u"clearAiAuthNotifications"_s, {{u"requestIds"_s, QVariantList{}}, {u"pendingCount"_s, 1}});
    // The badge follows the count; nothing more is closed.
    ASSERT_TRUE(FakeService::waitFor([&] { return host->badgeCount() == 1; }));
    EXPECT_EQ(server.closed.size(), 2);
    call(u"clearAiAuthNotifications"_s);
    ASSERT_TRUE(FakeService::waitFor([&] { return server.closed.size() == 3; }));
    EXPECT_TRUE(FakeService::waitFor([&] { return host->badgeCount() == 0 && tray.count == 0; }));
}

// End to end with the app's notification service: each request is posted once,
// and a decided one (gone from the pending list the service syncs) closes its
// own notification and takes its part of the badge with it.
TEST_F(AiNotificationHostTest, AppRequestsArePostedOnceAndADecidedOneClosesAndClearsTheBadge)
{
    // Shares the messenger with the host, so the service's calls land there just as those of
    // call() do.
    AiLocalNotificationService service(&messenger);
    const auto first = AiAuthRequestInfo::fromJson(nlohmann::ordered_json{
        {"id", "req-1"}, {"agentName", "Bot"}, {"targetDomain", "x.com"}, {"requestedScopes", {"password"}}});
    const auto second = AiAuthRequestInfo::fromJson(nlohmann::ordered_json{
        {"id", "req-2"}, {"agentName", "Helper"}, {"targetDomain", "y.com"}, {"requestedScopes", {"account"}}});
    runSync(service.syncPendingRequests({first}));
    ASSERT_EQ(server.posted.size(), 1);
    EXPECT_EQ(server.posted[0].summary, u"⚠️ Bot requests sensitive x.com access"_s);
    // Each sync passes the whole pending list. The first request is in it again but is already
    // posted, so the total is 2 and not 3.
    runSync(service.syncPendingRequests({first, second}));
    ASSERT_EQ(server.posted.size(), 2);
    ASSERT_TRUE(FakeService::waitFor([&] { return host->badgeCount() == 2 && tray.count == 2; }));

    // The first is decided: only its notification closes.
    runSync(service.syncPendingRequests({second}));
    // The whole list is compared, so a wrongly closed second notification would fail here too.
    ASSERT_TRUE(FakeService::waitFor([&] { return server.closed == QList<uint>{server.posted[0].id}; }));
    EXPECT_TRUE(FakeService::waitFor([&] { return host->badgeCount() == 1 && tray.count == 1; }));
    EXPECT_EQ(server.posted.size(), 2);

    // The last one is decided: nothing is left on the desktop.
    runSync(service.syncPendingRequests({}));
    ASSERT_TRUE(FakeService::waitFor([&] { return server.closed.contains(server.posted[1].id); }));
    EXPECT_TRUE(FakeService::waitFor([&] { return host->badgeCount() == 0 && tray.count == 0; }));
    ASSERT_TRUE(FakeService::waitFor([&] { return !badges.updates.isEmpty(); }));
    // Polls the newest update, since earlier ones still carry higher counts. At zero the badge
    // must also be hidden, not shown with a 0.
    EXPECT_TRUE(FakeService::waitFor([&] {
        const QVariantMap last = badges.updates.last();
        return last.value(u"count"_s).toLongLong() == 0 && !last.value(u"count-visible"_s).toBool();
    }));
}

TEST_F(AiNotificationHostTest, WithoutANotificationServerTheTrayShowsTheMessage)
{
    // The host was built while the name was still owned, so this also covers a server that goes
    // away later.
    serverBus.unregisterService(AiNotificationHost::notificationsService());
    EXPECT_EQ(call(u"requestPermission"_s).value(), QVariant(true));
    EXPECT_EQ(call(u"notifyAiAuthRequest"_s, {{u"requestId"_s, u"r1"_s}, {u"title"_s, u"T"_s}, {u"body"_s, u"<b>"_s}})
                  .value(),
              QVariant(true));
    // The tray gets the body as written: `<b>` is not escaped on this path.
    EXPECT_EQ(tray.messages, QStringList{u"T|<b>"_s});
    // With neither a server nor a tray there is no way to show anything, and both calls say so
    // with false.
    tray.available = false;
    EXPECT_EQ(call(u"requestPermission"_s).value(), QVariant(false));
    EXPECT_EQ(call(u"notifyAiAuthRequest"_s, {{u"requestId"_s, u"r2"_s}}).value(), QVariant(false));
}

} // namespace

#include "ai_notification_host_test.moc"
