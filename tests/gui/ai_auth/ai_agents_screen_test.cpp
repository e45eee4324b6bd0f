// The AI agents screen over the HTTPS fake: starting and stopping the
// service, binding an agent (token shown once, then only its prefix),
// revoking, lifting a domain block, and audit statuses the app does not know.

#include "support/session_fixture.h"

#include "core/localization/app_localizations_delegate.h"
#include "core/services/ai/ai_auth_api_service.h"
#include "core/services/ai/ai_auth_push_listener.h"
#include "core/services/ai/ai_local_notification_service.h"
#include "core/services/ai/ai_push_token_coordinator.h"
#include "core/utils/detached_task.h"
#include "features/ai_auth/ai_agents_screen.h"
#include "gui/live_switch_checks.h"
#include "gui/toast_text.h"
#include "support/wait_until.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace synctest;
using namespace sessiontest;

namespace {

// Plays the platform's side of the notification channel and answers every call with true, so the
// services on the same messenger get a reply without a real desktop.
class AgentsAiHost
{
public:
    explicit AgentsAiHost(ChannelMessenger *messenger)
        : m_channel(ChannelNames::aiNotifications(), ChannelMessenger::Side::Host, messenger)
    {
        m_channel.setMethodCallHandler(
            [](MethodCall) -> QCoro::Task<MethodResult> { co_return MethodResult::success(true); });
    }
    // The messenger is declared before this host in the fixture and outlives it, so the handler is
    // taken off before the channel goes.
    ~AgentsAiHost() { m_channel.setMethodCallHandler({}); }

private:
    MethodChannel m_channel;
};

// Sets up the window, the host widget and the listener, but leaves opening the screen to the test.
// A test can thus put requests on the fake server first and have them in the first load.
class AiAgentsScreenTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        window.resize(960, 680);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(&window);
        // Dialogs are looked up through this host as well as the screen's own widgets, so it has
        // to be the place where overlays open.
        OverlayLayer::markHost(host);
        layout->addWidget(host);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        listener = std::make_unique<AiAuthPushListener>(realtimeClient, notifications, pushTokens);
        hostLayout = new QVBoxLayout(host);
    }

    void TearDown() override
    {
        // The order below matters. The screen goes first because it holds the listener; then a
        // running fetch may finish, the listener stops, and only then does the base class take
        // down the session that both work on.
        AppToast::hide();
        delete screen;
        // Tests may have deleted the screen and set this to null already, in which case the delete
        // does nothing.
        screen = nullptr;
        FakeService::waitFor([&] { return !listener->isFetching(); });
        listener->stop();
        SessionFixture::TearDown();
    }

    void openScreen()
    {
        screen = new AiAgentsScreen(client.get(), {}, false, {}, host, listener.get(), &security);
        hostLayout->addWidget(screen);
        // The screen starts loading by itself when it is built, so tests begin only once that
        // first load is over.
        ASSERT_TRUE(FakeService::waitFor([&] { return !screen->isLoading(); }));
    }

    template <typename T> T *find(const QString &name) const
    {
        // The screen builds its body anew when its state changes, and the old widgets may still
        // wait for deletion under the same names. Flushing them first makes the lookup give the
        // current one. A pointer from an earlier call may be gone afterwards, so look widgets up
        // again after each change.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return host->findChild<T *>(name);
    }

    void click(const QString &name)
    {
        QPushButton *button = find<QPushButton>(name);
        // Leaves only this helper when the button is missing, which keeps the click from using a
        // null pointer.
        ASSERT_TRUE(button) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Binds an agent through the dialog, as a user would, keeps the token in the fixture and
    // returns the server's id. It works only for an account without agents, since it waits for a
    // list of exactly one and reads the first entry.
    int64_t bindAgent(const QString &typed)
    {
        // Detached, because the dialog's task cannot be waited for here: the clicks that end it
        // come from this same function.
        startDetached(screen->showCreateAgentDialog(), "test bind");
        EXPECT_TRUE(FakeService::waitFor([&] { return find<QLineEdit>(u"ai_bind_name_input"_s) != nullptr; }));
        find<QLineEdit>(u"ai_bind_name_input"_s)->setText(typed);
        click(u"ai_bind_generate"_s);
        EXPECT_TRUE(FakeService::waitFor([&] { return find<QLabel>(u"ai_bound_token"_s) != nullptr; }));
        // Copied before the Done button closes the dialog, since the token is not shown again.
        token = find<QLabel>(u"ai_bound_token"_s)->text();
        click(u"ai_bound_done"_s);
        // The list has to hold the new agent and the reload has to be over, or a later click could
        // hit a row about to be replaced.
        EXPECT_TRUE(FakeService::waitFor([&] { return screen->agents().size() == 1 && !screen->isLoading(); }));
        return fake.aiAgents(account).at(0)["id"].get<int64_t>();
    }

    QWidget window;
    QWidget *host = nullptr;
    QVBoxLayout *hostLayout = nullptr;
    // Members are built in this order and destroyed in reverse: the messenger comes before the
    // host and the services that use it, and the notifications come before the token coordinator.
    ChannelMessenger aiMessenger;
    AgentsAiHost aiHost{&aiMessenger};
    AiLocalNotificationService notifications{&aiMessenger};
    AiPushTokenCoordinator pushTokens{notifications};
    std::unique_ptr<AiAuthPushListener> listener;
    // Owned by the host widget through Qt's parent relation, but deleted by hand in TearDown so
    // that it lets go of the listener in time.
    AiAgentsScreen *screen = nullptr;
    QString token;
};

