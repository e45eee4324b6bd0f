// The home screen's AI pending banner over a real session, the HTTPS fake's AI
// endpoints and its event stream: what it shows for one and for several
// requests, what a click and a notification tap open, and the listener
// reference it holds only while signed in.

#include "support/session_fixture.h"
#include "support/wait_until.h"

#include "app/auth_guard.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/storage_keys.h"
#include "widgets/app_lock_view.h"

#include "core/localization/app_localizations_delegate.h"
#include "core/services/ai/ai_auth_push_listener.h"
#include "core/services/ai/ai_local_notification_service.h"
#include "core/services/ai/ai_push_token_coordinator.h"
#include "features/ai_auth/ai_consent_sheet.h"
#include "features/ai_auth/ai_pending_banner.h"
#include "gui/live_switch_checks.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace synctest;
using namespace sessiontest;

namespace {

// Answers every host call on the AI channel.
class BannerAiHost
{
public:
    // The channel's host side sits on the same messenger that the notification service under test
    // talks through, so what that service sends arrives here.
    explicit BannerAiHost(ChannelMessenger *messenger)
        : m_channel(ChannelNames::aiNotifications(), ChannelMessenger::Side::Host, messenger)
    {
        // Method name and arguments are ignored: each call gets a success carrying true.
        m_channel.setMethodCallHandler(
            [](MethodCall) -> QCoro::Task<MethodResult> { co_return MethodResult::success(true); });
    }
    // The messenger is declared before this host in the fixture and so outlives it; clearing the
    // handler leaves none behind on it.
    ~BannerAiHost() { m_channel.setMethodCallHandler({}); }

private:
    MethodChannel m_channel;
};

// Data runs one way here: a test adds a request at the fake service, the listener learns of it,
// and the banner shows what the listener lists. Most tests start with build(); the app lock test
// wires its own banner because that one has to sit inside a guarded page.
class AiPendingBannerTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        // Base set-up comes first, as the listener made at the end is built over the base's
        // realtimeClient.
        SessionFixture::SetUp();
        window.resize(900, 680);
        // Pinned to US English, because the tests compare whole sentences and must not depend on
        // the machine's language.
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        auto *outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(&window);
        // The consent sheet opens as an overlay in the marked host, which is where sheet() looks
        // for it.
        OverlayLayer::markHost(host);
        outer->addWidget(host);
        layout = new QVBoxLayout(host);
        window.show();
        // isVisible() is true only if the ancestors are shown too, so the window must be up before
        // a test asks it of the banner.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Made here but not started: the reference a signed-in banner takes starts it.
        listener = std::make_unique<AiAuthPushListener>(realtimeClient, notifications, pushTokens);
    }

    void TearDown() override
    {
        // The banner goes first, while the listener and the session it was given still live. A
        // test that destroyed it already has nulled the pointer, and deleting null does nothing.
        delete banner;
        banner = nullptr;
        // A fetch still under way ends before the listener is stopped. The result is not checked,
        // so a timeout simply moves on to stop().
        FakeService::waitFor([&] { return !listener->isFetching(); });
        listener->stop();
        // The session is null when a test ended before starting one.
        if (session) {
            EXPECT_TRUE(waitUntilIdle(*session));
        }
        // Left to the fixture's destructor, the session would outlive the base's TearDown(); it
        // ends here, before the base takes its surroundings down.
        session.reset();
        SessionFixture::TearDown();
    }

    // Starts the session, then a banner over it. On return with signedIn true, the first fetch is
    // over and notification taps can be received.
    void build(bool signedIn)
    {
        session = startSession(signedIn);
        banner = new AiPendingBanner(*session, host, listener.get(), &notifications, &pushTokens);
        banner->setSecurityService(&security);
        layout->addWidget(banner);
        // Signed out, the listener never starts, so waiting for a fetch would only run into the
        // timeout.
        if (signedIn) {
            // The first fetch of the started listener has ended.
            ASSERT_TRUE(FakeService::waitFor([&] { return !fake.requests("/api/ai-auth/pending").empty(); }));
            // A request seen at the server does not mean its reply has been handled, so the end of
            // the fetch is awaited separately. Otherwise a test that counts fetches could start in
            // the middle of one.
            ASSERT_TRUE(FakeService::waitFor([&] { return !listener->isFetching() && notifications.isInitialized(); }));
        }
    }

    QString title() const { return banner->findChild<QLabel *>(u"ai_pending_banner_title"_s)->text(); }
    // Returns the label, not its text, since the text format is checked as well.
    QLabel *reasonLabel() const { return banner->findChild<QLabel *>(u"ai_pending_banner_reason"_s); }

    // Null while no sheet is open. It is searched anew on each call, so no pointer to a closed
    // sheet is kept.
    AiConsentSheet *sheet() const { return host->findChild<AiConsentSheet *>(u"ai_consent_sheet"_s); }

    // Declared first and so destroyed last, with its child widgets, after the listener, the
    // services and the session. This is why TearDown() deletes the banner by hand.
    QWidget window;
    QWidget *host = nullptr;
    QVBoxLayout *layout = nullptr;
    // The order of these four matters, as members are initialised as declared: the host and the
    // notification service take the messenger, and the token coordinator takes the notification
    // service.
    ChannelMessenger aiMessenger;
    BannerAiHost aiHost{&aiMessenger};
    AiLocalNotificationService notifications{&aiMessenger};
    AiPushTokenCoordinator pushTokens{notifications};
    std::unique_ptr<AiAuthPushListener> listener;
    std::unique_ptr<CountingSession> session;
    // Its parent widget owns it as well; code that destroys it by another way must set this to
    // null, or TearDown() deletes it twice.
    AiPendingBanner *banner = nullptr;
};

