// The AI consent sheet over the HTTPS fake and a fake device-owner check:
// approving seals and sends, a refused check or a wrong match code sends
// nothing, rejecting never prompts, a locked vault must be unlocked first,
// and only a strong match is chosen for the user. An agent outside the app
// (tests/data/ai_grant_agent.py) opens what an approval sent.

#include "support/session_fixture.h"

#include "core/localization/app_localizations_delegate.h"
#include "core/services/ai/ai_auth_api_service.h"
#include "core/services/ai/ai_grant_crypto_service.h"
#include "core/utils/strict_base64.h"
#include "core/utils/totp_generator.h"
#include "features/ai_auth/ai_consent_sheet.h"
#include "gui/live_switch_checks.h"
#include "support/ai_grant_agent.h"
#include "support/fake_timers.h"
#include "support/wait_until.h"
#include "widgets/app_icons.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

using namespace synctest;
using namespace sessiontest;

namespace {

// The fixture keeps one window with an overlay host and follows one sheet at a time. request()
// registers a request with the fake service and reads it back, open() shows a sheet for it and
// stores the running task in showing and the widget in current, and button() then looks inside
// current. A test drives the sheet by clicks or by calling approve() itself, then waits on a task
// before it reads what the fake recorded.
class AiConsentSheetTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        window.resize(900, 680);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(&window);
        // The host has to be marked before any sheet is shown, and it is also the parent under
        // which open() and sheet() look for sheets.
        OverlayLayer::markHost(host);
        layout->addWidget(host);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Acceptance is the default outcome; a test that wants a refusal or a held prompt changes
        // ownerCheck after this, before it calls approve().
        ownerCheck->outcome = FakeDeviceOwnerAuthenticator::Outcome::accepted;
        // Only the public half is kept, so a bundle sealed to this default key cannot be opened
        // here. A test that reads the bundle must put its own agent's key in this field before it
        // calls request().
        agentPublicKey = AiGrantCryptoService::instance().generateEphemeralKeyPair().senderPubKey;
        site = TotpRecord().copyWith({.id = 7,
                                      .name = u"alice"_s,
                                      .issuer = u"Example"_s,
                                      .secret = kSecret,
                                      .password = u"s3cret"_s,
                                      .websiteUrl = u"https://www.example.com"_s,
                                      .notes = u"never shared"_s});
    }

    // A test may end with its sheet still open, for example after a refused check. The sheet is
    // closed and deleted first because it was given the raw client pointer, which the base
    // fixture's teardown must not take from under it.
    void TearDown() override
    {
        if (auto *open = sheet()) Overlay::close(open);
        EXPECT_TRUE(FakeService::waitFor([&] {
            // Qt holds deferred deletes back from a plain processEvents() call, so they are sent
            // explicitly; otherwise a closed sheet could still be found as a child of the host.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !sheet();
        }));
        SessionFixture::TearDown();
    }

    // The request makes a round trip: it is added to the fake and fetched through the API service,
    // so the sheet gets an object built from a server reply. The current agentPublicKey replaces
    // any ephemeralPubKey in the given fields.
    AiAuthRequestInfo request(Json fields)
    {
        fields["ephemeralPubKey"] = agentPublicKey.toStdString();
        const std::string id = fake.addAiRequest(account, fields, false);
        AiAuthApiService api(client.get());
        return runSync(api.getRequestById(QString::fromStdString(id))).value();
    }

    AiConsentSheet *open(const AiAuthRequestInfo &info, QList<TotpRecord> records, bool locked = false,
                         AiConsentSheet::UnlockCallback unlock = {})
    {
        // The task must stay alive while the sheet is in use, so it is stored rather than dropped.
        // emplace() destroys the task of an earlier sheet, which is why tests that open several
        // let each one finish first.
        showing.emplace(
            AiConsentSheet::show(host, info, std::move(records), client.get(), locked, std::move(unlock), &security));
        AiConsentSheet *opened = nullptr;
        // The lookup goes by request id, not by object name, because an earlier sheet that is
        // closed but not yet deleted may still be a child of the host. It runs right after show(),
        // so the sheet has to exist before that coroutine first suspends.
        for (AiConsentSheet *candidate : host->findChildren<AiConsentSheet *>())
            if (candidate->request().id() == info.id()) opened = candidate;
        EXPECT_TRUE(opened);
        current = opened;
        return opened;
    }

    // Finds any sheet under the host, whichever request it shows, so a null result means that none
    // is left.
    AiConsentSheet *sheet() const { return host->findChild<AiConsentSheet *>(u"ai_consent_sheet"_s); }
    // Needs a sheet from open() that has not been deleted yet; current is not reset when its sheet
    // goes away.
    QPushButton *button(const QString &name) const { return current->findChild<QPushButton *>(name); }

    QWidget window;
    QWidget *host = nullptr;
    AiConsentSheet *current = nullptr;
    QString agentPublicKey;
    TotpRecord site;
    // Becomes ready when the sheet is finished, by a decision or by being closed. Tests that need
    // the decided request move the task out, after which it must not be waited on again.
    std::optional<QCoro::Task<std::optional<AiAuthRequestInfo>>> showing;
};