TEST_F(AiAgentsScreenTest, StartingAndStoppingTheServiceFollowsTheServer)
{
    openScreen();
    EXPECT_FALSE(screen->isServiceEnabled());
    ASSERT_TRUE(find<QPushButton>(u"btn_start_ai_auth_service"_s));
    click(u"btn_start_ai_auth_service"_s);
    // The state alone is not enough: the test also waits until the switch has settled before it
    // presses the other button.
    ASSERT_TRUE(FakeService::waitFor([&] { return screen->isServiceEnabled() && !screen->isToggling(); }));
    // The server keeps the opposite flag, so a running service means not frozen.
    EXPECT_FALSE(fake.aiFrozen(account));
    click(u"btn_stop_ai_auth_service"_s);
    ASSERT_TRUE(FakeService::waitFor([&] { return !screen->isServiceEnabled() && !screen->isToggling(); }));
    EXPECT_TRUE(fake.aiFrozen(account));
}

TEST_F(AiAgentsScreenTest, ABoundAgentShowsItsTokenOnceThenOnlyItsPrefixAndCanBeRevoked)
{
    openScreen();
    // The spaces around the name are there on purpose: the server must receive it trimmed.
    const int64_t id = bindAgent(u"  Claude Desktop  "_s);
    const auto agents = fake.aiAgents(account);
    EXPECT_EQ(agents.at(0)["agentName"], "Claude Desktop");
    EXPECT_FALSE(token.isEmpty());
    // The dialog itself shows the full token, so the search below makes sense only once it is
    // gone.
    ASSERT_TRUE(FakeService::waitFor([&] { return find<QLabel>(u"ai_bound_token"_s) == nullptr; }));
    // Only the prefix stays on screen.
    bool tokenShown = false;
    for (const QLabel *label : host->findChildren<QLabel *>())
        tokenShown = tokenShown || label->text().contains(token);
    EXPECT_FALSE(tokenShown);

    // Button names end in the server's id of the agent, which is why bindAgent returns it.
    click(u"btn_ai_revoke_"_s + QString::number(id));
    ASSERT_TRUE(FakeService::waitFor([&] { return find<QPushButton>(u"ai_revoke_confirm"_s) != nullptr; }));
    // Revoking takes two steps, and nothing is sent to the server before this confirmation.
    click(u"ai_revoke_confirm"_s);
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.aiAgents(account).at(0)["status"] == "revoked"; }));
    // A revoked agent stays in the list as inactive; the row does not disappear.
    ASSERT_TRUE(
        FakeService::waitFor([&] { return screen->agents().size() == 1 && !screen->agents().at(0).isActive(); }));
}

TEST_F(AiAgentsScreenTest, ABlockedDomainIsLiftedFromTheAgentRow)
{
    openScreen();
    const int64_t id = bindAgent(u"Bot"_s);
    const std::string request =
        fake.addAiRequest(account, Json{{"agentId", id}, {"targetDomain", "WWW.Example.COM"}}, false);
    AiAuthApiService api(client.get());
    // The block is made through the API and not on the screen, so the screen learns of it only
    // from the reload that follows.
    runSync(api.submitDecision(u"REJECT_AND_BLOCK"_s, QString::fromStdString(request)));
    runSync(screen->loadAll(true));
    ASSERT_EQ(screen->agents().at(0).blockedDomains().size(), 1);
    // The request named the domain in mixed case. The button's name uses the spelling from the
    // screen's list, so it is read from there and not written out.
    const QString domain = screen->agents().at(0).blockedDomains().at(0);
    click(u"btn_ai_unblock_"_s + QString::number(id) + u"_"_s + domain);
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.aiAgents(account).at(0)["blockedDomains"].empty(); }));
}