TEST_F(AiPendingBannerTest, OneRequestNamesItsAgentAndSiteSeveralAreCountedAndAClickOpensTheFirst)
{
    build(true);
    // The one reference is the banner's own. Signed in but with nothing waiting, the banner stays
    // hidden.
    EXPECT_EQ(listener->retainCount(), 1);
    EXPECT_FALSE(banner->isVisible());

    fake.addAiRequest(
        account,
        Json{{"agentName", nullptr}, {"targetDomain", "www.example.com"}, {"reason", "Deploy <b>the</b> site"}});
    ASSERT_EVENTUALLY_WITHIN(banner->isVisible(), 10000);
    EXPECT_EQ(title(), u"AI Agent requests www.example.com credentials"_s);
    // Texts from agents are never read as markup.
    EXPECT_EQ(reasonLabel()->text(), u"Deploy <b>the</b> site"_s);
    // text() returns the raw string under either format, so only this check proves that the tags
    // are not rendered.
    EXPECT_EQ(reasonLabel()->textFormat(), Qt::PlainText);

    // With these two the list holds three, and the title changes from naming the agent to
    // counting.
    fake.addAiRequest(account, Json{{"agentName", "Claude"}, {"reason", "second"}});
    fake.addAiRequest(account, Json{{"agentName", "Cursor"}, {"reason", "third"}});
    ASSERT_EVENTUALLY_EQ_WITHIN(banner->pending().size(), 3, 10000);
    EXPECT_EQ(title(), u"3 AI credential requests awaiting your approval"_s);
    // Compared with the first listed request, not with a fixed text, so the test does not depend
    // on the order in which the service lists them.
    EXPECT_EQ(reasonLabel()->text(), banner->pending().first().reason());

    QStringList reviews;
    QObject::connect(banner, &AiPendingBanner::reviewRequested,
                     [&](const AiAuthRequestInfo &request) { reviews.append(request.id()); });
    QTest::mouseClick(banner, Qt::LeftButton);
    // No wait is needed: the signal is emitted during the click.
    ASSERT_EQ(reviews.size(), 1);
    EXPECT_EQ(reviews.at(0), banner->pending().first().id());

    // The consent sheet opens for it; closing it ends the review.
    EXPECT_TRUE(banner->isReviewOpen());
    // The review counts as open right after the click, while the sheet may take longer to appear.
    ASSERT_EVENTUALLY_WITHIN(sheet() != nullptr, 10000);
    EXPECT_EQ(sheet()->request().id(), reviews.at(0));
    QTest::mouseClick(sheet()->findChild<QPushButton *>(u"btn_close_ai_consent_sheet"_s), Qt::LeftButton);
    ASSERT_EVENTUALLY_WITHIN(!banner->isReviewOpen(), 10000);
    // Closing the sheet is neither an approval nor a rejection: the service has received no
    // decision.
    EXPECT_TRUE(fake.aiDecisions(account).empty());
}

