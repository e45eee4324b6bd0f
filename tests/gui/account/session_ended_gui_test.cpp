// When the service no longer knows the session (the account was deleted on
// another device): the event stream's 401 and a save's 401 sign this device
// out at once, keep its records and waiting changes, tell the user so and
// offer to sign in again; the settings page no longer says the sync is fine.

#include "gui/app_home_host.h"
#include "gui/auth_test_fixture.h"

#include "core/api/api_client.h"
#include "core/repositories/vault_repository.h"
#include "core/services/ai/ai_auth_api_service.h"
#include "features/auth/login_screen.h"
#include "features/settings/settings_screen.h"
#include "features/totp/home/home_screen.h"
#include "support/session_idle.h"
#include "support/wait_until.h"
#include "widgets/app_toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace authtest;

namespace {

TotpRecord endedSessionRecord(const QString &name)
{
    return TotpRecord().copyWith({.name = name, .issuer = u"Acme"_s, .secret = u"JBSWY3DPEHPK3PXP"_s});
}

class SessionEndedTest : public AuthFixture
{
protected:
    void TearDown() override
    {
        AppToast::hide();
        if (window) window->close();
        flushDeletes();
        AuthFixture::TearDown();
    }

    // Alice signed in with one record on the service, the home screen shown
    // as the app builds it, the event stream up.
    HomeScreen *signedInHome()
    {
        startController();
        runSync(controller->login(u"alice"_s, u"secret1"_s));
        runSync(controller->saveRecord(endedSessionRecord(u"kept"_s)));
        HomeScreen *home = addAppHome(*controller, showWindow(QSize(960, 680)), host);
        expose();
        return home;
    }

    // The stream up and the session caught up with its save's own stamp:
    // otherwise the stream's ready event (which may come a moment after the
    // stream is up) starts a sync that would meet a refusal first.
    void caughtUp()
    {
        ASSERT_TRUE(waitFor([&] { return realtimeClient.isConnected(); }));
        runSync(controller->refreshRecords());
        ASSERT_TRUE(waitFor([&] { return sessionIdle(*controller); }));
    }

    QWidget *dialog() const
    {
        auto *box = host->findChild<QWidget *>(u"session_ended_dialog"_s);
        return box && box->isVisible() ? box : nullptr;
    }

    QWidget *host = nullptr;
};

} // namespace

namespace {

// Where the refusal of the ended session is met.
enum class RefusedBy { eventStream, save, passwordChange, accountDeletion, vaultRequest, agentList };

struct SessionEndedCase
{
    const char *name;
    RefusedBy road;
    const char *message; // what the dialog says
    int records;         // records on this device afterwards
    int waiting;         // changes still waiting on this device
};

void PrintTo(const SessionEndedCase &c, std::ostream *out)
{
    *out << c.name;
}

constexpr const char *kEndedKeepingOne =
    "The server no longer accepts this device's sign-in: the account may have been deleted, or signed out on "
    "another device. The 1 token on this device is kept.";

class SessionEndedByTest : public SessionEndedTest, public ::testing::WithParamInterface<SessionEndedCase>
{
};

} // namespace