// The resolver is static, so this test needs neither the window nor the fake service.
TEST(AiConsentMatchCodes, OptionsFromTheServerOrFromTheKnownCode)
{
    struct Case
    {
        Json fields;
        QStringList chips;
    };
    // A list from the server keeps its order and its leading zero (31, 07, 55). A lone known code
    // is joined by two others and the chips come out in ascending order, so 47 stands first and ab
    // last. A required code with neither a value nor a list gives no chips at all.
    const std::vector<Case> cases = {
        {Json{{"matchCode", "47"}}, {u"47"_s, u"74"_s, u"98"_s}},
        {Json{{"matchCodeOptions", Json::array({"31", "07", "55"})}}, {u"31"_s, u"07"_s, u"55"_s}},
        {Json{{"matchCode", "ab"}}, {u"69"_s, u"93"_s, u"ab"_s}},
        {Json{{"matchCodeRequired", true}}, {}},
    };
    for (const auto &c : cases) {
        Json fields{{"id", "r"}, {"targetDomain", "example.com"}};
        // The case's fields are laid over the two base fields, so each case states only what
        // concerns the match code.
        for (const auto &[key, value] : c.fields.items())
            fields[key] = value;
        EXPECT_EQ(AiConsentSheet::resolveMatchCodeOptions(AiAuthRequestInfo::fromJson(fields)), c.chips)
            << c.fields.dump();
    }
}

TEST_F(AiConsentSheetTest, ApprovingAfterTheOwnerCheckSealsTheStrongMatchAndSendsTheDecision)
{
    const AiAuthRequestInfo info = request(Json{{"agentName", "Claude"},
                                                {"targetDomain", "www.example.com"},
                                                {"requestedScopes", Json::array({"account", "password", "totp_code"})},
                                                {"reason", "<i>log in</i>"}});
    AiConsentSheet *opened = open(info, {site});
    // The target equals the host of the record's website, so the sheet has already picked the
    // record and no click on a record is needed before approving.
    ASSERT_EQ(opened->selectedRecordId(), std::optional<qint64>(7));
    EXPECT_TRUE(opened->findChild<QWidget *>(u"ai_consent_high_risk_banner"_s));
    // The click goes through the real button, so its connection to the approval is covered too,
    // unlike in the tests that call approve() directly.
    QTest::mouseClick(button(u"ai_approve_btn"_s), Qt::LeftButton);
    // The longer limit covers the whole chain of owner check, sealing and the reply to the
    // decision.
    ASSERT_EVENTUALLY_WITHIN(showing->isReady(), 10000);
    const std::optional<AiAuthRequestInfo> decided = runSync(std::move(*showing));
    ASSERT_TRUE(decided);
    EXPECT_EQ(decided->status(), u"APPROVED"_s);
    ASSERT_EQ(ownerCheck->prompts.size(), 1);
    const auto decisions = fake.aiDecisions(account);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0]["decision"], "APPROVE");
    EXPECT_EQ(decisions[0]["grantMode"], "once");
    EXPECT_EQ(decisions[0]["selectedRecordId"], 7);
    // Only presence is checked here, since the private key for this bundle was not kept; the next
    // test opens the content.
    EXPECT_FALSE(decisions[0]["encryptedGrantBundle"].get<std::string>().empty());
}

