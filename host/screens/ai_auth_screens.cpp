// Pictures of AI authorization against the HTTPS fake of the service: the
// pending banner on the home screen (one and several requests), the consent
// sheet (a request with its match-code chips, the service's own options, no
// matching record, a locked vault, a refused approval) and the agents screen
// (running with agents, paused, off, and with nothing yet).
#include "core/api/api_client.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/platform/method_channel.h"
#include "core/repositories/local_vault_repository.h"
#include "core/services/ai/ai_auth_api_service.h"
#include "core/services/ai/ai_auth_push_listener.h"
#include "core/services/ai/ai_local_notification_service.h"
#include "core/services/ai/ai_push_token_coordinator.h"
#include "core/services/realtime/unified_realtime_client.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/detached_task.h"
#include "features/ai_auth/ai_agents_screen.h"
#include "features/ai_auth/ai_consent_sheet.h"
#include "features/session/session_controller.h"
#include "features/totp/home/home_screen.h"
#include "screen_catalog.h"
#include "support/async.h"
#include "support/fake/fake_service.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QSslCertificate>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using AiShotJson = nlohmann::ordered_json;

namespace {

// One fake service for the whole run; every picture signs in to an account of
// its own, so no picture sees another's agents or requests.
FakeService &aiShotService()
{
    // A local static is built at the first call, so registering the pictures starts no server; the
    // first picture that needs the service does.
    static FakeService fake;
    // Initialising this second static is what calls start() exactly once, after the fake itself
    // has been built.
    static const bool started = [] {
        fake.start();
        return true;
    }();
    Q_UNUSED(started);
    return fake;
}

// What one picture needs of the service, kept exactly as long as its window.
// Made first among the window's children, so it goes first and takes the
// screens using its client and listener with it.
class AiShotWorld : public QObject
{
public:
    explicit AiShotWorld(QWidget *window) : QObject(window), m_window(window)
    {
        // The counter is shared by all worlds of the run: the first picture gets the account
        // "ai-shots-1", the second "ai-shots-2", and so on.
        FakeService &fake = aiShotService();
        static int accounts = 0;
        ++accounts;
        account =
            fake.addAccount({"ai-shots-" + std::to_string(accounts), "pass", std::nullopt, std::nullopt, std::nullopt});
        ApiClientOptions options;
        options.baseUrl = QString::fromStdString(fake.baseUrlText());
        // The fake speaks HTTPS with a certificate from its own authority, which the client has to
        // be told about or the TLS handshake would fail.
        options.extraCaCertificates = QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem);
        // Short, so that a retried request does not hold up the picture.
        options.retryDelay = std::chrono::milliseconds(20);
        // Creation is awaited here, so the client is complete before the token is set. The fake
        // issues the token directly; no sign-in request is made.
        client = runSync(ApiClient::create(options));
        runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
        // Plays the host's end of the notification channel and answers each call with success, so
        // the notification service gets a reply although no real host is attached.
        m_hostChannel.setMethodCallHandler(
            [](MethodCall) -> QCoro::Task<MethodResult> { co_return MethodResult::success(true); });
    }

    // Runs when the window deletes its children. The order follows who uses whom: widgets, then
    // the session, then the listener, then the host's channel handler. The client, messenger and
    // realtime objects are members and outlive all of these steps.
    ~AiShotWorld() override
    {
        // The screens hold the listener and the client: they go first.
        const QList<QWidget *> widgets = m_window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // Works on the list taken before, so widgets leaving the window's children as they die
        // don't disturb the loop.
        qDeleteAll(widgets);
        if (session) {
            // Lets a running sync finish while the controller still exists. The wait has a limit,
            // see waitIdle.
            waitIdle(*session);
            session.reset();
        }
        // Waits for a fetch under way, for at most 200 rounds, so a request that never returns
        // can't hang the teardown.
        for (int i = 0; i < 200 && listener.isFetching(); ++i)
            ScreenCatalog::settle(10);
        listener.stop();
        m_hostChannel.setMethodCallHandler({});
    }