TEST_F(AiPendingBannerTest, ANotificationTapForAnUnlistedRequestFetchesAndOpensIt)
{
    build(true);
    // The last argument, false, keeps the banner from learning of the request by itself, so the
    // tap has to bring it in.
    const std::string id = fake.addAiRequest(account, Json{{"agentName", "Claude"}}, false);
    // build() has fetched already, so the tap's fetch is counted relative to this number.
    const auto fetchesBefore = fake.requests("/api/ai-auth/pending").size();
    QStringList reviews;
    QObject::connect(banner, &AiPendingBanner::reviewRequested,
                     [&](const AiAuthRequestInfo &request) { reviews.append(request.id()); });

    QVariantMap tap{{u"requestId"_s, QString::fromStdString(id)}};
    // Sent from the host side, the way the platform reports a tap to the app.
    runSync(aiMessenger.send(ChannelMessenger::Side::Host, ChannelNames::aiNotifications(), u"onNotificationTapped"_s,
                             QVariant(tap)));
    ASSERT_EVENTUALLY_EQ_WITHIN(reviews.size(), 1, 10000);
    EXPECT_EQ(reviews.at(0), QString::fromStdString(id));
    EXPECT_EQ(fake.requests("/api/ai-auth/pending").size(), fetchesBefore + 1);
    ASSERT_EVENTUALLY_WITHIN(sheet() != nullptr, 10000);
    Overlay::close(sheet());
    ASSERT_EVENTUALLY_WITHIN(!banner->isReviewOpen(), 10000);
    // Counted afresh, so that fetches made up to the closing of the sheet do not count for the
    // second tap.
    const auto afterClose = fake.requests("/api/ai-auth/pending").size();

    // A tap for a request that no longer waits opens nothing.
    QVariantMap gone{{u"requestId"_s, u"req-unknown"_s}};
    runSync(aiMessenger.send(ChannelMessenger::Side::Host, ChannelNames::aiNotifications(), u"onNotificationTapped"_s,
                             QVariant(gone)));
    // To show that nothing opens, the test first waits for the one fetch the tap causes and for
    // its end; only then does an unchanged review count mean anything.
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.requests("/api/ai-auth/pending").size() == afterClose + 1; }));
    ASSERT_TRUE(FakeService::waitFor([&] { return !listener->isFetching(); }));
    EXPECT_EQ(reviews.size(), 1);
}

// A request that expires (or is decided on another device) while its sheet is
// open leaves the sheet unable to decide: no button offers what the service
// would refuse, and the sheet says why.
TEST_F(AiPendingBannerTest, AnOpenSheetStopsOfferingADecisionOnceItsRequestExpires)
{
    build(true);
    const std::string id = fake.addAiRequest(account, Json{{"agentName", "Claude"}, {"targetDomain", "example.com"}});
    ASSERT_TRUE(FakeService::waitFor([&] { return banner->isVisible(); }));
    QTest::mouseClick(banner, Qt::LeftButton);
    ASSERT_TRUE(FakeService::waitFor([&] { return sheet() != nullptr; }));
    // Both pointers are kept across the expiry, so the checks below are on the very buttons that
    // were enabled before.
    auto *reject = sheet()->findChild<QPushButton *>(u"ai_reject_btn"_s);
    auto *rejectAndBlock = sheet()->findChild<QPushButton *>(u"ai_reject_and_block_btn"_s);
    ASSERT_TRUE(reject && rejectAndBlock);
    EXPECT_TRUE(reject->isEnabled());

    // The status changes only at the fake service; the open sheet has to find out through the
    // app's own traffic.
    fake.setAiRequestStatus(account, id, "EXPIRED");
    // (A QTRY macro that times out only returns: gtest would not see it.)
    ASSERT_TRUE(FakeService::waitFor([&] { return !reject->isEnabled(); }));
    // Checked without another wait: once one decision button is disabled, the others must be too.
    EXPECT_FALSE(rejectAndBlock->isEnabled());
    EXPECT_FALSE(sheet()->findChild<QPushButton *>(u"ai_approve_btn"_s)->isEnabled());
    EXPECT_EQ(sheet()->errorText(),
              std::optional<QString>(u"This request has expired or was handled on another device; it can no longer "
                                     u"be decided"_s));
    // Pressing anyway sends nothing.
    runSync(sheet()->reject(false));
    // reject() was called directly, past the disabled button, so it is the sheet itself that holds
    // the decision back.
    EXPECT_TRUE(fake.aiDecisions(account).empty());
    // The close button still closes it.
    QTest::mouseClick(sheet()->findChild<QPushButton *>(u"btn_close_ai_consent_sheet"_s), Qt::LeftButton);
    ASSERT_TRUE(FakeService::waitFor([&] { return !banner->isReviewOpen(); }));
}