// The screen is the listener's last holder: closing its window with a
// request waiting empties the list at once, which the screen being destroyed
// must not hear (it rebuilt itself inside a dying window and crashed).
TEST_F(AiAgentsScreenTest, ClosingTheWindowWithARequestWaitingReleasesTheListener)
{
    fake.addAiRequest(account, Json{{"agentName", "Claude"}, {"targetDomain", "example.com"}}, false);
    // On the heap and without a parent, because deleting this window is the step under test.
    auto *other = new QWidget;
    AppLocalizationsDelegate::install(other, QLocale(QLocale::English, QLocale::UnitedStates));
    auto *layout = new QVBoxLayout(other);
    // Shares the fixture's listener. The fixture's own screen is not opened here, so this one is
    // its only holder.
    auto *own = new AiAgentsScreen(client.get(), {}, false, {}, other, listener.get(), &security);
    layout->addWidget(own);
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    ASSERT_TRUE(FakeService::waitFor([&] { return !own->isLoading() && listener->pending().size() == 1; }));
    // Puts the focus inside the window, so that destroying it also has to deal with a focused
    // button.
    own->findChild<QPushButton *>(u"btn_ai_agents_refresh"_s)->setFocus();
    // Destroys the screen along with its window. With the last holder gone the count falls to 0,
    // the listener stops and its list is emptied, all before delete returns.
    delete other;
    EXPECT_EQ(listener->retainCount(), 0);
    EXPECT_FALSE(listener->isStarted());
    EXPECT_TRUE(listener->pending().isEmpty());
}

TEST_F(AiAgentsScreenTest, AnUnknownAuditStatusIsShownAsItIs)
{
    // Added before the screen opens, so the first load already brings it.
    fake.addAiRequest(account, Json{{"status", "ESCALATED"}}, false);
    openScreen();
    // Without an entry the search below would have no label to look at.
    ASSERT_FALSE(screen->auditLogs().isEmpty());
    QStringList pills;
    for (const QLabel *label : host->findChildren<QLabel *>())
        if (label->objectName().startsWith(u"ai_audit_status_"_s)) pills.append(label->text());
    EXPECT_TRUE(pills.contains(u"ESCALATED"_s)) << pills.join(u","_s).toStdString();
}

// The pending card's row: the agent asks for the domain (no word after it
// in English) and the button reads "Review" / "审批".
TEST_F(AiAgentsScreenTest, APendingRowNamesTheAgentAndTheDomainAndOffersReview)
{
    fake.addAiRequest(account, Json{{"agentName", "Claude"}, {"targetDomain", "www.example.com"}}, false);
    const struct
    {
        bool zh;
        QString title;
        QString button;
    } cases[] = {
        {false, u"Claude requests www.example.com"_s, u"Review"_s},
        {true, u"Claude 申请 www.example.com 凭据"_s, u"审批"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zh ? "zh" : "en");
        // Set before openScreen(), so the screen is built in this language from the start;
        // switching while it shows is tested further down.
        AppLocalizationsDelegate::install(&window, c.zh ? QLocale(QLocale::Chinese, QLocale::China)
                                                        : QLocale(QLocale::English, QLocale::UnitedStates));
        openScreen();
        // Two waits, because the request reaches the listener first and the card shows it
        // afterwards.
        ASSERT_TRUE(FakeService::waitFor([&] { return listener->pending().size() == 1; }));
        ASSERT_TRUE(FakeService::waitFor([&] {
            // Looked up on each try, since a rebuild may replace the card between two of them.
            auto *card = find<QWidget>(u"ai_pending_requests_card"_s);
            return card && card->isVisible();
        }));
        auto *card = find<QWidget>(u"ai_pending_requests_card"_s);
        QStringList texts;
        for (const QLabel *label : card->findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_TRUE(texts.contains(c.title)) << texts.join(u" | "_s).toStdString();
        QPushButton *review = nullptr;
        // The request's id is not known here, so the button is found by the fixed start of its
        // name. There is one request and thus one such button.
        for (QPushButton *button : card->findChildren<QPushButton *>())
            if (button->objectName().startsWith(u"btn_ai_review_"_s)) review = button;
        ASSERT_TRUE(review);
        EXPECT_EQ(review->text(), c.button);
        // Makes room for the screen of the next language; the null keeps TearDown from deleting it
        // a second time.
        delete screen;
        screen = nullptr;
    }
}

} // namespace