// Approved twice from the sheet, each grant opens for the agent to exactly the
// requested fields, with the code of its issue time, and each under a sender
// key of its own.
TEST_F(AiConsentSheetTest, TheAgentOpensEachApprovedGrantToTheRequestedFieldsUnderItsOwnSenderKey)
{
    if (const std::optional<QString> missing = ai_agent::unavailableReason())
        GTEST_SKIP() << "The agent's side cannot run: " << missing->toStdString();
    const ai_agent::AgentKey agent = ai_agent::newAgentKey();
    ASSERT_FALSE(agent.privateHex.isEmpty());
    // This must come before request(), which copies the key into the request that the grant is
    // sealed for.
    agentPublicKey = agent.uncompressed;
    const Json fields{{"agentName", "Claude"},
                      {"targetDomain", "www.example.com"},
                      {"requestedScopes", Json::array({"account", "password", "totp_code"})}};
    QStringList senderKeys;
    // Counting from 1 makes approval equal to the number of decisions recorded so far: one after
    // the first pass, two after the second, with the newest at the back.
    for (size_t approval = 1; approval <= 2; ++approval) {
        open(request(fields), {site});
        QTest::mouseClick(button(u"ai_approve_btn"_s), Qt::LeftButton);
        ASSERT_EVENTUALLY_WITHIN(showing->isReady(), 10000);
        ASSERT_TRUE(runSync(std::move(*showing)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const auto decisions = fake.aiDecisions(account);
        ASSERT_EQ(decisions.size(), approval);
        std::vector<std::string> sentKeys;
        for (const auto &item : decisions.back().items())
            sentKeys.push_back(item.key());
        ASSERT_GE(sentKeys.size(), 3u);
        // The comparison covers order as well as names. Only the first three keys are pinned, so
        // further fields such as the selected record id may follow them.
        EXPECT_EQ(std::vector<std::string>(sentKeys.begin(), sentKeys.begin() + 3),
                  (std::vector<std::string>{"decision", "encryptedGrantBundle", "grantMode"}));

        const QString bundle = QString::fromStdString(decisions.back()["encryptedGrantBundle"].get<std::string>());
        const Json payload = ai_agent::openedPayload(bundle, agent);
        // The message operand is evaluated only if the assertion fails, so the agent is run a
        // second time just to report its error output.
        ASSERT_TRUE(payload.is_object()) << ai_agent::openGrant(bundle, agent).err.toStdString();
        std::vector<std::string> payloadKeys;
        for (const auto &item : payload.items())
            payloadKeys.push_back(item.key());
        // The list is exact, so an extra field fails the test: the record's notes and website must
        // not appear. The issuer and issue time come along unasked, and the totp_code scope also
        // brings the seconds for which the code stays valid.
        EXPECT_EQ(payloadKeys, (std::vector<std::string>{"issuer", "issuedAt", "account", "password", "totp_code",
                                                         "totp_valid_for_seconds"}));
        EXPECT_EQ(payload.value("issuer", ""), "Example");
        EXPECT_EQ(payload.value("account", ""), "alice");
        EXPECT_EQ(payload.value("password", ""), "s3cret");
        const QDateTime issuedAt =
            QDateTime::fromString(QString::fromStdString(payload.value("issuedAt", "")), Qt::ISODateWithMs);
        ASSERT_TRUE(issuedAt.isValid()) << payload.dump();
        // The expected code is computed for the issue time in the payload, not for the present, so
        // the test still holds if a new 30-second period starts between sealing and this line.
        EXPECT_EQ(payload.value("totp_code", ""), generateTotpCode(site, issuedAt).toStdString());
        // The fallback of -1 can never be a remaining time, so a missing field fails instead of
        // matching by chance.
        EXPECT_EQ(payload.value("totp_valid_for_seconds", -1), remainingSecondsForPeriod(30, issuedAt));

        // The bundle is Base64 around a JSON object that carries the sender key in the open. With
        // exceptions turned off, text that does not parse gives a discarded value, which the next
        // assertion catches.
        const Json outer = Json::parse(StrictBase64::decode(bundle).toStdString(), nullptr, false);
        ASSERT_TRUE(outer.is_object());
        senderKeys.append(QString::fromStdString(outer.value("senderPubKey", "")));
    }
    ASSERT_EQ(senderKeys.size(), 2);
    EXPECT_FALSE(senderKeys[0].isEmpty());
    // Both requests carried the same agent key, so a difference here can only come from the
    // sender's side: each approval made its own key pair.
    EXPECT_NE(senderKeys[0], senderKeys[1]);
}

TEST_F(AiConsentSheetTest, ARefusedOwnerCheckSendsNothing)
{
    ownerCheck->outcome = FakeDeviceOwnerAuthenticator::Outcome::refused;
    AiConsentSheet *opened = open(request(Json{{"targetDomain", "www.example.com"}}), {site});
    // A refusal leaves the sheet open, so showing would not become ready; the test runs the
    // approval's own task to its end instead.
    runSync(opened->approve());
    EXPECT_EQ(opened->errorText(),
              std::optional<QString>(u"Authentication cancelled or failed; no credentials were shared"_s));
    EXPECT_FALSE(opened->isBusy());
    EXPECT_TRUE(fake.aiDecisions(account).empty());
}

// An approval never waits without end: an owner check whose prompt was
// answered but whose check gives no result, a prompt left open, and a
// decision whose reply never comes each end with a message once their bound
// passes on the sheet's clock; the sheet can be used again.
TEST_F(AiConsentSheetTest, AnApprovalHeldUpAnywhereEndsWithAMessageWithinItsBound)
{
    // One row for each place where an approval can be held up. In each row exactly one of the
    // three flags is set, and bound is the limit that applies to that stage.
    struct Case
    {
        const char *name;
        bool promptAnswered; // the user answered the prompt; its check holds
        bool promptOpen;     // the prompt stays open
        bool replyHeld;      // the service keeps the decision's reply back
        std::chrono::milliseconds bound;
        QString message;
    };
    // The first two rows can promise that nothing was shared, because the decision had not been
    // sent. The third cannot, since the request had already left, and so its message differs.
    const QList<Case> cases{
        {"the check after the prompt", true, false, false, AiConsentSheet::kCheckBound,
         u"Identity check did not finish in time; no credentials were shared. Please try again"_s},
        {"a prompt left open", false, true, false, AiConsentSheet::kPromptBound,
         u"Identity check did not finish in time; no credentials were shared. Please try again"_s},
        {"the decision's reply", false, false, true, AiConsentSheet::kDecisionBound,
         u"The server did not answer in time; the decision may not have arrived. Please try again"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both owner-check rows hold the prompt; answerBeforeHolding tells them apart, by whether
        // the user's answer comes before the wait or not at all.
        ownerCheck->holdPrompts = c.promptAnswered || c.promptOpen;
        ownerCheck->answerBeforeHolding = c.promptAnswered;
        fake.clearFaults();
        // The fault is limited to POST because request() below uses the same path to fetch the
        // request and still needs its reply.
        if (c.replyHeld) fake.scriptFault("/api/ai-auth/requests/*", FakeFault::hang().onlyFor("POST"));
        // Taken before this pass sends anything, so the search below skips a POST left in the log
        // by an earlier pass.
        const std::size_t requestsBefore = fake.requests().size();
        AiConsentSheet *opened = open(request(Json{{"targetDomain", "www.example.com"}}), {site});
        FakeTimers clock;
        // The fake clock must be in place before approve() starts, or the bounds would run on real
        // time and advance() would not reach them.
        opened->setTimers(clock.factory());

        // The coroutine runs at once up to its first suspension, so the sheet is already busy on
        // the next line. The task is kept so that its end can be awaited after the clock moves.
        std::optional<QCoro::Task<>> approving(opened->approve());
        ASSERT_TRUE(opened->isBusy());
        // The approval must have reached the stage under test before the clock moves; advancing
        // sooner would use up the time before that stage's bound had begun.
        if (c.replyHeld) {
            ASSERT_TRUE(FakeService::waitFor([&] {
                const auto sent = fake.requests();
                return std::any_of(sent.begin() + std::ptrdiff_t(requestsBefore), sent.end(),
                                   [](const RecordedRequest &r) { return r.method == "POST"; });
            }));
        } else {
            ASSERT_TRUE(FakeService::waitFor([&] { return ownerCheck->openPrompts == 1; }));
        }
        // Just short of the bound the sheet still waits.
        clock.advance(c.bound - std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
        EXPECT_TRUE(opened->isBusy());
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(FakeService::waitFor([&] { return approving->isReady(); }));
        EXPECT_FALSE(opened->isBusy());
        EXPECT_EQ(opened->errorText(), std::optional<QString>(c.message));
        EXPECT_TRUE(button(u"ai_reject_btn"_s)->isEnabled());
        EXPECT_TRUE(button(u"ai_approve_btn"_s)->isEnabled());
        // Left out for the held reply, because there the service did receive the POST and only its
        // answer was kept back.
        if (!c.replyHeld) {
            EXPECT_TRUE(fake.aiDecisions(account).empty());
        }

        // A check that answers late shares nothing.
        if (ownerCheck->holdPrompts) {
            ownerCheck->holdPrompts = false;
            ownerCheck->releasePrompt();
            // When no prompt is open the late answer has been delivered; the processEvents() call
            // after it lets code waiting on that answer run, so a late send would show up in the
            // checks.
            ASSERT_TRUE(FakeService::waitFor([&] { return ownerCheck->openPrompts == 0; }));
            QCoreApplication::processEvents();
            EXPECT_TRUE(fake.aiDecisions(account).empty());
            EXPECT_EQ(opened->errorText(), std::optional<QString>(c.message));
        }
        Overlay::close(opened);
        ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
        // The sheet has to be gone before the pass ends, because it still uses the timers of
        // clock, which is destroyed at the end of the loop body.
        ASSERT_TRUE(FakeService::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !sheet();
        }));
    }
    fake.clearFaults();
}

TEST_F(AiConsentSheetTest, AMissingOrWrongMatchCodeIsRefusedBeforeAnyPrompt)
{
    AiConsentSheet *opened = open(request(Json{{"targetDomain", "www.example.com"}, {"matchCode", "47"}}), {site});
    EXPECT_EQ(opened->matchCodeOptions(), QStringList({u"47"_s, u"74"_s, u"98"_s}));
    // No chip has been selected yet, so this approval stops at the request to choose one.
    runSync(opened->approve());
    EXPECT_EQ(opened->errorText(),
              std::optional<QString>(u"Please select the 2-digit security code shown by the AI agent"_s));
    // 74 is one of the chips added beside the real code 47, so this is a well-formed but wrong
    // choice.
    QTest::mouseClick(button(u"match_code_74"_s), Qt::LeftButton);
    EXPECT_EQ(opened->selectedMatchCode(), std::optional<QString>(u"74"_s));
    runSync(opened->approve());
    EXPECT_TRUE(opened->errorText().has_value());
    // Checked after both attempts, so it shows that neither the missing nor the wrong code reached
    // the owner check.
    EXPECT_TRUE(ownerCheck->prompts.isEmpty());
    EXPECT_TRUE(fake.aiDecisions(account).empty());

    // Tapping the selected chip again clears it.
    QTest::mouseClick(button(u"match_code_74"_s), Qt::LeftButton);
    EXPECT_FALSE(opened->selectedMatchCode().has_value());
}

TEST_F(AiConsentSheetTest, RejectAndBlockNeverPrompts)
{
    // With no records there is nothing to approve, yet the rejecting buttons must still work.
    open(request(Json{{"targetDomain", "www.example.com"}}), {});
    EXPECT_FALSE(button(u"ai_approve_btn"_s)->isEnabled());
    QTest::mouseClick(button(u"ai_reject_and_block_btn"_s), Qt::LeftButton);
    ASSERT_EVENTUALLY_WITHIN(showing->isReady(), 10000);
    EXPECT_TRUE(ownerCheck->prompts.isEmpty());
    const auto decisions = fake.aiDecisions(account);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0]["decision"], "REJECT_AND_BLOCK");
}