    // A request from outside, at a fixed time, so the pictures stay the same.
    std::string addRequest(AiShotJson fields)
    {
        // Filled in when the caller gave none. The two defaults are five minutes apart, from
        // 07:58:12 to 08:03:12.
        if (!fields.contains("createdAt")) fields["createdAt"] = "2026-05-01T07:58:12.000Z";
        if (!fields.contains("expiresAt")) fields["expiresAt"] = "2026-05-01T08:03:12.000Z";
        return aiShotService().addAiRequest(account, std::move(fields), false);
    }

    // A session signed in to the fake with `records`, as after a start.
    SessionController &signedInSession(const QList<TotpRecord> &records)
    {
        // The user is stored before the session exists, so bootstrap() finds someone signed in.
        // The id is the fake's account, the one the client's token was issued for.
        LocalVaultRepository local(AppStorage::instance());
        runSync(
            local.saveUser(AuthUser(account, u"alice"_s, u"alice@example.com"_s, std::nullopt, std::nullopt, false)));
        SessionEnvironment env;
        // The same realtime client the listener was built with, so session and listener share one
        // connection object.
        env.realtime = &realtime;
        // From here on the environment gets constants and empty functions: a fixed 32-byte key, a
        // clock that stands at 08:00, rescue backups that yield nothing, and hooks that do
        // nothing. The session thus opens no file picker and gives the same picture on each run.
        env.deviceKey = []() -> QCoro::Task<SecureBytes> { co_return SecureBytes(32, 'd'); };
        env.wallClock = [] { return QDateTime(QDate(2026, 5, 1), QTime(8, 0)); };
        env.restoreRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> { co_return std::nullopt; };
        env.pickRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> { co_return std::nullopt; };
        env.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
        env.applyOrientation = [](AppOrientationMode) -> QCoro::Task<> { co_return; };
        env.reportLaunch = [](ApiClient *) {};
        env.unregisterPushToken = [](ApiClient *) -> QCoro::Task<> { co_return; };
        // Takes the client as a bare pointer; this object owns it and must keep it longer than the
        // session.
        session = std::make_unique<SessionController>(client.get(), std::move(env));
        runSync(session->bootstrap());
        waitIdle(*session);
        // Records are saved one after the other once bootstrap has settled. The wait after the
        // loop lets the syncs they set off end before the caller builds a screen on the session.
        for (const TotpRecord &record : records)
            runSync(session->saveRecord(record));
        waitIdle(*session);
        return *session;
    }

    int64_t account = 0;
    std::unique_ptr<ApiClient> client;
    // The order of these members matters: each is built from ones declared above it, and C++
    // destroys them in reverse. The listener refers to the realtime client, the notifications and
    // the push tokens, so it has to stay below them.
    ChannelMessenger messenger;
    UnifiedRealtimeClient realtime;
    AiLocalNotificationService notifications{&messenger};
    AiPushTokenCoordinator pushTokens{notifications};
    AiAuthPushListener listener{realtime, notifications, pushTokens};
    std::unique_ptr<SessionController> session;

    static void waitIdle(SessionController &session)
    {
        // Runs the event loop in short rounds until the session is neither syncing nor busy. It
        // gives up after 500 rounds, so callers must not take a return as proof that the session
        // is idle.
        for (int i = 0; i < 500 && (session.isSyncing() || session.isBusy()); ++i)
            ScreenCatalog::settle(10);
    }

private:
    QWidget *m_window;
    // The host's end on this object's own messenger, the one the notification service talks to, so
    // calls stay within this picture.
    MethodChannel m_hostChannel{ChannelNames::aiNotifications(), ChannelMessenger::Side::Host, &messenger};
};

// Handed from a picture's page builder to its step. It owns nothing: the window does, so the
// pointer is good from aiShotWorld() until that window is destroyed.
AiShotWorld *g_aiShotWorld = nullptr;

