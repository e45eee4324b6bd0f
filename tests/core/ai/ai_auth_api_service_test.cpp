// AiAuthApiService against the HTTPS fake: every endpoint's request and reply,
// the strict readers (a wrong type fails the call), the 404 of a gone request,
// and ids from outside that must never change the endpoint.

#include "core/api/api_test_support.h"

#include "core/services/ai/ai_auth_api_service.h"

using namespace Qt::Literals::StringLiterals;
using namespace apitest;

namespace {

// Gives each test a service that is already signed in. The fake server plays the other end: tests
// read from it what was sent and what it stored, or script its reply with scriptData().
class AiAuthApiServiceTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        account = addAlice();
        runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
        api = std::make_unique<AiAuthApiService>(client.get());
    }

    // Answers the path with status 200 and the given text as the data of a success reply:
    // {"id":"r1"} is sent as {"success":true,"data":{"id":"r1"}}. The text is pasted in as it
    // stands, so it must be JSON itself.
    void scriptData(const std::string &path, const std::string &data)
    {
        fake.scriptFault(path, FakeFault::reply(200, R"({"success":true,"data":)" + data + "}"));
    }

    int64_t account = 0;
    std::unique_ptr<AiAuthApiService> api;
};

TEST_F(AiAuthApiServiceTest, ListsPendingRequestsAndReadsOneById)
{
    // One match code is text and the other a number on purpose; the reader must give both as text.
    const std::string id = fake.addAiRequest(account, Json{{"agentName", "Claude"},
                                                           {"targetDomain", "github.com"},
                                                           {"matchCodeOptions", Json::array({"12", 34})},
                                                           {"requestIp", "10.0.0.9"}});
    // Already decided, so the pending list must leave it out and hold one entry.
    fake.addAiRequest(account, Json{{"status", "REJECTED"}});

    const QList<AiAuthRequestInfo> pending = runSync(api->listPendingRequests());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].id(), QString::fromStdString(id));
    EXPECT_EQ(pending[0].agentName(), u"Claude"_s);
    EXPECT_EQ(pending[0].matchCodeOptions(), (QStringList{u"12"_s, u"34"_s}));
    EXPECT_TRUE(pending[0].requiresMatchCode());
    EXPECT_TRUE(pending[0].createdAt().has_value());

    const auto one = runSync(api->getRequestById(QString::fromStdString(id)));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->targetDomain(), u"github.com"_s);
    EXPECT_EQ(one->requestIp(), u"10.0.0.9"_s);
    EXPECT_EQ(fake.lastRequest("/api/ai-auth/requests/" + id)->method, "GET");

    // A request that is gone gives an empty result, while a server error still fails the call and
    // keeps its status.
    EXPECT_FALSE(runSync(api->getRequestById(u"gone"_s)).has_value());
    fake.scriptFault("/api/ai-auth/requests/*", FakeFault::error(500, "boom"));
    EXPECT_EQ(apiFailure(api->getRequestById(QString::fromStdString(id))).statusCode(), 500);
}

TEST_F(AiAuthApiServiceTest, ReaderDefaultsFollowTheReply)
{
    // The reply leaves out the status and whether a code is required, gives a date that cannot be
    // parsed and mixes a number into the scopes. The reader fills in PENDING and true, leaves the
    // date empty and turns 7 into text, instead of failing.
    scriptData("/api/ai-auth/requests/r1",
               R"({"id":"r1","matchCode":"42","createdAt":"not a date","requestedScopes":["account",7]})");
    const auto request = runSync(api->getRequestById(u"r1"_s));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->status(), u"PENDING"_s);
    EXPECT_TRUE(request->matchCodeRequired());
    EXPECT_FALSE(request->createdAt().has_value());
    EXPECT_EQ(request->requestedScopes(), (QStringList{u"account"_s, u"7"_s}));

    // The id 3.9 is cut down to 3, an entry that is no object is passed over, and an agent without
    // a status counts as active.
    scriptData("/api/ai-auth/agents", R"({"agents":[{"id":3.9,"agentName":"A"},"skip"]})");
    const QList<AiAgentInfo> agents = runSync(api->listAgents());
    ASSERT_EQ(agents.size(), 1);
    EXPECT_EQ(agents[0].id(), 3);
    EXPECT_TRUE(agents[0].isActive());
}

