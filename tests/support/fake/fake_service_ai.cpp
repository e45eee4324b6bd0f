// AI authorization endpoints of the fake service: pending requests, one
// request, decisions, audit log, agents, blocked domains, the freeze switch and
// push tokens, with "ai_changed" events on the account's streams. Also the
// in-app update check and the packages it points at.

#include "support/fake/fake_service_core.h"

namespace fakeservice {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// and bytes of non-ASCII text can be negative as plain char.
std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Finds a request by a linear scan and returns a pointer to the stored element, not a copy, so the
// decision route and setAiRequestStatus change the account's own data through it. The first match
// wins, and an unknown id gives nullptr, which callers must check. The FakeService methods below
// hold the core mutex around the call and for as long as they use the pointer.
Json *Core::aiRequestLocked(Account &account, const std::string &id)
{
    for (Json &request : account.aiRequests)
        if (request.value("id", std::string()) == id) return &request;
    return nullptr;
}

// Closes every change that clients should hear about: it raises the version, recounts the pending
// requests and pushes one "ai_changed" frame to the account's streams. Call it after the data is
// modified, because the recount reads the statuses as they stand at that moment.
void Core::aiChanged(Account &account, const std::string &op, const std::optional<std::string> &requestId)
{
    // Kept before the bump so the frame can name both the version it follows and the version it
    // creates.
    const int64_t prev = aiVersion;
    // The new version must be above both counters, since aiUpdatedAt can be ahead. With aiVersion
    // 4 and aiUpdatedAt 9 the result is max(5, 10) = 10, and the frame reports 4 as the previous
    // version. Both counters are equal afterwards.
    aiVersion = std::max(aiVersion + 1, aiUpdatedAt + 1);
    aiUpdatedAt = aiVersion;
    // Counted from scratch, so it replaces whatever value was there, including the manual
    // increment made by addAiRequest.
    pendingAiCount = 0;
    for (const Json &request : account.aiRequests)
        if (request.value("status", std::string()) == "PENDING") ++pendingAiCount;
    // The requestId key is present in every frame and is null for changes that concern agents or
    // settings.
    const Json data = {{"op", op},
                       {"requestId", requestId ? Json(*requestId) : Json(nullptr)},
                       {"prevSyncVersion", prev},
                       {"syncVersion", aiVersion}};
    pushFrame(account.id, frame("ai_changed", data));
}

void Core::installAiRoutes(httplib::Server &srv)
{
    route(srv, "GET", "/api/ai-auth/pending", [this](Call &call) {
        // A null account ends the handler without a further reply; the other handlers that need a
        // signed-in account start the same way.
        Account *account = authenticate(call);
        if (!account) return;
        Json list = Json::array();
        for (const Json &request : account->aiRequests)
            if (request.value("status", std::string()) == "PENDING") list.push_back(request);
        ok(call.res, Json{{"requests", list}});
    });

    route(srv, "GET", "/api/ai-auth/audit-logs", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        size_t limit = 30;
        if (call.req.has_param("limit")) limit = static_cast<size_t>(std::stoul(call.req.get_param_value("limit")));
        Json logs = Json::array();
        // Walks backwards so that the latest added requests come first and the limit cuts off the
        // oldest. With five requests and limit=2 the reply holds the fifth and then the fourth.
        // Status is not checked, so pending requests appear here too.
        for (auto it = account->aiRequests.rbegin(); it != account->aiRequests.rend() && logs.size() < limit; ++it)
            logs.push_back(*it);
        ok(call.res, Json{{"logs", logs}});
    });