AiShotWorld &aiShotWorld(ScreenContext &ctx)
{
    AppLocalizationsDelegate::install(ctx.window, ctx.zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s));
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
    // Each picture makes a new world and points the global at it.
    g_aiShotWorld = new AiShotWorld(ctx.window);
    return *g_aiShotWorld;
}

// With ids, as the sheet and the agents screen get them from a session;
// without, to be saved through a session as new records.
QList<TotpRecord> aiShotRecords(bool withIds = true)
{
    const auto id = [withIds](qint64 value) { return withIds ? std::optional<qint64>(value) : std::nullopt; };
    return {
        TotpRecord().copyWith({.id = id(1),
                               .name = u"alice@example.com"_s,
                               .issuer = u"Example"_s,
                               .secret = u"JBFHX9CSUMMI2IFV"_s,
                               .password = u"correct horse"_s,
                               .websiteUrl = u"https://www.example.com/login"_s}),
        TotpRecord().copyWith({.id = id(2),
                               .name = u"ops@example.com"_s,
                               .issuer = u"Example Cloud"_s,
                               .password = u"battery staple"_s,
                               .websiteUrl = u"https://console.example.com"_s}),
        TotpRecord().copyWith({.id = id(3),
                               .name = u"octocat"_s,
                               .issuer = u"GitHub"_s,
                               .secret = u"GEZDGNBVGY3TQOJQ"_s,
                               .websiteUrl = u"https://github.com"_s}),
    };
}

AiShotJson claudeRequest()
{
    // Built anew on each call, so callers can change their copy. It has no id, agent or times;
    // addRequest supplies the times, and callers add the rest as needed.
    return {{"agentName", "Claude Code"},
            {"targetDomain", "www.example.com"},
            {"requestedScopes", AiShotJson::array({"account", "password", "totp_code"})},
            {"reason", "Sign in to the staging dashboard to check the failed deployment"},
            {"requestIp", "192.0.2.14"},
            {"matchCode", "47"}};
}

// --- the consent sheet ----------------------------------------------------

struct ConsentShot
{
    AiShotJson fields;
    // Second in the braces: {claudeRequest(), true} is a locked shot.
    bool locked = false;
    bool withRecords = true;
};

void openConsentShot(ScreenContext &ctx, const ConsentShot &shot)
{
    // Needs aiShotWorld() to have run for this window.
    AiShotWorld &world = *g_aiShotWorld;
    AiShotJson fields = shot.fields;
    // The request is put on the service first, so a decision made in the sheet refers to one it
    // knows. addRequest takes its argument by value: the times it fills in don't reach this copy,
    // from which the sheet's info is parsed.
    fields["id"] = world.addRequest(fields);
    const AiAuthRequestInfo info = AiAuthRequestInfo::fromJson(fields);
    const QList<TotpRecord> records = shot.withRecords ? aiShotRecords() : QList<TotpRecord>{};
    // Answers that no records became available, so the sheet can't leave its locked state through
    // it.
    AiConsentSheet::UnlockCallback unlock = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
        co_return std::nullopt;
    };
    // A locked sheet gets an empty list, as the records can't be read before unlocking.
    startDetached(AiConsentSheet::show(ctx.window, info, shot.locked ? QList<TotpRecord>{} : records,
                                       world.client.get(), shot.locked, std::move(unlock)),
                  "consent sheet picture");
    // Lets the sheet come up before the shot's own action looks for a chip or button in it.
    ScreenCatalog::settle(300);
}

void addConsentShot(const char *name, ConsentShot shot, std::function<void(ScreenContext &)> act = {})
{
    // The shot and the action are captured by value, since the catalog calls the function long
    // after addConsentShot has returned. An empty action is allowed and leaves the sheet as it
    // opened.
    ScreenCatalog::add({name, [](ScreenContext &ctx) { aiShotWorld(ctx); },
                        [shot, act](ScreenContext &ctx) {
                            openConsentShot(ctx, shot);
                            if (act) act(ctx);
                        }});
}

// --- the agents screen ----------------------------------------------------