TEST_F(AiPendingBannerTest, HoldsTheListenerOnlyWhileSignedIn)
{
    build(false);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(listener->retainCount(), 0);
    EXPECT_FALSE(listener->isStarted());
    // A banner that took no reference must not give one back: the count stays at 0.
    delete banner;
    banner = nullptr;
    EXPECT_EQ(listener->retainCount(), 0);
}

// With a request waiting, the last release empties the list at once: the
// banner being destroyed must not hear it.
TEST_F(AiPendingBannerTest, DisposingTheBannerReleasesItsReference)
{
    // Added before the session starts, so the first fetch already lists it and no announcement is
    // needed.
    fake.addAiRequest(account, Json{{"agentName", "Claude"}, {"targetDomain", "example.com"}}, false);
    build(true);
    EXPECT_TRUE(listener->isStarted());
    ASSERT_TRUE(FakeService::waitFor([&] { return banner->pending().size() == 1; }));
    delete banner;
    banner = nullptr;
    // The count falls from 1 to 0, and that last release also stops the listener.
    EXPECT_EQ(listener->retainCount(), 0);
    EXPECT_FALSE(listener->isStarted());
}

} // namespace

TEST_F(AiPendingBannerTest, ANotificationTapBehindTheAppLockOpensTheReviewOnlyAfterTheUnlock)
{
    // The banner sits in the app lock, as on the home screen.
    AppStorage::instance().setBoolSync(StorageKeys::isBiometricEnabled, true);
    // Each prompt stays open until releasePrompt(). The outcomes are used in order: refused for
    // the start-up prompt, accepted for the one the tap causes.
    ownerCheck->holdPrompts = true;
    ownerCheck->nextOutcomes = {FakeDeviceOwnerAuthenticator::Outcome::refused,
                                FakeDeviceOwnerAuthenticator::Outcome::accepted};
    AppLifecycle lifecycle;
    session = startSession(true);
    // build() would put the banner straight into the host; here it goes on a page that the guard
    // can hide.
    auto *page = new QWidget();
    auto *pageLayout = new QVBoxLayout(page);
    banner = new AiPendingBanner(*session, page, listener.get(), &notifications, &pushTokens);
    // Banner and guard share one security service, so the unlock a tap asks for is the one that
    // lifts the guard's lock.
    banner->setSecurityService(&security);
    pageLayout->addWidget(banner);
    auto *guard = new AuthGuard(page, {}, host, &security, &lifecycle);
    layout->addWidget(guard);
    ASSERT_TRUE(FakeService::waitFor([&] { return !listener->isFetching() && notifications.isInitialized(); }));
    ASSERT_TRUE(guard->state()->isLocked());
    // The start-up prompt is answered: refused, the app stays locked.
    ASSERT_TRUE(FakeService::waitFor([&] { return ownerCheck->openPrompts == 1; }));
    ownerCheck->releasePrompt();
    ASSERT_TRUE(FakeService::waitFor([&] { return !guard->state()->showsAuthenticating(); }));
    ASSERT_TRUE(guard->state()->isLocked());

    const std::string id = fake.addAiRequest(account, Json{{"agentName", "Claude"}});
    // The listener works behind the lock too: the request is listed although the banner is out of
    // sight.
    ASSERT_TRUE(FakeService::waitFor([&] { return banner->pending().size() == 1; }));
    QStringList reviews;
    QObject::connect(banner, &AiPendingBanner::reviewRequested,
                     [&](const AiAuthRequestInfo &request) { reviews.append(request.id()); });
    QVariantMap tap{{u"requestId"_s, QString::fromStdString(id)}};
    runSync(aiMessenger.send(ChannelMessenger::Side::Host, ChannelNames::aiNotifications(), u"onNotificationTapped"_s,
                             QVariant(tap)));

    // The tap offers the unlock; nothing of the vault opens meanwhile.
    ASSERT_TRUE(FakeService::waitFor([&] { return ownerCheck->openPrompts == 1; }));
    // openPrompts counts those held now, prompts those asked so far: the start-up one and the
    // tap's.
    EXPECT_EQ(ownerCheck->prompts.size(), 2);
    EXPECT_TRUE(reviews.isEmpty());
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(guard->lockView()->isVisible());
    EXPECT_FALSE(banner->isVisible());

    ownerCheck->releasePrompt();
    // Comparing the whole list also shows that the tap, kept through the unlock, opens its review
    // once.
    ASSERT_EVENTUALLY_EQ_WITHIN(reviews, QStringList{QString::fromStdString(id)}, 10000);
    EXPECT_FALSE(guard->state()->isLocked());
    ASSERT_EVENTUALLY_WITHIN(sheet() != nullptr && sheet()->isVisible(), 10000);
    Overlay::close(sheet());
    ASSERT_EVENTUALLY_WITHIN(!banner->isReviewOpen(), 10000);
    // The guard uses the local lifecycle, so it goes before that leaves scope. The page and its
    // banner go with it, hence the null for TearDown().
    delete guard;
    banner = nullptr;
}