    route(srv, "GET", R"(/api/ai-auth/requests/([^/]+))", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json *request = aiRequestLocked(*account, call.req.matches[1]);
        if (!request) return fail(call, 404, "NOT_FOUND", "申请不存在", "Request not found");
        ok(call.res, *request);
    });

    // Records a decision for a pending request. All checks come before the first write, so a
    // refused call leaves the request, the decision list and the version as they were.
    route(srv, "POST", R"(/api/ai-auth/requests/([^/]+)/decision)", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const std::string id = call.req.matches[1];
        Json *request = aiRequestLocked(*account, id);
        if (!request) return fail(call, 404, "NOT_FOUND", "申请不存在", "Request not found");
        // A request is decided once: after the first decision its status is no longer PENDING, and
        // a repeat gets 409 without being recorded.
        if (request->value("status", std::string()) != "PENDING")
            return fail(call, 409, "ALREADY_DECIDED", "申请已处理", "The request was already decided");
        const std::string decision = textField(body, "decision").value_or("");
        if (decision != "APPROVE" && decision != "REJECT" && decision != "REJECT_AND_BLOCK")
            return fail(call, 400, "INVALID_PARAMS", "请求参数不完整", "Missing or invalid parameters");
        // Only the presence of the bundle is checked here; its content is never interpreted, just
        // kept with the recorded body.
        if (decision == "APPROVE" && !textField(body, "encryptedGrantBundle"))
            return fail(call, 400, "INVALID_PARAMS", "缺少授权包", "Missing grant bundle");
        // The whole body is kept, so a test can inspect every field the client sent through
        // FakeService::aiDecisions. The id from the path overwrites any requestId in the body.
        Json recorded = body;
        recorded["requestId"] = id;
        account->aiDecisions.push_back(recorded);
        (*request)["status"] = decision == "APPROVE" ? "APPROVED" : "REJECTED";
        (*request)["grantMode"] = textField(body, "grantMode").value_or("once");
        (*request)["decidedAt"] = isoTime(nowMs());
        // Blocking needs a numeric agentId. Requests made by addAiRequest have a null agentId
        // unless the test supplies one, so for those REJECT_AND_BLOCK only rejects.
        if (decision == "REJECT_AND_BLOCK" && request->contains("agentId") && (*request)["agentId"].is_number()) {
            // Looked up with find rather than operator[], which would create an empty agent for an
            // unknown id.
            const auto agent = account->aiAgents.find((*request)["agentId"].get<int64_t>());
            if (agent != account->aiAgents.end())
                agent->second["blockedDomains"].push_back(lower(request->value("targetDomain", std::string())));
        }
        const Json reply = *request;
        aiChanged(*account, "request_decided", id);
        ok(call.res, reply);
    });

    route(srv, "GET", "/api/ai-auth/agents", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        Json list = Json::array();
        for (const auto &[id, agent] : account->aiAgents)
            list.push_back(agent);
        ok(call.res, Json{{"agents", list}});
    });

    route(srv, "POST", "/api/ai-auth/agents", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto name = textField(body, "agentName");
        const auto scopes = body.find("allowedScopes");
        // The name must be non-empty and the scopes must be an array, but an empty array is
        // accepted and the elements are not examined.
        if (!name || name->empty() || scopes == body.end() || !scopes->is_array())
            return fail(call, 400, "INVALID_PARAMS", "请求参数不完整", "Missing or invalid parameters");
        const int64_t id = nextAgentId++;
        // The token is predictable from the id: agent 3 gets "agt_3_secret", and its six-character
        // tokenPrefix is "agt_3_".
        const std::string token = "agt_" + std::to_string(id) + "_secret";
        // The stored agent carries only the token prefix. The full token is returned once, beside
        // the agent in this reply, and the agent list does not show it.
        const Json agent = {{"id", id},
                            {"agentName", *name},
                            {"tokenPrefix", token.substr(0, 6)},
                            {"allowedScopes", *scopes},
                            {"blockedDomains", Json::array()},
                            {"status", "active"},
                            {"lastUsedAt", nullptr},
                            {"createdAt", isoTime(nowMs())}};
        account->aiAgents[id] = agent;
        aiChanged(*account, "agent_changed", std::nullopt);
        ok(call.res, Json{{"agent", agent}, {"agentToken", token}});
    });

    // Unblocks one domain by rebuilding the list without it. All equal entries go, so a domain
    // blocked by several decisions is cleared in one call; a domain that is not listed still gets
    // a success reply and an event.
    route(srv, "DELETE", R"(/api/ai-auth/agents/(\d+)/blocked-domains)", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto agent = account->aiAgents.find(std::stoll(call.req.matches[1]));
        if (agent == account->aiAgents.end()) return fail(call, 404, "NOT_FOUND", "助手不存在", "Agent not found");
        const std::string domain = textField(body, "domain").value_or("");
        Json kept = Json::array();
        for (const Json &blocked : agent->second["blockedDomains"])
            if (blocked != domain) kept.push_back(blocked);
        agent->second["blockedDomains"] = kept;
        aiChanged(*account, "agent_changed", std::nullopt);
        ok(call.res, Json{{"blockedDomains", kept}});
    });

    // The pattern has to match the whole path, so a path ending in /blocked-domains goes to the
    // route above and not to this one.
    route(srv, "DELETE", R"(/api/ai-auth/agents/(\d+))", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const auto agent = account->aiAgents.find(std::stoll(call.req.matches[1]));
        if (agent == account->aiAgents.end()) return fail(call, 404, "NOT_FOUND", "助手不存在", "Agent not found");
        // The agent stays in the map with a new status, so the list route and
        // FakeService::aiAgents still return it, and deleting it again succeeds.
        agent->second["status"] = "revoked";
        aiChanged(*account, "agent_changed", std::nullopt);
        ok(call.res, Json::object());
    });

    route(srv, "GET", "/api/ai-auth/settings", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        ok(call.res, Json{{"aiAuthFrozen", account->aiFrozen}});
    });

    route(srv, "POST", "/api/ai-auth/settings/freeze", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto frozen = body.find("frozen");
        // Only a JSON boolean passes; the string "true" or the number 1 gets 400.
        if (frozen == body.end() || !frozen->is_boolean())
            return fail(call, 400, "INVALID_PARAMS", "请求参数不完整", "Missing or invalid parameters");
        account->aiFrozen = frozen->get<bool>();
        // Sent even when the switch already had this value, so each accepted call raises the
        // version.
        aiChanged(*account, "settings_changed", std::nullopt);
        ok(call.res, Json{{"aiAuthFrozen", account->aiFrozen}});
    });

    route(srv, "POST", "/api/ai-auth/push-tokens", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto token = textField(body, "deviceToken");
        if (!token || token->empty() || !textField(body, "platform"))
            return fail(call, 400, "INVALID_PARAMS", "请求参数不完整", "Missing or invalid parameters");
        // Removing the earlier entry first keeps one entry per deviceToken: registering again
        // replaces the stored body and moves it to the end. Push tokens raise no "ai_changed"
        // event.
        std::erase_if(account->aiPushTokens, [&](const Json &t) { return t.value("deviceToken", "") == *token; });
        account->aiPushTokens.push_back(body);
        ok(call.res, Json::object());
    });

    route(srv, "DELETE", "/api/ai-auth/push-tokens", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const std::string token = textField(body, "deviceToken").value_or("");
        // Removing a token that was never registered is not an error; the list stays as it is and
        // the reply is still a success.
        std::erase_if(account->aiPushTokens, [&](const Json &t) { return t.value("deviceToken", "") == token; });
        ok(call.res, Json::object());
    });

    // Needs no sign-in and returns whatever setUpdateCheckData stored last.
    route(srv, "GET", "/api/app/check-update", [this](Call &call) { ok(call.res, updateCheckData); });

    // A package moved to another origin (a download host of its own).
    route(srv, "GET", R"(/redirect/([^/]+))", [this](Call &call) {
        // Only the status and the Location header are set. The name is carried over unchecked, so
        // a missing package shows up as 404 on the download route, after the redirect.
        call.res.status = 302;
        call.res.set_header("Location", "https://localhost:" + std::to_string(port) + "/downloads/" +
                                            std::string(call.req.matches[1]));
    });

    route(srv, "GET", R"(/downloads/([^/]+))", [this](Call &call) {
        // Serves the bytes stored by setDownload under exactly this name, as a raw body instead of
        // JSON.
        const auto it = downloads.find(call.req.matches[1]);
        if (it == downloads.end()) return fail(call, 404, "NOT_FOUND", "文件不存在", "File not found");
        call.res.status = 200;
        call.res.set_content(it->second, "application/octet-stream");
    });
}

} // namespace fakeservice