enum class AgentsShot { Full, Paused, Off, Empty };

void prepareAgents(AiShotWorld &world, AgentsShot kind)
{
    // The picture's account is new, so leaving it alone is what makes the screen empty.
    if (kind == AgentsShot::Empty) return;
    AiAuthApiService api(world.client.get());
    const auto claude = runSync(api.createAgent(u"Claude Code"_s, {u"account"_s, u"password"_s, u"totp_code"_s}));
    // One agent, created and revoked, and no requests: the account has an agent on record but none
    // active.
    if (kind == AgentsShot::Off) {
        runSync(api.revokeAgent(claude.first.id()));
        return;
    }
    runSync(api.createAgent(u"Deploy bot"_s, {u"account"_s}));
    // The agentId ties the request to the agent created above. This one goes through the real
    // decision call, so the service itself carries out the block.
    AiShotJson blocked = claudeRequest();
    blocked["agentId"] = claude.first.id();
    blocked["targetDomain"] = "Tracker.example.net";
    const std::string blockedId = world.addRequest(blocked);
    runSync(api.submitDecision(u"REJECT_AND_BLOCK"_s, QString::fromStdString(blockedId)));
    for (const char *status : {"APPROVED", "CONSUMED", "EXPIRED", "ESCALATED"}) {
        AiShotJson logged = claudeRequest();
        logged["agentId"] = claude.first.id();
        logged["targetDomain"] = std::string(status) == "CONSUMED" ? "github.com" : "www.example.com";
        const std::string id = world.addRequest(logged);
        aiShotService().setAiRequestStatus(world.account, id, status, false);
    }
    // Left undecided and without an agentId, so one request is still waiting.
    world.addRequest(claudeRequest());
    // Comes last, so the agents and requests above are made while the account is not yet frozen.
    if (kind == AgentsShot::Paused) runSync(api.setGlobalFrozen(true));
}

void openAgentsShot(ScreenContext &ctx, AgentsShot kind)
{
    AiShotWorld &world = *g_aiShotWorld;
    // The service has to hold the agents before the screen is built, as the screen loads them from
    // there.
    prepareAgents(world, kind);
    auto *screen = new AiAgentsScreen(world.client.get(), aiShotRecords(), false, {}, ctx.window, &world.listener);
    OverlayOptions options =
        AdaptiveModalSheet::optionsFor(QSizeF(ctx.window->size()), AiAgentsScreen::kMaxWidth, 0.95);
    options.objectName = u"ai_agents_overlay"_s;
    startDetached(Overlay::show(ctx.window, screen, options), "agents screen picture");
    // Waits for the loading to end, at most 300 rounds; the settle after it lets the overlay come
    // to rest.
    for (int i = 0; i < 300 && screen->isLoading(); ++i)
        ScreenCatalog::settle(10);
    ScreenCatalog::settle(300);
}

// --- the banner on the home screen ---------------------------------------

