#pragma once

#include <QByteArray>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakeservice {
class Core;
}

// One request as the fake received it. Header names keep the client's case;
// their order is not kept (lookups ignore case). The body is the raw text, so
// tests can check key order and omitted keys.
struct RecordedRequest
{
    std::string method;
    std::string path;    // decoded path without the query
    std::string rawPath; // the path as sent, percent-encoding kept
    std::string query;   // raw text after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool hasHeader(std::string_view name) const;
    // First value of the header, empty when absent.
    std::string header(std::string_view name) const;
    // First value of the query parameter (percent-decoded), or none.
    std::optional<std::string> queryValue(std::string_view name) const;
    // The body parsed as JSON (key order kept); a discarded value when it is not JSON.
    nlohmann::ordered_json json() const;
};

// A scripted misbehaviour of the fake for requests to one path. Every fault
// first waits `delay` (zero by default), then acts by its kind. A fault applies
// to the next `count` matching requests (a negative count: every request until
// cleared); faults of one path apply in the order they were scripted.
struct FakeFault
{
    enum class Kind {
        Reply,       // answer `status` with `body` instead of the endpoint
        Delay,       // only the delay, then the endpoint answers as usual
        Drop,        // close the connection without any reply
        Hang,        // never answer; the connection closes when the fake stops
        CloseStream, // event stream only: 200 with the stream headers, then end at once
        LostReply,   // the endpoint does its work, then `status` with `body` goes out instead of its answer
        Stall,       // `status` and the first half of `body` (coded as any reply), then nothing until the fake stops
    };

    Kind kind = Kind::Reply;
    int status = 500;
    std::string body;
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};
    int count = 1;
    std::string method; // empty: any method

    static FakeFault reply(int status, std::string body, std::string contentType = "application/json");
    // A failure body {"success":false,"error":message,"code":code}.
    static FakeFault error(int status, std::string message, std::string code = "FAULT");
    // Truncated JSON.
    static FakeFault malformedBody(int status = 200);
    // Valid JSON that is not an object (a list by default).
    static FakeFault nonObjectBody(int status = 200, std::string body = "[1,2,3]");
    static FakeFault delayed(std::chrono::milliseconds delay);
    static FakeFault drop();
    static FakeFault hang();
    // The headers and half the body go out, then the transfer stalls for good.
    static FakeFault stallMidway(int status, std::string body, std::string contentType = "application/json");
    static FakeFault closeStream();
    // The change is stored (and its events go out), but the client gets a
    // failure instead of the answer: a reply lost on its way back.
    static FakeFault lostReply(int status = 502);

    FakeFault &after(std::chrono::milliseconds wait)
    {
        delay = wait;
        return *this;
    }
    FakeFault &times(int n)
    {
        count = n;
        return *this;
    }
    FakeFault &always()
    {
        count = -1;
        return *this;
    }
    FakeFault &onlyFor(std::string httpMethod)
    {
        method = std::move(httpMethod);
        return *this;
    }
};

// A local HTTPS stand-in for the maker's service: account, record, vault,
// event-stream, launch-report, tunnel and feedback endpoints with real state,
// served on 127.0.0.1 at a random free port under a certificate from a test CA
// (hand caCertificatePem() to the client). Replies are {"success":true,"data":…};
// failures {"success":false,"error":text,"code":CODE} with the text in the
// request's Accept-Language (Chinese for "zh…", else English). Replies of JSON
// or text of 1 KB or more go out gzip-coded (level 1) to a client that accepts
// gzip, as a service codes them.
//
// Thread-safe: the server runs its own threads and every accessor may be called
// from the test thread while requests are in flight.
class FakeService
{
public:
    enum class TokenDelivery {
        DataAndCookie, // "token" inside "data" and Set-Cookie auth_token (the default)
        DataOnly,
        TopLevelOnly, // top-level "token", none in "data", no cookie
        CookieOnly,
    };

    struct AccountSpec
    {
        std::string username;
        std::string password;
        std::optional<std::string> email;
        std::optional<std::string> phone;
        std::optional<std::string> avatar;
    };