using fakeservice::Core;
using fakeservice::Json;

// Adds a request the way an agent would cause one, filling in defaults for what the test leaves
// out, and returns its id. An unknown account throws here, whereas the other account methods below
// return quietly with an empty result.
std::string FakeService::addAiRequest(int64_t accountId, nlohmann::ordered_json fields, bool announce)
{
    std::lock_guard lock(m_core->mutex);
    fakeservice::Account *account = m_core->accountById(accountId);
    if (!account) throw std::runtime_error("fake service: no such account");
    Json request = Json::object();
    // An id given by the test is used as it is and does not advance the counter. It should be
    // unique within the account, because lookups stop at the first match.
    const std::string id =
        fields.contains("id") ? fields["id"].get<std::string>() : "req-" + std::to_string(m_core->nextAiRequest++);
    request["id"] = id;
    request["agentId"] = nullptr;
    request["agentName"] = "Helper";
    request["targetDomain"] = "example.com";
    request["requestedScopes"] = Json::array({"account", "password"});
    request["reason"] = "";
    request["ephemeralPubKey"] = "";
    request["status"] = "PENDING";
    request["createdAt"] = fakeservice::isoTime(fakeservice::nowMs());
    // Applied after the defaults so that the test's values win. Passing {"status": "APPROVED"}
    // gives an already decided request with all other defaults, and keys without a default are
    // simply added.
    for (const auto &[key, value] : fields.items())
        request[key] = value;
    account->aiRequests.push_back(request);
    // aiChanged recounts the pending requests itself. Without an announcement no version is raised
    // and no frame is sent, so the counter is adjusted by hand.
    if (announce)
        m_core->aiChanged(*account, "request_created", id);
    else
        m_core->pendingAiCount += 1;
    return id;
}