// Each reply holds one value of the wrong kind; every one fails the whole call.
TEST_F(AiAuthApiServiceTest, AWrongTypeFailsTheWholeCall)
{
    // One reply and the call that has to read it. The calls return different types, so each is
    // wrapped in a coroutine that drops the result, which lets them share one table.
    struct Case
    {
        const char *path;
        const char *data;
        std::function<QCoro::Task<void>(AiAuthApiService &)> call;
    };
    // The first row puts a good request ahead of the bad one: the call must fail as a whole and
    // not return the part it could read. A missing agent status has a default, but one of the
    // wrong type is an error, as is a missing agent id. The last row shows that the reply to a
    // change is read strictly too.
    const std::vector<Case> cases = {
        {"/api/ai-auth/pending", R"({"requests":[{"id":"a"},{"id":5}]})",
         [](AiAuthApiService &s) -> QCoro::Task<void> { co_await s.listPendingRequests(); }},
        {"/api/ai-auth/pending", R"({"requests":[{"id":"a","agentId":"x"}]})",
         [](AiAuthApiService &s) -> QCoro::Task<void> { co_await s.listPendingRequests(); }},
        {"/api/ai-auth/pending", R"({"requests":[{"id":"a","expiresAt":12}]})",
         [](AiAuthApiService &s) -> QCoro::Task<void> { co_await s.listPendingRequests(); }},
        {"/api/ai-auth/pending", R"([1,2])",
         [](AiAuthApiService &s) -> QCoro::Task<void> { co_await s.listPendingRequests(); }},
        {"/api/ai-auth/agents", R"({"agents":[{"agentName":"no id"}]})",
         [](AiAuthApiService &s) -> QCoro::Task<void> { co_await s.listAgents(); }},
        {"/api/ai-auth/agents", R"({"agents":[{"id":1,"status":true}]})",
         [](AiAuthApiService &s) -> QCoro::Task<void> { co_await s.listAgents(); }},
        {"/api/ai-auth/audit-logs", R"({"logs":[{"status":1}]})",
         [](AiAuthApiService &s) -> QCoro::Task<void> { co_await s.listAuditLogs(); }},
        {"/api/ai-auth/settings", R"("frozen")",
         [](AiAuthApiService &s) -> QCoro::Task<void> { co_await s.getGlobalFrozen(); }},
        {"/api/ai-auth/agents/4/blocked-domains", R"({"blockedDomains":[1]})",
         [](AiAuthApiService &s) -> QCoro::Task<void> { co_await s.unblockDomain(4, u"x.com"_s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.data);
        scriptData(c.path, c.data);
        apiFailure(c.call(*api));
    }
}

TEST_F(AiAuthApiServiceTest, SubmitsDecisionsWithTheirBodies)
{
    const std::string id = fake.addAiRequest(account, Json::object());
    const AiAuthRequestInfo decided = runSync(api->submitDecision(u"REJECT"_s, QString::fromStdString(id)));
    EXPECT_EQ(decided.status(), u"REJECTED"_s);
    // The body is compared as text, so the order of the fields counts. Without options the grant
    // mode is sent as "once", and the fields not given are left out rather than sent as null.
    EXPECT_EQ(fake.lastRequest("/api/ai-auth/requests/" + id + "/decision")->body,
              R"({"decision":"REJECT","grantMode":"once"})");

    const std::string second = fake.addAiRequest(account, Json::object());
    AiAuthApiService::DecisionOptions options;
    options.encryptedGrantBundle = u"bundle"_s;
    options.grantMode = u"task_15m"_s;
    options.selectedRecordId = 7;
    options.selectedMatchCode = u"42"_s;
    runSync(api->submitDecision(u"APPROVE"_s, QString::fromStdString(second), options));
    EXPECT_EQ(fake.lastRequest("/api/ai-auth/requests/" + second + "/decision")->body,
              R"({"decision":"APPROVE","encryptedGrantBundle":"bundle","grantMode":"task_15m",)"
              R"("selectedRecordId":7,"selectedMatchCode":"42"})");
    EXPECT_EQ(fake.aiRequest(account, second)->at("status"), "APPROVED");
}

// A request id comes from an event, a notification or a reply: whatever it
// holds, it names one path segment under /requests/ and nothing else.
TEST_F(AiAuthApiServiceTest, ARequestIdNeverChangesTheEndpoint)
{
    // A space inside an id is allowed: it travels as %20 and the fake still finds the request.
    fake.addAiRequest(account, Json{{"id", "a b"}});
    ASSERT_TRUE(runSync(api->getRequestById(u"a b"_s)).has_value());
    EXPECT_EQ(fake.requests().back().rawPath, "/api/ai-auth/requests/a%20b");

    fake.clearRequests();
    // Each of these would mean something else if it went into the URL as it stands: the first
    // would climb out to /api/ai-auth/agents, the next two would start a query or a fragment, and
    // the last could be decoded to two dots. They must still be sent, but escaped.
    for (const QString &hostile : {u"x/../../agents"_s, u"x?limit=1"_s, u"x#frag"_s, u"%2e%2e"_s}) {
        SCOPED_TRACE(hostile.toStdString());
        EXPECT_FALSE(runSync(api->getRequestById(hostile)).has_value());
        const RecordedRequest sent = fake.requests().back();
        // rfind at position 0 tests for a prefix. The next check looks for a further slash, which
        // would mean that the id had become more than one segment.
        EXPECT_EQ(sent.rawPath.rfind("/api/ai-auth/requests/", 0), 0u);
        EXPECT_EQ(sent.rawPath.find('/', std::string("/api/ai-auth/requests/").size()), std::string::npos);
        EXPECT_TRUE(sent.query.empty());
        apiFailure(api->submitDecision(u"REJECT"_s, hostile));
        const std::string raw = fake.requests().back().rawPath;
        const std::string prefix = "/api/ai-auth/requests/";
        const std::string suffix = "/decision";
        ASSERT_EQ(raw.rfind(prefix, 0), 0u);
        // Makes the cuts below valid, since the sizes are unsigned and would wrap. It also catches
        // a lost id: /api/ai-auth/requests/decision passes both the prefix and the suffix test,
        // but has 30 characters where at least 31 are needed.
        ASSERT_GE(raw.size(), prefix.size() + suffix.size());
        EXPECT_EQ(raw.substr(raw.size() - suffix.size()), suffix);
        EXPECT_EQ(raw.substr(prefix.size(), raw.size() - prefix.size() - suffix.size()).find('/'), std::string::npos);
    }
    fake.clearRequests();
    // Escaping cannot help with the first three: an empty id leaves no segment, and one or two
    // dots keep their meaning as path steps. A space at the start is refused as well, unlike the
    // inner space above. All eight calls must fail without sending anything.
    for (const QString &refused : {u""_s, u"."_s, u".."_s, u" padded"_s}) {
        apiFailure(api->getRequestById(refused));
        apiFailure(api->submitDecision(u"REJECT"_s, refused));
    }
    EXPECT_TRUE(fake.requests().empty());
}

// The request's own match code is known: a wrong pick never reaches the service.
TEST_F(AiAuthApiServiceTest, AMatchCodeMismatchIsRefusedBeforeSending)
{
    const std::string id =
        fake.addAiRequest(account, Json{{"matchCode", "42"}, {"matchCodeOptions", Json::array({"17", "42", "88"})}});
    const auto request = runSync(api->getRequestById(QString::fromStdString(id)));
    ASSERT_TRUE(request);
    // Drops the read just made, so that the empty check below sees only decisions.
    fake.clearRequests();

    AiAuthApiService::DecisionOptions options;
    options.encryptedGrantBundle = u"bundle"_s;
    // No pick, an offered code that is wrong, and a code that was never offered: all three must
    // get the same message.
    for (const std::optional<QString> &pick :
         {std::optional<QString>(), std::optional<QString>(u"17"_s), std::optional<QString>(u"99"_s)}) {
        options.selectedMatchCode = pick;
        const ApiException e = apiFailure(api->submitDecisionFor(*request, u"APPROVE"_s, options));
        EXPECT_EQ(e.message(), u"Please select the 2-digit security code shown by the AI agent"_s);
    }
    EXPECT_TRUE(fake.requests().empty());

    options.selectedMatchCode = u"42"_s;
    EXPECT_EQ(runSync(api->submitDecisionFor(*request, u"APPROVE"_s, options)).status(), u"APPROVED"_s);
    // A rejection needs no code.
    const std::string other = fake.addAiRequest(account, Json{{"matchCode", "11"}});
    const auto otherRequest = runSync(api->getRequestById(QString::fromStdString(other)));
    EXPECT_EQ(runSync(api->submitDecisionFor(*otherRequest, u"REJECT"_s)).status(), u"REJECTED"_s);
}

TEST_F(AiAuthApiServiceTest, AgentsDomainsFreezeAndPushTokens)
{
    const auto [agent, token] = runSync(api->createAgent(u"  Bot  "_s, {u"account"_s, u"totp_code"_s}));
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(agent.agentName(), u"Bot"_s);
    EXPECT_EQ(fake.lastRequest("/api/ai-auth/agents")->body,
              R"({"agentName":"Bot","allowedScopes":["account","totp_code"]})");
    EXPECT_EQ(runSync(api->listAgents()).size(), 1);

    // Scripted with a domain other than the one removed, to show that the returned list comes from
    // the reply.
    scriptData("/api/ai-auth/agents/" + std::to_string(agent.id()) + "/blocked-domains",
               R"({"blockedDomains":["b.com"]})");
    EXPECT_EQ(runSync(api->unblockDomain(agent.id(), u"  Shop.EXAMPLE.com "_s)), QStringList{u"b.com"_s});
    // The domain goes out trimmed and in lower case, though the call was given spaces and
    // capitals.
    EXPECT_EQ(fake.requests().back().body, R"({"domain":"shop.example.com"})");
    EXPECT_EQ(fake.requests().back().method, "DELETE");

    runSync(api->revokeAgent(agent.id()));
    EXPECT_EQ(fake.aiAgents(account)[0]["status"], "revoked");

    EXPECT_FALSE(runSync(api->getGlobalFrozen()));
    EXPECT_TRUE(runSync(api->setGlobalFrozen(true)));
    EXPECT_TRUE(fake.aiFrozen(account));
    EXPECT_EQ(fake.lastRequest("/api/ai-auth/settings/freeze")->body, R"({"frozen":true})");

    // The absent first argument adds no field to the body, and the locale is filled in without
    // being passed.
    runSync(api->registerPushToken(std::nullopt, u"tok"_s, u"linux"_s, u"prod"_s));
    EXPECT_EQ(fake.lastRequest("/api/ai-auth/push-tokens")->body,
              R"({"platform":"linux","deviceToken":"tok","locale":"en","pushEnv":"prod"})");
    EXPECT_EQ(fake.aiPushTokens(account).size(), 1u);
    runSync(api->unregisterPushToken(u"tok"_s));
    EXPECT_TRUE(fake.aiPushTokens(account).empty());

    fake.addAiRequest(account, Json::object());
    // Called without a limit, the service asks for 30 entries.
    runSync(api->listAuditLogs());
    EXPECT_EQ(fake.lastRequest("/api/ai-auth/audit-logs")->queryValue("limit"), "30");
}

} // namespace