TEST_F(AiConsentSheetTest, ALockedVaultMustBeUnlockedBeforeApproving)
{
    const QList<TotpRecord> unlocked{site};
    // The captured list lives in the lambda object, not in the coroutine frame. The body reads it
    // without suspending first, so the list is copied out before the callback could go away.
    AiConsentSheet::UnlockCallback unlock = [unlocked]() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
        co_return std::optional<QList<TotpRecord>>(unlocked);
    };
    // The sheet starts with an empty list and the locked flag; the record can only reach it
    // through the callback.
    AiConsentSheet *opened = open(request(Json{{"targetDomain", "www.example.com"}}), {}, true, unlock);
    EXPECT_TRUE(button(u"ai_consent_unlock_vault_btn"_s)->isVisible());
    EXPECT_EQ(button(u"ai_consent_unlock_vault_btn"_s)->text(), u"Unlock Vault Now"_s);
    EXPECT_FALSE(button(u"ai_approve_btn"_s)->isEnabled());
    runSync(opened->unlockVault());
    EXPECT_FALSE(opened->isVaultLocked());
    // Matching runs again on the unlocked records, so the strong match is preselected just as if
    // the vault had been open from the start.
    EXPECT_EQ(opened->selectedRecordId(), std::optional<qint64>(7));
    EXPECT_TRUE(button(u"ai_approve_btn"_s)->isEnabled());
}