// Writes the status directly, with none of the decision route's checks: any text is accepted, and
// grantMode, decidedAt and the decision list are not touched. An unknown account or request is
// ignored.
void FakeService::setAiRequestStatus(int64_t accountId, const std::string &requestId, const std::string &status,
                                     bool announce)
{
    std::lock_guard lock(m_core->mutex);
    fakeservice::Account *account = m_core->accountById(accountId);
    if (!account) return;
    Json *request = m_core->aiRequestLocked(*account, requestId);
    if (!request) return;
    (*request)["status"] = status;
    if (announce) m_core->aiChanged(*account, "request_decided", requestId);
}

// Returns a copy, so the caller can read it after the lock is released while handlers go on
// changing the original.
std::optional<nlohmann::ordered_json> FakeService::aiRequest(int64_t accountId, const std::string &requestId) const
{
    std::lock_guard lock(m_core->mutex);
    fakeservice::Account *account = m_core->accountById(accountId);
    if (!account) return std::nullopt;
    const Json *request = m_core->aiRequestLocked(*account, requestId);
    return request ? std::optional<Json>(*request) : std::nullopt;
}

// Gives copies of the recorded decision bodies in the order they were accepted; an unknown account
// gives an empty list.
std::vector<nlohmann::ordered_json> FakeService::aiDecisions(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    const fakeservice::Account *account = m_core->accountById(accountId);
    return account ? account->aiDecisions : std::vector<Json>{};
}

std::vector<nlohmann::ordered_json> FakeService::aiPushTokens(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    const fakeservice::Account *account = m_core->accountById(accountId);
    return account ? account->aiPushTokens : std::vector<Json>{};
}

// Includes revoked agents, since revoking only changes their status.
std::vector<nlohmann::ordered_json> FakeService::aiAgents(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    std::vector<Json> out;
    if (const fakeservice::Account *account = m_core->accountById(accountId))
        for (const auto &[id, agent] : account->aiAgents)
            out.push_back(agent);
    return out;
}

// False means either not frozen or no such account.
bool FakeService::aiFrozen(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    const fakeservice::Account *account = m_core->accountById(accountId);
    return account && account->aiFrozen;
}

int64_t FakeService::aiVersion() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->aiVersion;
}

void FakeService::setUpdateCheckData(nlohmann::ordered_json data)
{
    std::lock_guard lock(m_core->mutex);
    m_core->updateCheckData = std::move(data);
}

void FakeService::setDownload(std::string name, std::string bytes)
{
    std::lock_guard lock(m_core->mutex);
    // Assigning through operator[] replaces the bytes of an existing name, so a test can swap a
    // package between requests.
    m_core->downloads[std::move(name)] = std::move(bytes);
}
