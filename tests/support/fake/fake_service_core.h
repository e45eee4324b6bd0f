#pragma once

// Internals of FakeService shared by its per-area sources. Not for tests.

#include "support/fake/fake_service.h"
#include "support/fake/fake_tls.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace fakeservice {

using Json = nlohmann::ordered_json;

struct Account
{
    int64_t id = 0;
    std::string username;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> avatar;
    std::string password;
    FakeService::VaultSecurity vault;
    std::map<int64_t, Json> records;                    // live records in reply form
    std::vector<std::pair<int64_t, int64_t>> deletions; // (record id, stamp)
    int64_t stamp = 0;                                  // stamp of the latest change
    int64_t historyStart = 0;                           // a "since" below it answers a full snapshot

    // AI authorization state.
    std::vector<Json> aiRequests; // in creation order
    std::map<int64_t, Json> aiAgents;
    bool aiFrozen = false;
    std::vector<Json> aiPushTokens;
    std::vector<Json> aiDecisions; // decision bodies as received, with "requestId"
};

// How the record endpoints misbehave for the sync tests (fake_service_sync.cpp).
struct SyncScript
{
    std::vector<FakeService::RecordRejection> rejections;
    FakeService::BatchReply batchReply = FakeService::BatchReply::AllOrNothing;
    bool changesAvailable = true;
};

struct StreamChannel
{
    int64_t accountId = 0;
    std::string token;
    int fd = -1;
    std::deque<std::string> pending;
    bool ending = false; // end cleanly once the pending text is out
};

struct SmsCode
{
    std::string phone;
    std::string purpose;
    std::string code;
};

// One request on its way through a route.
struct Call
{
    const httplib::Request &req;
    httplib::Response &res;
    bool closeStreamAtOnce = false;

    // The text in the request's language.
    std::string text(const std::string &zh, const std::string &en) const;
    std::string clientId() const { return req.get_header_value("X-Client-Id"); }
    // The request body as JSON; a discarded value when it does not parse.
    Json body() const;
};

class Core
{
public:
    using Handler = std::function<void(Call &)>;

    Core();

    // --- server life ----------------------------------------------------
    void start();
    void stop();
    bool running() const { return server != nullptr; }

    // --- routing (handlers run with `mutex` held) -------------------------
    void installRoutes(httplib::Server &srv);
    void route(httplib::Server &srv, const char *method, const std::string &pattern, Handler handler);
    void installAuthRoutes(httplib::Server &srv);
    void installVaultRoutes(httplib::Server &srv);
    void installEventRoutes(httplib::Server &srv);
    void installReportRoutes(httplib::Server &srv);
    void installAiRoutes(httplib::Server &srv);

    // --- replies ------------------------------------------------------------
    static void ok(httplib::Response &res, const Json &data);
    // The same without copying `data` (a listing of ten thousand records).
    static void ok(httplib::Response &res, Json &&data);
    // A success reply written as text: okOpening(), the data's JSON text
    // appended to it, then okClosing() (no copy of a listing of megabytes).
    static std::string okOpening();
    static void okClosing(httplib::Response &res, std::string &&text);
    // Appends the JSON list of `records` as dumping it would give, each with
    // "vaultUpdatedAt" added last when given.
    static void appendRecordsText(std::string &text, const std::vector<const Json *> &records,
                                  std::optional<int64_t> vaultUpdatedAt);
    // Sets the body by moving it in (set_content copies).
    static void setBody(httplib::Response &res, std::string &&body, const char *contentType);
    // Answers the start of the fault's body, then stalls (FakeFault::Kind::Stall).
    void stallMidway(httplib::Response &res, const FakeFault &fault, bool gzipAccepted);
    static void fail(Call &call, int status, const std::string &code, const std::string &zh, const std::string &en);
    // Reads the body as a JSON object; answers 400 and gives a discarded value otherwise.
    static Json objectBody(Call &call);