// A banner showing while the language and the theme switch: its title and
// pill are derived again from the requests in the new language, and its
// colours are the new theme's.
TEST_F(AiPendingBannerTest, TheBannerFollowsALiveLanguageAndThemeSwitch)
{
    build(true);
    fake.addAiRequest(account, Json{{"agentName", "Claude"}, {"targetDomain", "www.example.com"}});
    fake.addAiRequest(account, Json{{"agentName", "Cursor"}, {"targetDomain", "example.org"}});
    ASSERT_EVENTUALLY_WITHIN(banner->isVisible() && banner->pending().size() == 2, 10000);
    const auto pill = [&] { return banner->findChild<QLabel *>(u"ai_pending_banner_pill"_s)->text(); };
    // The window starts in English, so the passes cover a switch to Chinese, back, and to Chinese
    // again.
    for (const bool zh : {true, false, true}) {
        SCOPED_TRACE(zh ? "to Chinese" : "to English");
        const QLocale locale = zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English);
        liveswitch::switchLanguage(&window, locale);
        // Expected texts come from the same catalogue in the new locale, with 2 for the two
        // requests.
        const AppLocalizations texts(locale);
        EXPECT_EQ(title(), texts.aiPendingBannerMultiple(2));
        EXPECT_EQ(pill(), texts.aiBtnApproveNow());
        EXPECT_EQ(banner->accessibleName(), texts.aiPendingBannerMultiple(2));
        // The language flag also picks the theme, so each pass switches both.
        liveswitch::switchTheme(zh);
        EXPECT_TRUE(banner->styleSheet().contains(AppTheme::colors(zh).accentContainer.name()))
            << banner->styleSheet().toStdString();
        const QStringList stale = liveswitch::staleColours(banner, zh);
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u" | "_s).toStdString();
    }
    // The theme belongs to the whole application and would leak into later tests; the language was
    // set on this window only.
    AppTheme::apply(qApp, AppThemeMode::light);
}