TEST_F(AiConsentSheetTest, AWeakTargetIsNeverChosenForTheUser)
{
    // The word example equals the record's issuer apart from case and is also part of its host,
    // yet that is not enough for a choice; gh does not occur in the record's name, issuer or
    // website.
    for (const char *target : {"gh", "example"}) {
        AiConsentSheet *opened = open(request(Json{{"targetDomain", target}}), {site});
        EXPECT_FALSE(opened->selectedRecordId().has_value()) << target;
        EXPECT_FALSE(button(u"ai_approve_btn"_s)->isEnabled()) << target;
        // Nothing can be approved here, so the sheet is closed instead, and its task must finish
        // before open() replaces it in the next pass.
        Overlay::close(opened);
        ASSERT_EVENTUALLY_WITHIN(showing->isReady(), 10000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// Opened in Chinese on the light theme, then switched to English and dark
// while it shows: every text follows, the state's own lines too (the error
// line, the approve button), and no colour of the light theme is left.
TEST_F(AiConsentSheetTest, TheSheetFollowsALiveLanguageAndThemeSwitch)
{
    // Each row puts the sheet in a different state, because the lines that depend on the state
    // must be translated again as well as the fixed ones.
    struct Case
    {
        const char *name;
        bool locked;
        QList<TotpRecord> records;
        bool gone;
        QStringList shown; // object names that must be on screen
    };
    const QList<Case> cases{
        {"a match, then gone", false, {site}, true, {u"ai_consent_error"_s, u"ai_consent_high_risk_banner"_s}},
        {"no match", false, {}, false, {u"ai_consent_no_match"_s}},
        {"locked", true, {}, false, {u"ai_consent_unlock_vault_btn"_s}},
    };
    // These two translators are independent of the window's language, so they give the expected
    // texts before and after the switch.
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    const AppLocalizations en(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every pass ends in English and dark, so both settings are put back before the next sheet
        // is built.
        AppTheme::apply(qApp, AppThemeMode::light);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::Chinese, QLocale::China));
        const AiAuthRequestInfo info = request(Json{{"agentName", "Claude"},
                                                    {"targetDomain", "www.example.com"},
                                                    {"requestedScopes", Json::array({"account", "password"})},
                                                    {"reason", "Check the deployment"},
                                                    {"requestIp", "192.0.2.14"},
                                                    {"matchCode", "47"}});
        AiConsentSheet *opened = open(info, c.records, c.locked);
        ASSERT_TRUE(opened);
        ASSERT_EVENTUALLY(opened->isVisible());
        // Done before the switch, so that the error line already holds a Chinese text that has to
        // change.
        if (c.gone) opened->markRequestGone();
        const auto text = [&](const QString &name) {
            QWidget *widget = opened->findChild<QWidget *>(name);
            if (auto *label = qobject_cast<QLabel *>(widget)) return label->text();
            if (auto *push = qobject_cast<QPushButton *>(widget)) return push->text();
            // A missing widget gives a readable placeholder instead of a crash, and that text then
            // fails the comparison under the widget's name.
            return u"(no %1)"_s.arg(name);
        };
        const auto expectTexts = [&](const AppLocalizations &t) {
            EXPECT_EQ(text(u"ai_consent_target"_s), t.aiConsentTargetDomain(u"www.example.com"_s));
            EXPECT_EQ(text(u"ai_consent_scope_password"_s), u"⚠ "_s + t.aiConsentScopeLabel(u"password"_s));
            EXPECT_EQ(text(u"ai_consent_mode_once"_s), t.aiConsentModeOnce());
            EXPECT_EQ(text(u"ai_reject_btn"_s), t.aiConsentReject());
            EXPECT_EQ(text(u"ai_approve_btn"_s), u"☝ "_s + buttonLabel(t.aiConsentVerifyAndApprove()));
            if (c.gone) {
                EXPECT_EQ(opened->errorText(), std::optional<QString>(t.aiConsentRequestGone()));
            }
            if (c.locked) {
                EXPECT_EQ(text(u"ai_consent_unlock_vault_btn"_s), buttonLabel(t.aiConsentUnlockVaultNow()));
            }
            if (!c.locked && c.records.isEmpty()) {
                EXPECT_EQ(text(u"ai_consent_no_match"_s), t.aiConsentNoMatchingRecord());
            }
        };
        // The Chinese texts are checked first; without this a sheet that was in English all along
        // would pass the later check.
        expectTexts(zh);
        for (const QString &name : c.shown) {
            auto *widget = opened->findChild<QWidget *>(name);
            EXPECT_TRUE(widget && widget->isVisible()) << name.toStdString();
        }

        liveswitch::switchLanguage(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        expectTexts(en);
        // When the request is not gone the line must be empty but still exist, since a missing
        // label would give the placeholder text.
        EXPECT_EQ(text(u"ai_consent_error"_s), c.gone ? en.aiConsentRequestGone() : QString());
        // This sweep over the whole sheet also catches texts that expectTexts() does not name.
        const QStringList chinese = liveswitch::chineseTexts(opened);
        EXPECT_TRUE(chinese.isEmpty()) << chinese.join(u" | "_s).toStdString();

        liveswitch::switchTheme(true);
        const QStringList stale = liveswitch::staleColours(opened, true);
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u" | "_s).toStdString();
        auto *card = opened->findChild<QWidget *>(u"ai_consent_exclusive_context_card"_s);
        ASSERT_TRUE(card);
        // The sweep for stale colours only shows that light ones are gone; this shows that the
        // dark accent container colour was really put into the card's style.
        EXPECT_TRUE(card->styleSheet().contains(AppTheme::colors(true).accentContainer.name()))
            << card->styleSheet().toStdString();

        Overlay::close(opened);
        ASSERT_EVENTUALLY(!sheet());
        // The finished task is dropped only after its sheet has been deleted, so the next open()
        // starts from an empty slot.
        showing.reset();
    }
    AppTheme::apply(qApp, AppThemeMode::light);
}

namespace {

// Counts the pixels whose red, green and blue each lie within 10 of the given colour, both ends
// included: for a red of 200 it takes 190 to 210. The tolerance allows for small rendering
// differences, while strongly blended edge pixels fall outside it. An empty image gives 0.
int consentPixelsNear(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) <= 10 && std::abs(p.green() - colour.green()) <= 10 &&
                std::abs(p.blue() - colour.blue()) <= 10)
                ++count;
        }
    }
    return count;
}

} // namespace