    // --- state helpers (mutex held) -------------------------------------------
    // The account of the request's session (bearer first, else the auth_token
    // cookie), or null after answering 401.
    Account *authenticate(Call &call);
    std::optional<std::string> requestToken(const httplib::Request &req) const;
    Account *accountById(int64_t id);
    Account *accountByIdentifier(std::string_view identifier);
    std::string newToken(int64_t accountId);
    void revokeTokensOf(int64_t accountId);
    void endStreamsOfToken(const std::string &token);
    Json userJson(const Account &account) const;
    int64_t nextStamp();
    bool takeSmsCode(const std::string &phone, const std::string &purpose, const std::string &code);

    // Records.
    Json recordReply(const Account &account, const Json &stored) const;
    // Builds the stored form of a record from a create payload; empty optional
    // (with the reason) when a field has the wrong type.
    // The payload's values are moved into the record.
    std::optional<Json> recordFromPayload(Json payload, int64_t id, const Json *previous, std::string *reason) const;
    Json createRecordLocked(Account &account, const Json &payload, const std::string &origin, std::string *reason);
    // Stores a record recordFromPayload already made from a create's payload;
    // answers the stored record.
    const Json &storeNewRecordLocked(Account &account, Json record, const std::string &origin);
    std::optional<Json> updateRecordLocked(Account &account, int64_t id, const Json &payload, const std::string &origin,
                                           std::string *reason);
    bool deleteRecordLocked(Account &account, int64_t id, const std::string &origin);
    // The first scripted rejection that refuses this create payload, or null.
    const FakeService::RecordRejection *rejectionFor(const Json &payload) const;

    // Events.
    void vaultChanged(Account &account, const std::string &op, std::optional<int64_t> recordId,
                      const std::vector<int64_t> &recordIds, int64_t prevStamp, const std::string &origin);
    void pushFrame(std::optional<int64_t> accountId, const std::string &frame);
    static std::string frame(const std::string &type, const Json &data);
    Json readyData(const Account &account) const;
    void removeStream(const std::shared_ptr<StreamChannel> &channel);

    // Waits up to `wait` unless the fake stops; true when it stopped.
    bool sleepUnlessStopping(std::chrono::milliseconds wait);
    void waitUntilStopping();

    // --- everything below is guarded by `mutex` -----------------------------
    mutable std::mutex mutex;
    std::condition_variable cv; // wakes delays, hangs and streams
    bool stopping = false;

    FakeTlsMaterial tls;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listenThread;
    std::atomic<bool> listenDone{true};
    int port = 0;

    std::vector<std::pair<std::string, FakeFault>> faults;
    std::vector<RecordedRequest> recorded;

    SyncScript syncScript;

    std::map<int64_t, Account> accounts;
    std::map<std::string, int64_t> sessions; // token -> account id
    int64_t nextAccountId = 1;
    int64_t nextRecordId = 1;
    int64_t lastStamp = 0;
    FakeService::TokenDelivery tokenDelivery = FakeService::TokenDelivery::DataAndCookie;

    std::string smsCode = "246810";
    std::vector<SmsCode> validSmsCodes;
    std::vector<FakeService::SentSms> sentSms;
    Json captchaConfig;

    std::vector<std::shared_ptr<StreamChannel>> streams;
    bool readyEnabled = true;
    int64_t aiUpdatedAt = 0;
    int64_t pendingAiCount = 0;

    // AI: one version counter for every account's AI changes.
    int64_t aiVersion = 0;
    int64_t nextAiRequest = 1;
    int64_t nextAgentId = 1;
    Json *aiRequestLocked(Account &account, const std::string &id);
    // Bumps the AI version and announces the change on the account's streams.
    void aiChanged(Account &account, const std::string &op, const std::optional<std::string> &requestId);

    // In-app update: the "data" of the check reply and the packages served
    // under "/downloads/<name>".
    Json updateCheckData;
    std::map<std::string, std::string> downloads;

    std::vector<Json> launchReports;
    std::vector<std::string> tunnelEnvelopes;
    std::vector<Json> feedback;
};

// The text under `key` of a request body; none when absent or not a text.
std::optional<std::string> textField(const Json &body, const char *key);

// The socket of the request's connection, -1 when it cannot be found.
int connectionFd(const httplib::Request &req, int port);

// Milliseconds since the epoch, and the ISO 8601 UTC text of a time in ms.
int64_t nowMs();
std::string isoTime(int64_t ms);

} // namespace fakeservice