TEST_P(SessionEndedByTest, SignsOutAtOnceKeepsEverythingAndOffersTheSignIn)
{
    const SessionEndedCase &c = GetParam();
    signedInHome();
    ASSERT_NO_FATAL_FAILURE(caughtUp());
    const QString token = *client->token();
    if (c.road == RefusedBy::eventStream) {
        // The account goes on the service: its session and stream end.
        fake.revokeToken(token.toStdString());
    } else {
        // Only the request of the road can meet the refusal: the stream does
        // not come back, and the AI listener's pull of waiting requests finds
        // the service busy.
        fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
        fake.scriptFault("/api/ai-auth/pending", FakeFault::error(503, "busy").always());
        fake.revokeToken(token.toStdString());
        ASSERT_TRUE(waitFor([&] { return !realtimeClient.isConnected(); }));
        EXPECT_TRUE(controller->user());
        // The request itself fails as it always did; the session ends beside it.
        const auto refusedStatus = [](const auto &run) -> std::optional<int> {
            try {
                run();
            } catch (const ApiException &error) {
                return error.statusCode();
            }
            return std::nullopt;
        };
        switch (c.road) {
        case RefusedBy::save:
            runSync(controller->saveRecord(endedSessionRecord(u"made after"_s)));
            break;
        case RefusedBy::passwordChange:
            EXPECT_EQ(refusedStatus([&] { runSync(controller->changePassword(u"secret9"_s, u"secret1"_s)); }), 401);
            break;
        case RefusedBy::accountDeletion:
            EXPECT_EQ(refusedStatus([&] { runSync(controller->deleteAccount(u"secret1"_s)); }), 401);
            break;
        case RefusedBy::vaultRequest: {
            VaultRepository vault(client.get());
            EXPECT_EQ(refusedStatus([&] { (void)runSync(vault.verifyVaultPassword(u"not the hash"_s)); }), 401);
            break;
        }
        case RefusedBy::agentList: {
            AiAuthApiService agents(client.get());
            EXPECT_EQ(refusedStatus([&] { (void)runSync(agents.listAgents()); }), 401);
            break;
        }
        case RefusedBy::eventStream:
            break;
        }
    }

    ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
    EXPECT_FALSE(controller->user());
    EXPECT_FALSE(client->token());
    EXPECT_TRUE(controller->isOffline());
    EXPECT_FALSE(realtimeClient.isRunning());
    // What reached the service once the session was gone, should another
    // request than the road's have met the refusal first.
    std::string afterRevoke;
    for (const RecordedRequest &request : fake.requests())
        if (request.header("Authorization") == "Bearer " + token.toStdString())
            afterRevoke += request.method + " " + request.path + "; ";
    EXPECT_EQ(dialog()->findChild<QLabel *>(u"session_ended_message"_s)->text().toStdString(), c.message)
        << afterRevoke;
    EXPECT_EQ(controller->records().size(), c.records);
    EXPECT_EQ(runSync(controller->waitingChangeCount()), c.waiting);
    // Told once: the notice is taken.
    EXPECT_FALSE(controller->sessionEndedNotice());

    QTest::mouseClick(dialog()->findChild<QPushButton *>(u"btn_session_ended_sign_in"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        auto *login = host->findChild<LoginScreen *>();
        return login && login->isVisible();
    }));
    // Signing in again sends what waited.
    fake.clearFaults();
    runSync(controller->login(u"alice"_s, u"secret1"_s));
    ASSERT_TRUE(controller->user());
    ASSERT_TRUE(waitFor([&] { return sessionIdle(*controller); }));
    EXPECT_EQ(fake.records(alice).size(), std::size_t(c.records));
    EXPECT_EQ(runSync(controller->waitingChangeCount()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SessionEndedByTest,
    ::testing::Values(SessionEndedCase{"TheEventStream", RefusedBy::eventStream, kEndedKeepingOne, 1, 0},
                      SessionEndedCase{"ASave", RefusedBy::save,
                                       "The server no longer accepts this device's sign-in: the account may have "
                                       "been deleted, or signed out on another device. The 2 tokens on this device "
                                       "are kept, and 1 change not yet synced will be sent after you sign in again.",
                                       2, 1},
                      SessionEndedCase{"APasswordChange", RefusedBy::passwordChange, kEndedKeepingOne, 1, 0},
                      SessionEndedCase{"AnAccountDeletion", RefusedBy::accountDeletion, kEndedKeepingOne, 1, 0},
                      SessionEndedCase{"AVaultRequest", RefusedBy::vaultRequest, kEndedKeepingOne, 1, 0},
                      SessionEndedCase{"AnAgentList", RefusedBy::agentList, kEndedKeepingOne, 1, 0}),
    [](const ::testing::TestParamInfo<SessionEndedCase> &caseInfo) { return std::string(caseInfo.param.name); });

// A wrong password is the answer to a password check, not the end of the
// session: the operation fails, the device stays signed in and listening.
TEST_F(SessionEndedTest, AWrongPasswordLeavesTheSessionAsItWas)
{
    signedInHome();
    ASSERT_TRUE(waitFor([&] { return realtimeClient.isConnected(); }));
    const QString token = *client->token();
    std::optional<int> status;
    try {
        runSync(controller->changePassword(u"secret9"_s, u"not secret1"_s));
    } catch (const ApiException &error) {
        status = error.statusCode();
    }
    EXPECT_EQ(status, 403);
    VaultRepository vault(client.get());
    EXPECT_FALSE(runSync(vault.verifyVaultPassword(u"not the hash"_s)));
    // The next save reaches the service: had a refusal been queued, it would
    // have ended the session by now. A save made while the start's sync still
    // runs is sent when that sync ends.
    runSync(controller->saveRecord(endedSessionRecord(u"after the checks"_s)));
    ASSERT_EVENTUALLY_EQ(fake.records(alice).size(), std::size_t(2));
    EXPECT_TRUE(controller->user());
    EXPECT_EQ(client->token(), token);
    EXPECT_FALSE(controller->sessionEndedNotice());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(realtimeClient.isRunning());
}

namespace {

// As the app's removal does: its failure is logged, never the sign-out's.
QCoro::Task<> removeEndedSessionPushToken(ApiClient *api)
{
    AiAuthApiService service(api);
    try {
        QCoro::Task<> removing = service.unregisterPushToken(u"push-token-1"_s);
        co_await removing;
    } catch (const ApiException &error) {
        qWarning() << "push token removal failed:" << error.statusCode().value_or(0);
    }
}

} // namespace

// Signing out of a session the service already ended: the removal of the
// push token on the way out meets the refusal, but the user is ending the
// session here; the sign-out goes on as asked, with no news of an end
// elsewhere.
TEST_F(SessionEndedTest, SigningOutOfAnEndedSessionIsNoNewsOfItsEnd)
{
    signedInHome();
    ASSERT_NO_FATAL_FAILURE(caughtUp());
    fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
    fake.scriptFault("/api/ai-auth/pending", FakeFault::error(503, "busy").always());
    fake.revokeToken(client->token()->toStdString());
    ASSERT_TRUE(waitFor([&] { return !realtimeClient.isConnected(); }));
    pushTokenRemoval = [](ApiClient *api) { return removeEndedSessionPushToken(api); };
    std::size_t removals = 0;
    runSync(controller->logout());
    for (const RecordedRequest &request : fake.requests())
        removals += request.path.rfind("/api/ai-auth/push-tokens", 0) == 0 ? 1 : 0;
    EXPECT_EQ(removals, std::size_t(1));
    ASSERT_TRUE(waitFor([&] { return !controller->isBusy(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->user());
    EXPECT_FALSE(client->token());
    EXPECT_FALSE(controller->sessionEndedNotice());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(controller->records().size(), 1);
}

// The settings page over a session the service ended says offline, not "in
// sync", from the moment the stream is refused.
TEST_F(SessionEndedTest, SettingsNoLongerSayTheSyncIsNormal)
{
    HomeScreen *home = signedInHome();
    ASSERT_TRUE(waitFor([&] { return realtimeClient.isConnected(); }));
    QTest::mouseClick(home->findChild<QPushButton *>(u"btn_home_settings"_s), Qt::LeftButton);
    QLabel *badge = nullptr;
    ASSERT_TRUE(waitFor([&] {
        badge = host->findChild<QLabel *>(u"settings_sync_badge"_s);
        return badge && badge->isVisible() && badge->property("state").toString() == u"normal"_s;
    }));
    fake.revokeToken(client->token()->toStdString());
    ASSERT_TRUE(waitFor([&] { return badge->property("state").toString() == u"offline"_s; }));
    EXPECT_FALSE(controller->user());
    EXPECT_EQ(controller->records().size(), 1);
}

namespace {

// A dialog of the signed-in account opened from the settings page, and how
// its session ends while it is open.
struct EndedUnderDialogCase
{
    const char *name;
    const char *tile;    // the settings tile that opens it
    const char *overlay; // the dialog's overlay
    // The dialog's own request meets the refusal (else the event stream's).
    bool refusedByItsOwnRequest;
};

void PrintTo(const EndedUnderDialogCase &c, std::ostream *out)
{
    *out << c.name;
}

class SessionEndedUnderDialogTest : public SessionEndedTest, public ::testing::WithParamInterface<EndedUnderDialogCase>
{
protected:
    // The open overlay of that name, not on its way out.
    QWidget *openOverlay(const char *name) const
    {
        for (auto *entry : host->findChildren<OverlayEntry *>(QString::fromLatin1(name)))
            if (entry->isVisible() && !entry->isClosing()) return entry;
        return nullptr;
    }

    QWidget *shownChild(const QString &name) const
    {
        for (QWidget *w : host->findChildren<QWidget *>(name))
            if (w->isVisible() && !rectEmpty(w)) return w;
        return nullptr;
    }

    static bool rectEmpty(const QWidget *w) { return w->rect().isEmpty(); }
};

} // namespace

// The dialogs of the account close with its session: none is left under the
// ended-session dialog, nor there still after signing in again.
TEST_P(SessionEndedUnderDialogTest, TheDialogClosesWithTheSession)
{
    const EndedUnderDialogCase &c = GetParam();
    HomeScreen *home = signedInHome();
    ASSERT_NO_FATAL_FAILURE(caughtUp());
    QTest::mouseClick(home->findChild<QPushButton *>(u"btn_home_settings"_s), Qt::LeftButton);
    QWidget *tile = nullptr;
    ASSERT_TRUE(waitFor([&] { return (tile = shownChild(QString::fromLatin1(c.tile))) != nullptr; }));
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return openOverlay(c.overlay) != nullptr; }));

    const QString token = *client->token();
    if (c.refusedByItsOwnRequest) {
        // The change of password, sent from the dialog with its fields filled.
        fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
        fake.scriptFault("/api/ai-auth/pending", FakeFault::error(503, "busy").always());
        fake.revokeToken(token.toStdString());
        ASSERT_TRUE(waitFor([&] { return !realtimeClient.isConnected(); }));
        if (QWidget *tab = shownChild(u"change_password_tab_old"_s)) QTest::mouseClick(tab, Qt::LeftButton);
        for (const auto &[field, text] :
             {std::pair{u"change_password_current"_s, u"secret1"_s}, std::pair{u"change_password_new"_s, u"secret9"_s},
              std::pair{u"change_password_confirm"_s, u"secret9"_s}}) {
            auto *edit = qobject_cast<QLineEdit *>(shownChild(field));
            ASSERT_TRUE(edit) << field.toStdString();
            edit->setText(text);
        }
        QTest::mouseClick(shownChild(u"change_password_submit"_s), Qt::LeftButton);
    } else {
        fake.revokeToken(token.toStdString());
    }

    ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
    EXPECT_FALSE(controller->user());
    EXPECT_EQ(openOverlay(c.overlay), nullptr) << "left under the ended-session dialog";

    QTest::mouseClick(dialog()->findChild<QPushButton *>(u"btn_session_ended_sign_in"_s), Qt::LeftButton);
    fake.clearFaults();
    runSync(controller->login(u"alice"_s, u"secret1"_s));
    ASSERT_TRUE(controller->user());
    flushDeletes();
    EXPECT_EQ(openOverlay(c.overlay), nullptr) << "still there after signing in again";
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, SessionEndedUnderDialogTest,
    ::testing::Values(
        EndedUnderDialogCase{"ChangePassword", "settings_change_password_tile", "change_password_overlay", true},
        EndedUnderDialogCase{"ChangePasswordLeftOpen", "settings_change_password_tile", "change_password_overlay",
                             false},
        EndedUnderDialogCase{"DeleteAccount", "settings_delete_account_tile", "delete_account_overlay", false},
        EndedUnderDialogCase{"LogOut", "settings_logout_tile", "logout_confirm_overlay", false},
        EndedUnderDialogCase{"VaultSetup", "settings_vault_e2ee_tile", "vault_setup_overlay", false},
        EndedUnderDialogCase{"AiAgents", "settings_ai_agents_tile", "ai_agents_overlay", false}),
    [](const ::testing::TestParamInfo<EndedUnderDialogCase> &caseInfo) { return std::string(caseInfo.param.name); });