    // Vault security settings. Auth hashes are compared as given.
    struct VaultSecurity
    {
        bool encrypted = false;
        std::string vaultSalt;
        std::string vaultAuthHash;
        std::string recoverySalt;
        std::string recoveryAuthHash;
        std::string recoveryEncryptedKey;
        int64_t kdfIterations = 60000;
    };

    struct AccountSnapshot
    {
        int64_t id = 0;
        std::string username;
        std::optional<std::string> email;
        std::optional<std::string> phone;
        std::optional<std::string> avatar;
        std::string password;
        VaultSecurity vault;
    };

    struct SentSms
    {
        std::string phone;
        std::string purpose;
        std::string code;
        nlohmann::ordered_json captcha;
    };

    FakeService();
    ~FakeService(); // stops
    FakeService(const FakeService &) = delete;
    FakeService &operator=(const FakeService &) = delete;

    // Starts serving; after stop() it serves again on the same port with the
    // same state. Throws std::runtime_error when it cannot listen.
    void start();
    // Returns promptly even with hung requests and open streams: their
    // connections are closed without a reply. State and recordings stay.
    void stop();
    bool isRunning() const;

    QUrl baseUrl() const;            // "https://127.0.0.1:<port>", no trailing "/"
    std::string baseUrlText() const; // the same as text
    int port() const;
    QByteArray caCertificatePem() const;

    // --- scripted faults -------------------------------------------------
    // `path` is matched against the request path without query; a path ending
    // in "*" matches every path with that prefix.
    void scriptFault(std::string path, FakeFault fault);
    void clearFaults();