void openBannerShot(ScreenContext &ctx, int requests)
{
    AiShotWorld &world = *g_aiShotWorld;
    // Passes records without ids, because the session saves them as new ones.
    SessionController &session = world.signedInSession(aiShotRecords(false));
    AiShotJson first = claudeRequest();
    world.addRequest(first);
    // Starts at 1 because the first request is already there: with 3 requests the loop runs for 1
    // and 2 and adds two, with 1 it doesn't run.
    for (int i = 1; i < requests; ++i) {
        // array() keeps a single scope a JSON list; bare braces around one string could be read as
        // the string itself.
        AiShotJson other{{"agentName", "Deploy bot"},
                         {"targetDomain", "console.example.com"},
                         {"requestedScopes", AiShotJson::array({"account"})}};
        world.addRequest(other);
    }
    HomeScreen::Options options;
    // Stands 7 seconds into a 30-second period (1,777,777,777 mod 30 is 7), so the codes on the
    // home screen show 23 seconds left on each run.
    options.clock = [] { return QDateTime::fromSecsSinceEpoch(1'777'777'777, Qt::UTC); };
    options.lifecycle = ctx.lifecycle;
    auto *home = new HomeScreen(session, ctx.window, options);
    ctx.layout->addWidget(home);
    home->show();
    // The requests arrive on their own time, so this polls until all of them are pending. After
    // 300 rounds the picture goes on with what has come.
    for (int i = 0; i < 300 && AiAuthPushListener::instance().pending().size() < requests; ++i)
        ScreenCatalog::settle(10);
    // The home screen's own sync ends in a toast at a moment of its own, in
    // the language of that moment (also between the checks before and after
    // a switch); the banner is what this picture shows.
    AiShotWorld::waitIdle(session);
    ScreenCatalog::settle(300);
    AppToast::hide();
}

// The requests below are built during static initialisation as plain JSON; the service, the client
// and the widgets come into being when a picture is opened.
[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"ai_banner_one", [](ScreenContext &ctx) { aiShotWorld(ctx); },
                        [](ScreenContext &ctx) { openBannerShot(ctx, 1); }});
    ScreenCatalog::add({"ai_banner_several", [](ScreenContext &ctx) { aiShotWorld(ctx); },
                        [](ScreenContext &ctx) { openBannerShot(ctx, 3); }});

    // The chip's object name ends in the request's matchCode, so this must change together with
    // the 47 in claudeRequest().
    addConsentShot("ai_consent_sheet", {claudeRequest()},
                   [](ScreenContext &ctx) { ScreenCatalog::click(ctx.window, "match_code_47"); });
    // Brings the list of codes itself instead of a single matchCode. The codes are strings, which
    // keeps the leading zero of "07".
    AiShotJson options{{"agentName", "Deploy bot"},
                       {"targetDomain", "console.example.com"},
                       {"requestedScopes", AiShotJson::array({"account"})},
                       {"matchCodeOptions", AiShotJson::array({"31", "07", "55"})}};
    addConsentShot("ai_consent_sheet_server_codes", {options},
                   [](ScreenContext &ctx) { ScreenCatalog::click(ctx.window, "ai_consent_mode_task_15m"); });
    AiShotJson unknownSite = claudeRequest();
    // None of the three records has a website on this domain.
    unknownSite["targetDomain"] = "intranet.corp.test";
    addConsentShot("ai_consent_sheet_no_match", {unknownSite});
    addConsentShot("ai_consent_sheet_locked", {claudeRequest(), true});
    // Puts the sheet into the state of a vanished request by a direct call, without sending an
    // approval for the service to refuse.
    addConsentShot("ai_consent_sheet_gone", {claudeRequest()}, [](ScreenContext &ctx) {
        if (auto *sheet = ctx.window->findChild<AiConsentSheet *>()) sheet->markRequestGone();
    });
    // Approves with no chip chosen, so the picture shows how the sheet answers that.
    addConsentShot("ai_consent_sheet_without_code", {claudeRequest()},
                   [](ScreenContext &ctx) { ScreenCatalog::click(ctx.window, "ai_approve_btn"); });

    ScreenCatalog::add({"ai_agents", [](ScreenContext &ctx) { aiShotWorld(ctx); },
                        [](ScreenContext &ctx) { openAgentsShot(ctx, AgentsShot::Full); }});
    ScreenCatalog::add({"ai_agents_paused", [](ScreenContext &ctx) { aiShotWorld(ctx); },
                        [](ScreenContext &ctx) { openAgentsShot(ctx, AgentsShot::Paused); }});
    ScreenCatalog::add({"ai_agents_off", [](ScreenContext &ctx) { aiShotWorld(ctx); },
                        [](ScreenContext &ctx) { openAgentsShot(ctx, AgentsShot::Off); }});
    ScreenCatalog::add({"ai_agents_empty", [](ScreenContext &ctx) { aiShotWorld(ctx); },
                        [](ScreenContext &ctx) { openAgentsShot(ctx, AgentsShot::Empty); }});
    return true;
}();

} // namespace