// A request that went away while its sheet is open takes no decision: its
// three buttons are disabled and look it, in both brightnesses (Reject and
// Block loses its red, Approve its orange, Reject its text colour).
TEST_F(AiConsentSheetTest, AGoneRequestsButtonsLookDisabled)
{
    // A failed ASSERT returns from the test at once, so the application-wide style sheet and
    // palette are reset by a guard, which runs on that path too.
    const auto restoreTheme = qScopeGuard([] {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
        const AppColors c = AppTheme::colors(dark);
        AiConsentSheet *opened = open(request(Json{{"targetDomain", "www.example.com"}}), {site});
        // Pairs each button with the colour that marks it while enabled, taken from the palette of
        // the brightness under test.
        const struct
        {
            QString name;
            QColor identity;
        } buttons[] = {
            {u"ai_reject_and_block_btn"_s, c.danger}, {u"ai_approve_btn"_s, c.accent}, {u"ai_reject_btn"_s, c.text}};
        // The button must also have been laid out, because grabbing one with an empty rectangle
        // would give no pixels to count.
        ASSERT_EVENTUALLY(button(u"ai_approve_btn"_s)->isEnabled() && !button(u"ai_approve_btn"_s)->rect().isEmpty());
        // More than 20 matching pixels while enabled proves that the colour can be found at all;
        // without this the count of 0 below would mean nothing.
        for (const auto &b : buttons)
            EXPECT_GT(consentPixelsNear(button(b.name)->grab().toImage(), b.identity), 20) << b.name.toStdString();
        opened->markRequestGone();
        for (const auto &b : buttons) {
            EXPECT_FALSE(button(b.name)->isEnabled()) << b.name.toStdString();
            // Not one pixel may stay near the enabled colour, so the disabled colour must differ
            // from it by more than 10 in at least one channel.
            EXPECT_EQ(consentPixelsNear(button(b.name)->grab().toImage(), b.identity), 0) << b.name.toStdString();
        }
        Overlay::close(opened);
        ASSERT_EVENTUALLY(showing->isReady());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