    // --- recorded requests (every request, in arrival order) -------------
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view path) const;
    std::optional<RecordedRequest> lastRequest(std::string_view path) const;
    void clearRequests();

    // --- accounts and sessions ------------------------------------------
    // Returns the new account id. Sign-in accepts the username, e-mail or phone.
    int64_t addAccount(AccountSpec spec);
    std::optional<AccountSnapshot> account(int64_t accountId) const;
    std::optional<int64_t> findAccount(std::string_view identifier) const;
    // A new session token for the account, as a sign-in would issue.
    std::string issueToken(int64_t accountId);
    void revokeToken(std::string_view token);
    std::vector<std::string> tokens(int64_t accountId) const;
    void setTokenDelivery(TokenDelivery delivery);

    // --- SMS codes -------------------------------------------------------
    // Code handed out by every send (default "246810").
    void setSmsCode(std::string code);
    // Makes `code` valid for (phone, purpose) as if it had been sent.
    void primeSmsCode(std::string phone, std::string purpose, std::string code);
    std::vector<SentSms> sentSms() const;

    // --- captcha configuration ("data" of the config reply; null answers data null)
    void setCaptchaConfig(nlohmann::ordered_json data);

    // --- records and vault (server-side changes push vault_changed) ------
    // Creates a record from a create payload as another installation would
    // (originClientId as given). Returns the record in reply form.
    nlohmann::ordered_json addRecord(int64_t accountId, const nlohmann::ordered_json &payload,
                                     std::string originClientId = "fake-other-device");
    std::optional<nlohmann::ordered_json> updateRecord(int64_t accountId, int64_t recordId,
                                                       const nlohmann::ordered_json &payload,
                                                       std::string originClientId = "fake-other-device");
    bool deleteRecord(int64_t accountId, int64_t recordId, std::string originClientId = "fake-other-device");
    // Live records in reply form, by ascending id.
    std::vector<nlohmann::ordered_json> records(int64_t accountId) const;
    std::optional<nlohmann::ordered_json> record(int64_t accountId, int64_t recordId) const;
    std::vector<int64_t> deletedIds(int64_t accountId) const;
    // The account's vault stamp: the stamp of its latest change, 0 before any.
    // Stamps come from one monotonic counter (ms since the epoch, bumped by at
    // least 1) shared by record sync versions, deletions and vault changes.
    int64_t vaultStamp(int64_t accountId) const;
    void setVaultSecurity(int64_t accountId, VaultSecurity security);
    VaultSecurity vaultSecurity(int64_t accountId) const;

    // --- sync scripting (record creates, batch replies, changes) ----------
    // A create the service refuses: single creates answer `status` with
    // `message` (code "RECORD_REJECTED"); batches follow the BatchReply.
    // `matches` sees the create payload and runs under the fake's lock, so it
    // must not call back into the fake.
    struct RecordRejection
    {
        std::function<bool(const nlohmann::ordered_json &payload)> matches;
        int status = 422;
        std::string message = "Record rejected";
    };
    // How a batch create that holds a refused record, or any batch, answers.
    enum class BatchReply {
        AllOrNothing,  // a refused record fails the whole batch with its status; nothing is created
        SkipRejected,  // the others are created; the reply lists only them (fewer records than sent)
        ExtraRecord,   // all are created; the reply repeats the last one (more records than sent)
        RecordsObject, // all are created; "data" is {"records": [...]} instead of a list
    };
    void rejectRecords(RecordRejection rejection);
    // Refuses creates whose "name" is exactly `name`.
    void rejectRecordsNamed(std::string name, int status = 422);
    void clearRecordRejections();
    void setBatchReply(BatchReply reply);
    // Forgets the account's change history up to now: a changes request with
    // a "since" below the current stamp answers a full snapshot (every live
    // record, no deleted ids), as after the service pruned its deletion log.
    void pruneChangeHistory(int64_t accountId);
    // False: the changes endpoint answers 404, as on a service without it.
    void setChangesEndpointAvailable(bool available);

    // --- event stream ----------------------------------------------------
    // Sends "event: <type>\ndata: <json>\n\n" to every open stream (or only
    // to the streams of one account).
    void pushEvent(const std::string &type, const nlohmann::ordered_json &data);
    void pushEventTo(int64_t accountId, const std::string &type, const nlohmann::ordered_json &data);
    // Sends raw text (comment lines, malformed frames) to every open stream.
    void pushRaw(std::string text);
    // Ends every open stream cleanly (the client sees the body end).
    void closeStreams();
    int openStreamCount() const;
    // Whether a stream opens with the "ready" event (default true).
    void setReadyEventEnabled(bool enabled);
    // AI values of the ready event.
    void setAiState(int64_t aiUpdatedAt, int64_t pendingAiCount);

    // --- AI authorization ------------------------------------------------
    // Adds a pending request from `fields` (id, status "PENDING", createdAt and
    // the agent filled in when absent) and, with `announce`, sends
    // "ai_changed" request_created. Returns its id.
    std::string addAiRequest(int64_t accountId, nlohmann::ordered_json fields, bool announce = true);
    // Sets a request's status as the service would (expiry, another device)
    // and, with `announce`, sends request_decided.
    void setAiRequestStatus(int64_t accountId, const std::string &requestId, const std::string &status,
                            bool announce = true);
    std::optional<nlohmann::ordered_json> aiRequest(int64_t accountId, const std::string &requestId) const;
    std::vector<nlohmann::ordered_json> aiDecisions(int64_t accountId) const;
    std::vector<nlohmann::ordered_json> aiPushTokens(int64_t accountId) const;
    std::vector<nlohmann::ordered_json> aiAgents(int64_t accountId) const;
    bool aiFrozen(int64_t accountId) const;
    // The AI version of the latest change (ready events report it).
    int64_t aiVersion() const;

    // --- in-app update ----------------------------------------------------
    // The "data" of GET /api/app/check-update (null: data null).
    void setUpdateCheckData(nlohmann::ordered_json data);
    // Serves `bytes` at "/downloads/<name>".
    void setDownload(std::string name, std::string bytes);

    // --- reports -----------------------------------------------------------
    std::vector<nlohmann::ordered_json> launchReports() const;
    std::vector<std::string> tunnelEnvelopes() const;
    std::vector<nlohmann::ordered_json> feedback() const;

    // Runs the Qt event loop until `done` holds or `timeout` passes; true when it held.
    static bool waitFor(const std::function<bool()> &done,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

private:
    std::unique_ptr<fakeservice::Core> m_core;
};