// The screen in each of its states, opened in Chinese on the light theme,
// then switched to English and dark while it shows: the body is built again
// from its state (counts, pills, a request waiting) in the new language, a
// toast still showing follows, and no colour of the light theme is left.
TEST_F(AiAgentsScreenTest, EveryStateFollowsALiveLanguageAndThemeSwitch)
{
    // The theme belongs to the whole application, so it starts from light here and is put back to
    // light at the end for the tests that follow.
    AppTheme::apply(qApp, AppThemeMode::light);
    AppLocalizationsDelegate::install(&window, QLocale(QLocale::Chinese, QLocale::China));
    fake.addAiRequest(account, Json{{"agentName", "Claude"}, {"targetDomain", "example.com"}}, false);
    openScreen();
    ASSERT_TRUE(FakeService::waitFor([&] { return screen->pending().size() == 1; }));
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    const AppLocalizations en(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto shownHas = [&](const QString &text) { return liveswitch::shownTexts(screen).contains(text); };
    // A function and not a kept label, because the pill is replaced whenever the body is built
    // again.
    const auto pill = [&] { return find<QLabel>(u"ai_service_state_pill"_s)->text(); };

    // One state of the screen: act brings it about, and the two text functions take the strings to
    // use, so the same step is checked in Chinese and in English. An empty toast function means
    // that no toast is expected.
    struct Step
    {
        const char *name;
        std::function<void()> act;
        std::function<QString(const AppLocalizations &)> pill;
        std::function<QString(const AppLocalizations &)> toast;
    };
    // The order counts: "running" starts the service from the state that "off" has left untouched.
    const QList<Step> steps{
        {"off", [] {}, [](const AppLocalizations &t) { return t.aiStatusDisabledPill(); }, {}},
        {"running",
         [&] {
             click(u"btn_start_ai_auth_service"_s);
             ASSERT_TRUE(FakeService::waitFor([&] { return screen->isServiceEnabled() && !screen->isToggling(); }));
         },
         [](const AppLocalizations &t) { return t.aiStatusRunningPill(); },
         [](const AppLocalizations &t) { return t.aiToastServiceStarted(); }},
    };
    bool dark = false;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // The step before ended in English, so each one returns to Chinese before it acts.
        liveswitch::switchLanguage(&window, QLocale(QLocale::Chinese, QLocale::China));
        step.act();
        EXPECT_EQ(pill(), step.pill(zh));
        // A body built anew shows its widgets once their queued show ran.
        EXPECT_EVENTUALLY(shownHas(zh.aiSectionPending()));
        if (step.toast) {
            EXPECT_EQ(currentToastText(), step.toast(zh));
        }

        liveswitch::switchLanguage(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        // Checked without waiting: the new body must be in place when the language switch returns.
        EXPECT_EQ(pill(), step.pill(en));
        EXPECT_EQ(find<QPushButton>(u"btn_ai_agents_refresh"_s)->toolTip(), en.aiRetryLoad());
        EXPECT_EQ(find<QPushButton>(u"btn_ai_review_"_s + screen->pending().at(0).id())->text(),
                  buttonLabel(en.aiBtnReview()));
        // The last text contains a number, which shows that counts are filled in again and not
        // only the fixed headings.
        for (const QString &text : {en.aiAuthScreenTitle(), en.aiSectionPending(), en.aiSectionAgents(),
                                    en.aiSectionAuditLogs(), en.aiCountRecords(int(screen->auditLogs().size()))})
            EXPECT_EVENTUALLY(shownHas(text)) << text.toStdString();
        if (step.toast) {
            // The same toast, still showing, must have changed its language, as no new one was
            // raised.
            EXPECT_EQ(currentToastText(), step.toast(en));
        }
        // Catches any text that the checks above do not name but that was left in the old
        // language.
        const QStringList chinese = liveswitch::chineseTexts(screen);
        EXPECT_TRUE(chinese.isEmpty()) << chinese.join(u" | "_s).toStdString();

        // The value flips with each step, so "off" goes from light to dark and "running" from dark
        // back to light. Both directions are covered.
        dark = !dark;
        liveswitch::switchTheme(dark);
        const QStringList stale = liveswitch::staleColours(screen, dark);
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u" | "_s).toStdString();
        // No stale colour is only half of the proof; the card must also carry the surface colour
        // of the new theme.
        EXPECT_TRUE(
            find<QWidget>(u"ai_bound_agents_card"_s)->styleSheet().contains(AppTheme::colors(dark).surface.name()));
    }
    AppTheme::apply(qApp, AppThemeMode::light);
}
