// Record and vault endpoints of the fake service. Every change takes a new
// stamp from the one monotonic counter: a changed record carries it as its
// "sync_version", a deletion is remembered with it, and the account's vault
// stamp becomes it; the change is pushed as "vault_changed" to the account's
// open streams with the changer's X-Client-Id.

#include "support/fake/fake_service_core.h"

#include "core/utils/worker_call.h"

#include <openssl/crypto.h>

#include <array>
#include <atomic>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace fakeservice {

namespace {

// Largest record id accepted in a path; pathId treats anything above it as no id.
constexpr int64_t kMaxServerId = 999'999'999'999;

enum class FieldKind { Text, Number, Bool, List };

// How a field is kept: always (null or a default when not given), or only
// when it holds something (a non-empty list, a non-blank text).
enum class FieldKeep { Always, NonEmptyList, NonBlankText };

// One row describes how a field is read from a payload, checked and written to the record.
// recordFromPayload walks the rows, so a new field needs a row here and no code of its own.
struct FieldRule
{
    const char *out;
    FieldKind kind;
    std::vector<const char *> keys; // first present, non-null key wins
    Json fallback = nullptr;        // kept when no key gives a value
    FieldKeep keep = FieldKeep::Always;
    // Set on the "folder" row, which puts the two stamps right after that field in the record.
    bool stampsFollow = false; // "created_at" and "updated_at" come after it
};

// The record as the service returns it, in this key order; "custom_fields",
// "passkeys" and "encrypted_payload" only when they hold something.
const std::vector<FieldRule> &recordFields()
{
    // The order of the rows is the key order of the stored record, since ordered_json keeps
    // insertion order. The table is built once and then only read, so parallel batch readers can
    // share it.
    static const std::vector<FieldRule> rules = {
        {"name", FieldKind::Text, {"name"}, ""},
        {"issuer", FieldKind::Text, {"issuer"}},
        {"secret", FieldKind::Text, {"secret"}},
        {"digits", FieldKind::Number, {"digits"}, 6},
        {"period", FieldKind::Number, {"period"}, 30},
        {"algorithm", FieldKind::Text, {"algorithm"}, "SHA1"},
        {"icon_key", FieldKind::Text, {"iconKey", "icon_key"}},
        {"is_archived", FieldKind::Bool, {"is_archived", "isArchived"}, false},
        {"is_favorite", FieldKind::Bool, {"is_favorite", "isFavorite"}, false},
        {"password", FieldKind::Text, {"password"}},
        {"client_version", FieldKind::Text, {"client_version", "clientVersion"}},
        {"website_url", FieldKind::Text, {"website_url", "websiteUrl"}},
        {"notes", FieldKind::Text, {"notes"}},
        {"folder", FieldKind::Text, {"folder"}, nullptr, FieldKeep::Always, true},
        {"custom_fields", FieldKind::List, {"custom_fields", "customFields"}, nullptr, FieldKeep::NonEmptyList},
        {"passkeys", FieldKind::List, {"passkeys"}, nullptr, FieldKeep::NonEmptyList},
        {"encrypted_payload",
         FieldKind::Text,
         {"encrypted_payload", "encryptedPayload"},
         nullptr,
         FieldKeep::NonBlankText},
    };
    return rules;
}

// Every key the rules read, numbered: a payload's keys are matched in one
// pass over it rather than by a search of the payload for each key.
constexpr size_t kMaxPayloadKeys = 32;

struct PayloadKeys
{
    // The views point at the string literals of the rule table, which live as long as the program.
    std::unordered_map<std::string_view, size_t> slotOf;
    std::vector<std::vector<size_t>> slotsOfRule; // per rule, in its key order
};

const PayloadKeys &payloadKeys()
{
    static const PayloadKeys keys = [] {
        PayloadKeys made;
        for (const FieldRule &rule : recordFields()) {
            std::vector<size_t> ruleSlots;
            // A new key gets the current size of the map as its number, so "name" is 0, "issuer"
            // 1, "iconKey" 6 and "icon_key" 7. A key used by two rules would keep its first number
            // and serve both.
            for (const char *key : rule.keys)
                ruleSlots.push_back(made.slotOf.try_emplace(key, made.slotOf.size()).first->second);
            made.slotsOfRule.push_back(std::move(ruleSlots));
        }
        // recordFromPayload indexes a fixed array of kMaxPayloadKeys entries with these numbers,
        // so a larger number would reach past its end. The present rules use 24 keys.
        if (made.slotOf.size() > kMaxPayloadKeys) throw std::logic_error("fake service: too many record keys");
        return made;
    }();
    return keys;
}

bool hasKind(const Json &value, FieldKind kind)
{
    // Types are not converted: "6" as a text is refused for a number field, while a fraction
    // passes, since is_number covers integers and floats alike.
    switch (kind) {
    case FieldKind::Text:
        return value.is_string();
    case FieldKind::Number:
        return value.is_number();
    case FieldKind::Bool:
        return value.is_boolean();
    case FieldKind::List:
        return value.is_array();
    }
    return false;
}

bool isBlank(const std::string &text)
{
    // An empty text finds no such character either and so counts as blank.
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::optional<int64_t> parseInteger(const std::string &text)
{
    int64_t value = 0;
    // from_chars takes no leading white space and no plus sign, and it reports overflow. The
    // second test demands that the whole text was used: "-5" gives -5, while "", "+5" and "12x"
    // give none.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool sameSecret(const std::string &stored, const Json &given)
{
    // An empty stored hash matches nothing, not even an empty text, so an account without vault
    // parameters cannot be verified against.
    if (!given.is_string() || stored.empty()) return false;
    const auto &text = given.get_ref<const std::string &>();
    // CRYPTO_memcmp needs equal lengths, hence the size test first. Its running time does not
    // depend on where the texts differ.
    return text.size() == stored.size() && CRYPTO_memcmp(text.data(), stored.data(), stored.size()) == 0;
}

bool hasEncryptedPayload(const Json &payload)
{
    // Accepts both spellings of the key. On a value that is not an object find gives end(), so a
    // batch element such as 5 is just reported as not encrypted.
    for (const char *key : {"encrypted_payload", "encryptedPayload"}) {
        const auto it = payload.find(key);
        if (it != payload.end() && it->is_string() && !isBlank(it->get<std::string>())) return true;
    }
    return false;
}

void invalidRecord(Call &call, const std::string &reason)
{
    // The reason is put into both languages as it stands, in English.
    Core::fail(call, 400, "INVALID_RECORD", "凭据数据无效：" + reason, "Invalid record data: " + reason);
}

void recordRejected(Call &call, const FakeService::RecordRejection &rejection)
{
    // A scripted rejection has a single message, so the request's language makes no difference
    // here.
    Core::fail(call, rejection.status, "RECORD_REJECTED", rejection.message, rejection.message);
}

void recordNotFound(Call &call)
{
    Core::fail(call, 404, "RECORD_NOT_FOUND", "凭据不存在", "Record not found");
}

void plaintextRefused(Call &call)
{
    Core::fail(call, 409, "VAULT_ENCRYPTED", "凭证库已开启端到端加密，凭据必须加密上传",
               "The vault is end-to-end encrypted; records must be sent encrypted");
}

std::optional<int64_t> pathId(const Call &call)
{
    // Needs a route whose pattern captures the id as its first group. Zero, ids above the limit
    // and digits that overflow 64 bits all give none, which the callers answer as "not found" and
    // not as a bad request.
    const auto id = parseInteger(call.req.matches[1].str());
    if (!id || *id < 1 || *id > kMaxServerId) return std::nullopt;
    return id;
}

// "since" of the query: none when absent, nullopt-with-error when unreadable.
bool readSince(Call &call, std::optional<int64_t> &since)
{
    // A result of true with `since` empty means the query had no such parameter. An empty value,
    // as in "since=", cannot be parsed and is answered with 400.
    since.reset();
    if (!call.req.has_param("since")) return true;
    since = parseInteger(call.req.get_param_value("since"));
    if (!since) {
        Core::fail(call, 400, "INVALID_PARAMS", "since 参数无效", "Invalid since parameter");
        return false;
    }
    return true;
}

// A batch this long is read in parallel.
constexpr size_t kBatchReadInParallel = 512;

// The texts of the elements of a JSON array, when `text` looks like one array
// and nothing else (white space aside); none when in doubt. Only strings and
// nesting are followed here: each element's parse checks the rest.
std::optional<std::vector<std::string_view>> arrayElements(std::string_view text)
{
    // The scan goes byte by byte, which is enough for UTF-8: no byte of a multi-byte character
    // equals a quote, bracket or comma. The views returned point into `text`, so it has to outlive
    // them.
    constexpr std::string_view kSpace = " \t\r\n";
    const size_t open = text.find_first_not_of(kSpace);
    if (open == std::string_view::npos || text[open] != '[') return std::nullopt;
    std::vector<std::string_view> elements;
    size_t start = open + 1;
    // Counts the brackets open inside the current element; the outer array itself is depth 0,
    // where commas separate elements.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool seen = false; // something besides white space since `start`
    for (size_t at = open + 1; at < text.size(); ++at) {
        const char c = text[at];
        // Inside a string, brackets and commas are plain text. The flag skips the character after
        // a backslash, so an escaped quote does not end the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            seen = true;
            break;
        case '[':
        case '{':
            ++depth;
            seen = true;
            break;
        case ']':
        case '}':
            // The kind of bracket is not compared here. An element such as {"a":1] passes the
            // split and is caught when it is parsed.
            if (depth > 0) {
                --depth;
                break;
            }
            // At depth 0 only the outer array's own bracket may close. Nothing seen after a comma
            // means a trailing one, so "[1,]" is refused, while "[]" gives an empty list.
            if (c != ']' || (!seen && !elements.empty())) return std::nullopt;
            // The view keeps the white space around the element: the second element of [1, 2] is "
            // 2", and the parser skips the space.
            if (seen) elements.push_back(text.substr(start, at - start));
            // Text after the closing bracket means this was not one array alone.
            if (text.find_first_not_of(kSpace, at + 1) != std::string_view::npos) return std::nullopt;
            return elements;
        case ',':
            if (depth > 0) break;
            // Refuses an empty place between commas, as in "[,1]" or "[1,,2]".
            if (!seen) return std::nullopt;
            elements.push_back(text.substr(start, at - start));
            start = at + 1;
            seen = false;
            break;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            break;
        default:
            seen = true;
        }
    }
    // The text ended before the outer array was closed, perhaps within a string.
    return std::nullopt;
}

} // namespace

std::optional<Json> Core::recordFromPayload(Json payload, int64_t id, const Json *previous, std::string *reason) const
{
    // `reason` must not be null, as a refusal writes to it. No member of Core is used here, so the
    // batch route can call this from several threads at once.
    if (!payload.is_object()) {
        *reason = "a record must be an object";
        return std::nullopt;
    }
    const std::vector<FieldRule> &rules = recordFields();
    const PayloadKeys &keys = payloadKeys();
    // The payload's value under each known key (its keys are distinct).
    std::array<Json *, kMaxPayloadKeys> given{};
    // The pointers refer into the local `payload`, whose values are later moved from but whose
    // members stay in place. Keys no rule knows are ignored, so an "id", "created_at" or
    // "sync_version" sent by the client has no effect on the record.
    for (auto &[key, value] : payload.get_ref<Json::object_t &>())
        if (const auto slot = keys.slotOf.find(std::string_view(key)); slot != keys.slotOf.end())
            given[slot->second] = &value;

    const int64_t now = nowMs();
    Json record = Json::object();
    // Every field and the two stamps, appended without a search: the keys
    // are distinct by construction.
    auto &members = static_cast<Json::object_t::Container &>(record.get_ref<Json::object_t &>());
    // The four extra places are for "id", "created_at", "updated_at" and the "sync_version" the
    // callers add when they store the record.
    members.reserve(rules.size() + 4);
    // Placed first even when it is still the placeholder 0: overwriting the value later keeps its
    // place in the key order.
    members.emplace_back("id", id);
    for (size_t r = 0; r < rules.size(); ++r) {
        const FieldRule &rule = rules[r];
        Json value(nullptr);
        // A null is passed over as if the key were missing, so {"iconKey":null,"icon_key":"x"}
        // gives "x". The first value that is not null decides: if its type is wrong the whole
        // record is refused, without trying the other spelling.
        for (size_t k = 0; k < rule.keys.size(); ++k) {
            Json *found = given[keys.slotsOfRule[r][k]];
            if (!found || found->is_null()) continue;
            if (!hasKind(*found, rule.kind)) {
                *reason = std::string(rule.keys[k]) + " has the wrong type";
                return std::nullopt;
            }
            value = std::move(*found);
            break;
        }
        // `continue` in these cases goes on to the next rule, past the common append below;
        // `break` leaves only the switch.
        switch (rule.keep) {
        case FieldKeep::NonEmptyList:
            if (!value.is_null() && !value.empty()) members.emplace_back(rule.out, std::move(value));
            continue;
        case FieldKeep::NonBlankText:
            if (value.is_string() && !isBlank(value.get_ref<const std::string &>()))
                members.emplace_back(rule.out, std::move(value));
            continue;
        case FieldKeep::Always:
            break;
        }
        // A key that is missing and one sent as null end up alike: "digits":null is stored as 6.
        // Rules without a default store null.
        members.emplace_back(rule.out, value.is_null() ? rule.fallback : std::move(value));
        if (rule.stampsFollow) {
            // An update keeps the creation time of the record it replaces. A new record gets the
            // same time for both stamps, as both come from one reading of the clock.
            members.emplace_back("created_at",
                                 Json(previous ? previous->value("created_at", isoTime(now)) : isoTime(now)));
            members.emplace_back("updated_at", isoTime(now));
        }
    }
    return record;
}

Json Core::recordReply(const Account &account, const Json &stored) const
{
    // Works on a copy, so that "vaultUpdatedAt", which belongs to the account and changes with
    // other records, does not get into the stored record.
    Json reply = stored;
    reply["vaultUpdatedAt"] = account.stamp;
    return reply;
}

Json Core::createRecordLocked(Account &account, const Json &payload, const std::string &origin, std::string *reason)
{
    // The id 0 is a placeholder that storeNewRecordLocked replaces. A refused payload leaves
    // before that, so it uses up neither an id nor a stamp.
    auto record = recordFromPayload(payload, 0, nullptr, reason);
    if (!record) return Json(Json::value_t::discarded);
    return storeNewRecordLocked(account, std::move(*record), origin);
}

const Json &Core::storeNewRecordLocked(Account &account, Json record, const std::string &origin)
{
    const int64_t id = nextRecordId++;
    record["id"] = id;
    // The old stamp is kept for the event, which tells the client from which version this change
    // follows. The new one must be set before vaultChanged runs, as that reads it from the
    // account.
    const int64_t prev = account.stamp;
    account.stamp = nextStamp();
    record["sync_version"] = account.stamp;
    // Map nodes do not move when others are added, so the reference stays valid until this record
    // is erased. The batch route relies on this when it collects pointers while still adding
    // records.
    Json &stored = account.records[id] = std::move(record);
    vaultChanged(account, "upsert", id, {id}, prev, origin);
    return stored;
}

std::optional<Json> Core::updateRecordLocked(Account &account, int64_t id, const Json &payload,
                                             const std::string &origin, std::string *reason)
{
    const auto it = account.records.find(id);
    if (it == account.records.end()) {
        *reason = "not found";
        return std::nullopt;
    }
    // The payload replaces the record as a whole and is not merged into it: a field left out goes
    // back to its default. From the old record only "created_at" is carried over. A refusal leaves
    // the stored record and the stamp as they were.
    auto record = recordFromPayload(payload, id, &it->second, reason);
    if (!record) return std::nullopt;
    const int64_t prev = account.stamp;
    account.stamp = nextStamp();
    (*record)["sync_version"] = account.stamp;
    // Copied and not moved, because the record is also the return value.
    it->second = *record;
    vaultChanged(account, "upsert", id, {id}, prev, origin);
    return record;
}

bool Core::deleteRecordLocked(Account &account, int64_t id, const std::string &origin)
{
    // An unknown id ends here, before a stamp is taken or an event is sent.
    if (account.records.erase(id) == 0) return false;
    const int64_t prev = account.stamp;
    account.stamp = nextStamp();
    // The record itself is gone, so this entry is what lets the changes route tell a client about
    // the deletion later.
    account.deletions.emplace_back(id, account.stamp);
    vaultChanged(account, "delete", id, {id}, prev, origin);
    return true;
}

void Core::installVaultRoutes(httplib::Server &srv)
{
    route(srv, "GET", "/api/totp", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        // Pointers into the account's map are enough, since the handler holds the mutex until the
        // text is written. The listing follows the map and so is ordered by id.
        std::vector<const Json *> list;
        list.reserve(account->records.size());
        for (const auto &[id, record] : account->records)
            list.push_back(&record);
        std::string text = okOpening();
        appendRecordsText(text, list, std::nullopt);
        okClosing(call.res, std::move(text));
    });

    route(srv, "GET", "/api/totp/changes", [this](Call &call) {
        // Tested before the session, so the switched-off endpoint answers 404 even to a request
        // without a valid token, like a path that does not exist.
        if (!syncScript.changesAvailable) return fail(call, 404, "NOT_FOUND", "接口不存在", "Not found");
        Account *account = authenticate(call);
        std::optional<int64_t> since;
        if (!account || !readSince(call, since)) return;
        // A client gets everything when it names no version, names zero or less, or is older than
        // the kept history. With historyStart 10, a "since" of 9 gives a full snapshot and 10
        // gives just the changes after it.
        const bool full = !since || *since <= 0 || *since < account->historyStart;
        std::vector<const Json *> records;
        // The comparison is strict: "since" is the last version the client has, so a record
        // stamped with exactly that number is not sent again.
        for (const auto &[id, record] : account->records)
            if (full || record.value("sync_version", int64_t(0)) > *since) records.push_back(&record);
        // Stays empty for a full snapshot, where a deleted record shows by being absent from the
        // list.
        Json deleted = Json::array();
        if (!full)
            for (const auto &[id, stamp] : account->deletions)
                if (stamp > *since) deleted.push_back(id);
        // Written as text: a full snapshot of ten thousand records is not
        // copied into a reply tree first.
        std::string text = okOpening() + R"({"isFullSnapshot":)";
        text += full ? "true" : "false";
        text += R"(,"records":)";
        appendRecordsText(text, records, std::nullopt);
        // The remaining parts are numbers, booleans and a list of ids, so they can be joined as
        // text without any escaping.
        text += R"(,"deletedIds":)" + deleted.dump();
        text += R"(,"latestSyncVersion":)" + std::to_string(account->stamp);
        text += R"(,"isVaultEncrypted":)";
        text += account->vault.encrypted ? "true" : "false";
        text += '}';
        okClosing(call.res, std::move(text));
    });

    route(srv, "GET", "/api/totp/sync-check", [this](Call &call) {
        Account *account = authenticate(call);
        std::optional<int64_t> since;
        if (!account || !readSince(call, since)) return;
        Json deleted = Json::array();
        // Without "since" all remembered deletions are listed. Unlike the changes route, this one
        // does not look at historyStart.
        for (const auto &[id, stamp] : account->deletions)
            if (!since || stamp > *since) deleted.push_back(id);
        // With no version to compare against, the answer is that there are updates, even for an
        // empty account.
        ok(call.res, Json{{"hasUpdates", !since || account->stamp > *since},
                          {"vaultUpdatedAt", account->stamp},
                          {"totalRecords", account->records.size()},
                          {"deletedIds", deleted}});
    });

    route(srv, "POST", "/api/totp/batch", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        // Each payload becomes its record as soon as it is read, from its own
        // values, and is then dropped: ten thousand payloads are never held
        // as one tree besides their records. What a payload says about itself
        // is read before its values move.
        struct Read
        {
            std::optional<Json> record;
            std::string reason;
            bool sealed = false;
            const FakeService::RecordRejection *rejection = nullptr;
        };
        std::vector<Read> read;
        const std::string &sent = call.req.body;
        // The first character that is not white space tells whether the body is meant as a list.
        // `take` needs to know this before parsing ends, since the members of a top-level object
        // also arrive at depth 1.
        const size_t first = sent.find_first_not_of(" \t\r\n");
        const bool listed = first != std::string::npos && sent[first] == '[';
        // A long batch is split at its elements and read in parallel: one
        // thread took a third of a second for ten thousand records. Anything
        // the split or an element's parse doubts, and any scripted rejection
        // (whose matcher expects this thread), takes the one-pass reading
        // below, which gives every answer as it always did.
        const auto readInParallel = [&]() {
            if (!listed || !syncScript.rejections.empty()) return false;
            const std::optional<std::vector<std::string_view>> elements = arrayElements(sent);
            // Too few elements, or a text the split does not accept, go to the one-pass reading.
            // `read` is still empty at that point, so nothing has to be undone.
            if (!elements || elements->size() < kBatchReadInParallel) return false;
            // There is one slot per element from the start. The workers write to separate slots,
            // which needs no lock, and the records keep the order in which they were sent.
            std::vector<Read> parallel(elements->size());
            // Once one element fails to parse, the other ranges stop at their next element, as the
            // parallel result will be thrown away.
            std::atomic<bool> doubted = false;
            forEachRangeInParallel(qsizetype(elements->size()), qsizetype(kBatchReadInParallel) / 2,
                                   [&](qsizetype begin, qsizetype end) {
                                       for (qsizetype i = begin; i < end && !doubted; ++i) {
                                           const std::string_view text = (*elements)[size_t(i)];
                                           // Parsing with exceptions turned off gives a discarded
                                           // value for bad text, so no exception arises from it in
                                           // a worker.
                                           Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
                                           if (parsed.is_discarded()) {
                                               doubted = true;
                                               return;
                                           }
                                           Read &one = parallel[size_t(i)];
                                           // Has to come before the next line, which moves the
                                           // payload away. `rejection` stays null here, as this
                                           // path runs only when no rejections are scripted.
                                           one.sealed = hasEncryptedPayload(parsed);
                                           one.record = recordFromPayload(std::move(parsed), 0, nullptr, &one.reason);
                                       }
                                   });
            if (doubted) return false;
            read = std::move(parallel);
            return true;
        };
        // The parser calls this while it builds the tree. For [{"a":[1]}, 2] the inner 1 and its
        // array come at greater depths and are kept for their parent; the end of the object and
        // the value 2 come at depth 1 and are taken as elements.
        const auto take = [&](int depth, Json::parse_event_t event, Json &parsed) {
            const bool element = event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end ||
                                 event == Json::parse_event_t::value;
            if (!listed || depth != 1 || !element) return true;
            Read one;
            // Both answers are read from the payload before recordFromPayload moves its values
            // out.
            one.sealed = hasEncryptedPayload(parsed);
            one.rejection = rejectionFor(parsed);
            one.record = recordFromPayload(std::move(parsed), 0, nullptr, &one.reason);
            read.push_back(std::move(one));
            return false; // dropped from the list
        };
        // The callback empties the list but leaves it an array, so is_array() tells a list from
        // other JSON. Text that breaks off or is malformed gives a discarded value, which is no
        // array either, and the elements read up to then are dropped with the request.
        if (!readInParallel() && !Json::parse(sent, take, false).is_array())
            return fail(call, 400, "INVALID_JSON", "请求体必须是 JSON 数组", "Request body must be a JSON array");
        std::vector<Json> records;
        std::vector<const FakeService::RecordRejection *> rejections;
        records.reserve(read.size());
        rejections.reserve(read.size());
        // All elements are checked before the first one is stored, so one bad record refuses the
        // whole batch and leaves the account unchanged. The first faulty element in the order sent
        // decides the answer, and a wrong field type is reported before a missing encrypted
        // payload.
        for (Read &one : read) {
            if (!one.record) return invalidRecord(call, one.reason);
            if (account->vault.encrypted && !one.sealed) return plaintextRefused(call);
            records.push_back(std::move(*one.record));
            rejections.push_back(one.rejection);
        }
        read.clear();
        const FakeService::BatchReply mode = syncScript.batchReply;
        // Outside SkipRejected, one scripted rejection refuses the whole batch, still with nothing
        // stored. With SkipRejected the loop below leaves out the refused records, and the reply
        // is shorter than the request.
        if (mode != FakeService::BatchReply::SkipRejected)
            for (const auto *rejection : rejections)
                if (rejection) return recordRejected(call, *rejection);
        std::vector<const Json *> created;
        created.reserve(records.size());
        // Each record takes its own id and stamp and sends its own event, as if it had been
        // created alone. `records` and `rejections` have the same length and order, so one index
        // serves both.
        for (size_t i = 0; i < records.size(); ++i)
            if (!rejections[i])
                created.push_back(&storeNewRecordLocked(*account, std::move(records[i]), call.clientId()));
        records.clear();
        // Repeats the last record in the reply only: after three creates the answer lists four
        // records, while the account holds three new ones.
        if (mode == FakeService::BatchReply::ExtraRecord && !created.empty()) created.push_back(created.back());
        // Written as text from the stored records: ten thousand of them are
        // not copied into a reply tree first.
        std::string reply = okOpening();
        // The stored records carry their stamps and defaults besides what was sent.
        reply.reserve(sent.size() + created.size() * 200);
        if (mode == FakeService::BatchReply::RecordsObject) reply += R"({"records":)";
        // Read after the last create, so all records in the reply carry the final vault stamp,
        // while their "sync_version" values differ.
        appendRecordsText(reply, created, account->stamp);
        if (mode == FakeService::BatchReply::RecordsObject) reply += '}';
        okClosing(call.res, std::move(reply));
    });

    // The pattern takes digits only, so it does not compete with "/api/totp/changes" and
    // "/api/totp/sync-check".
    route(srv, "GET", R"(/api/totp/(\d+))", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const auto id = pathId(call);
        // An id that pathId refuses is turned into end(), so it gets the same answer as an unknown
        // record.
        const auto it = id ? account->records.find(*id) : account->records.end();
        if (it == account->records.end()) return recordNotFound(call);
        ok(call.res, recordReply(*account, it->second));
    });

    route(srv, "POST", "/api/totp", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        // A payload that has several problems is answered for the missing encryption first, then
        // for a scripted rejection, and last for a wrong field type.
        if (account->vault.encrypted && !hasEncryptedPayload(body)) return plaintextRefused(call);
        if (const auto *rejection = rejectionFor(body)) return recordRejected(call, *rejection);
        std::string reason;
        const Json record = createRecordLocked(*account, body, call.clientId(), &reason);
        if (record.is_discarded()) return invalidRecord(call, reason);
        // The account's stamp has already moved to the new record's, so "vaultUpdatedAt" equals
        // its "sync_version" here.
        ok(call.res, recordReply(*account, record));
    });

    route(srv, "PUT", R"(/api/totp/(\d+))", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const auto id = pathId(call);
        // Settled before the body is read. updateRecordLocked also gives none for an unknown id,
        // but after this test its failure can only mean an invalid payload, which is why it is
        // answered with 400 below.
        if (!id || !account->records.count(*id)) return recordNotFound(call);
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        if (account->vault.encrypted && !hasEncryptedPayload(body)) return plaintextRefused(call);
        std::string reason;
        const auto record = updateRecordLocked(*account, *id, body, call.clientId(), &reason);
        if (!record) return invalidRecord(call, reason);
        ok(call.res, recordReply(*account, *record));
    });

    route(srv, "DELETE", R"(/api/totp/(\d+))", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const auto id = pathId(call);
        // The order of the two tests matters: `id` may be read only after it is known to hold a
        // value.
        if (!id || !deleteRecordLocked(*account, *id, call.clientId())) return recordNotFound(call);
        ok(call.res, Json{{"id", *id}, {"vaultUpdatedAt", account->stamp}});
    });

    // --- vault security ---------------------------------------------------------

    route(srv, "GET", "/api/vault/security-info", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const auto &v = account->vault;
        // The salts and the wrapped key are shown only while the vault is encrypted. Texts left in
        // an unencrypted vault state by a test come out as null.
        auto textOrNull = [&](const std::string &s) { return v.encrypted && !s.empty() ? Json(s) : Json(nullptr); };
        ok(call.res, Json{{"isVaultEncrypted", v.encrypted},
                          {"vaultSalt", textOrNull(v.vaultSalt)},
                          {"recoverySalt", textOrNull(v.recoverySalt)},
                          {"recoveryEncryptedKey", textOrNull(v.recoveryEncryptedKey)},
                          {"vaultKdfIterations", v.kdfIterations}});
    });

    // Replaces every record of the account by `items` in one change: items
    // with a known "id" keep it, others get new ids, records left out are
    // deleted. Returns false after answering 400.
    auto replaceRecords = [this](Call &call, Account &account, const Json &items, bool mustBeSealed,
                                 const std::string &op) {
        auto reject = [&call](const std::string &why) {
            invalidRecord(call, why);
            return false;
        };
        // Callers pass null when the body has no such list, which ends here. An empty array is
        // accepted and deletes all records.
        if (!items.is_array()) return reject("the record list is missing");
        std::string reason;
        // The new set is built beside the old one, so a refusal at any item leaves the account's
        // records, stamp and id counter untouched.
        std::map<int64_t, Json> next;
        std::vector<int64_t> order;
        for (const Json &item : items) {
            if (!item.is_object()) return reject("a record must be an object");
            if (mustBeSealed && !hasEncryptedPayload(item)) return reject("encrypted_payload is missing");
            int64_t id = 0;
            const auto idIt = item.find("id");
            // An item keeps its id only if that is an integer, belongs to a record of this account
            // and was not used earlier in the list. When two items both name id 5, the first keeps
            // it and the second becomes a new record.
            if (idIt != item.end() && idIt->is_number_integer() && account.records.count(idIt->get<int64_t>()) &&
                !next.count(idIt->get<int64_t>()))
                id = idIt->get<int64_t>();
            // Real ids start at 1, so the 0 of a new item finds nothing, and the record gets a
            // fresh "created_at". A known id hands over the old record's creation time.
            const auto old = account.records.find(id);
            auto record = recordFromPayload(item, id, old == account.records.end() ? nullptr : &old->second, &reason);
            if (!record) return reject(reason);
            // The size of `order` makes these distinct, and being negative they cannot meet a real
            // id: the first item, if new, is -1 and the third is -3. Drawing real ids here would
            // use them up even when a later item is refused.
            if (id == 0) id = -static_cast<int64_t>(order.size()) - 1; // placeholder until the list is accepted
            next[id] = std::move(*record);
            order.push_back(id);
        }
        const int64_t prev = account.stamp;
        // One stamp covers the whole replacement: the records kept, the new ones and the deletions
        // all carry it, so a client sees them as a single step.
        account.stamp = nextStamp();
        // Has to run before the old records are cleared, as it finds the ones missing from the new
        // set.
        for (const auto &[id, record] : account.records)
            if (!next.count(id)) account.deletions.emplace_back(id, account.stamp);
        account.records.clear();
        std::vector<int64_t> ids;
        // Goes by the order of the list and not of the map. The map would yield -3 before -1 and
        // hand out the new ids in reverse.
        for (int64_t key : order) {
            Json record = std::move(next[key]);
            const int64_t id = key > 0 ? key : nextRecordId++;
            record["id"] = id;
            record["sync_version"] = account.stamp;
            account.records[id] = std::move(record);
            ids.push_back(id);
        }
        // One event names all the records now present. It has no single record id, and the deleted
        // ones are not listed in it.
        vaultChanged(account, op, std::nullopt, ids, prev, call.clientId());
        return true;
    };

    auto requiredText = [](const Json &body, const char *key) -> std::optional<std::string> {
        const auto it = body.find(key);
        // Missing, not a text and blank are treated alike. The text itself is returned untrimmed.
        if (it == body.end() || !it->is_string() || isBlank(it->get<std::string>())) return std::nullopt;
        return it->get<std::string>();
    };
    auto iterations = [](const Json &body) {
        const auto it = body.find("vaultKdfIterations");
        // A missing or non-numeric count falls back to 60000 and is not answered as an error.
        return it != body.end() && it->is_number() ? it->get<int64_t>() : int64_t(60000);
    };
    auto missing = [](Call &call) {
        fail(call, 400, "INVALID_PARAMS", "加密参数不完整", "Missing vault encryption parameters");
    };

    route(srv, "POST", "/api/vault/setup-encryption",
          [this, replaceRecords, requiredText, iterations, missing](Call &call) {
              Account *account = authenticate(call);
              if (!account) return;
              const Json body = objectBody(call);
              if (body.is_discarded()) return;
              if (account->vault.encrypted)
                  return fail(call, 409, "VAULT_ALREADY_ENCRYPTED", "凭证库已开启加密",
                              "The vault is already encrypted");
              FakeService::VaultSecurity security;
              security.encrypted = true;
              const auto vaultSalt = requiredText(body, "vaultSalt");
              const auto vaultAuthHash = requiredText(body, "vaultAuthHash");
              const auto recoverySalt = requiredText(body, "recoverySalt");
              const auto recoveryAuthHash = requiredText(body, "recoveryAuthHash");
              const auto recoveryKey = requiredText(body, "recoveryEncryptedKey");
              // The parameters have to be complete before replaceRecords runs, because that
              // changes the account and nothing here would take the change back.
              if (!vaultSalt || !vaultAuthHash || !recoverySalt || !recoveryAuthHash || !recoveryKey)
                  return missing(call);
              // With `mustBeSealed` set, one item without an encrypted payload refuses the whole
              // setup with 400, and the vault stays unencrypted.
              if (!replaceRecords(call, *account, body.value("initialEncryptedRecords", Json()), true, "vault_rekeyed"))
                  return;
              security.vaultSalt = *vaultSalt;
              security.vaultAuthHash = *vaultAuthHash;
              security.recoverySalt = *recoverySalt;
              security.recoveryAuthHash = *recoveryAuthHash;
              security.recoveryEncryptedKey = *recoveryKey;
              security.kdfIterations = iterations(body);
              // Set only after the records were accepted. The mutex is held through both steps, so
              // no other request sees encrypted records in a vault still marked as plain.
              account->vault = security;
              ok(call.res, Json{{"vaultUpdatedAt", account->stamp}, {"isVaultEncrypted", true}});
          });

    route(srv, "POST", "/api/vault/disable-encryption", [this, replaceRecords, missing](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        if (!account->vault.encrypted)
            return fail(call, 409, "VAULT_NOT_ENCRYPTED", "凭证库未开启加密", "The vault is not encrypted");
        const Json vaultHash = body.value("vaultAuthHash", Json());
        const Json recoveryHash = body.value("recoveryAuthHash", Json());
        // One of the two hashes is enough; the request is incomplete only when neither is a text.
        if (!vaultHash.is_string() && !recoveryHash.is_string()) return missing(call);
        // A vault hash takes precedence. If it is wrong the request fails, even when a correct
        // recovery hash was sent with it.
        const bool verified = vaultHash.is_string() ? sameSecret(account->vault.vaultAuthHash, vaultHash)
                                                    : sameSecret(account->vault.recoveryAuthHash, recoveryHash);
        if (!verified)
            return fail(call, 403, "INVALID_VAULT_PASSWORD", "主密码或恢复密钥错误",
                        "Wrong master password or recovery key");
        // Plain records are accepted here, as the client sends them decrypted. Records it leaves
        // out are deleted, just as when encryption is set up.
        if (!replaceRecords(call, *account, body.value("decryptedRecords", Json()), false, "vault_disabled")) return;
        // The default state also drops the old salts, hashes and wrapped key, so the former
        // password verifies nothing from here on.
        account->vault = FakeService::VaultSecurity{};
        ok(call.res, Json{{"vaultUpdatedAt", account->stamp}, {"isVaultEncrypted", false}});
    });

    route(srv, "POST", "/api/vault/reset-with-recovery",
          [this, replaceRecords, requiredText, iterations, missing](Call &call) {
              Account *account = authenticate(call);
              if (!account) return;
              const Json body = objectBody(call);
              if (body.is_discarded()) return;
              if (!account->vault.encrypted)
                  return fail(call, 409, "VAULT_NOT_ENCRYPTED", "凭证库未开启加密", "The vault is not encrypted");
              // A missing hash arrives as null, which sameSecret refuses, so it gets the same 403
              // as a wrong one. This comes before the new parameters are looked at.
              if (!sameSecret(account->vault.recoveryAuthHash, body.value("recoveryAuthHash", Json())))
                  return fail(call, 403, "INVALID_RECOVERY_KEY", "恢复密钥错误", "Wrong recovery key");
              const auto vaultSalt = requiredText(body, "newVaultSalt");
              const auto vaultAuthHash = requiredText(body, "newVaultAuthHash");
              const auto recoverySalt = requiredText(body, "newRecoverySalt");
              const auto recoveryAuthHash = requiredText(body, "newRecoveryAuthHash");
              const auto recoveryKey = requiredText(body, "newRecoveryEncryptedKey");
              if (!vaultSalt || !vaultAuthHash || !recoverySalt || !recoveryAuthHash || !recoveryKey)
                  return missing(call);
              // The list has to hold all records encrypted again, since those left out are
              // deleted. If it is refused, the old salts and hashes remain in force.
              if (!replaceRecords(call, *account, body.value("reEncryptedRecords", Json()), true, "vault_rekeyed"))
                  return;
              FakeService::VaultSecurity security;
              security.encrypted = true;
              security.vaultSalt = *vaultSalt;
              security.vaultAuthHash = *vaultAuthHash;
              security.recoverySalt = *recoverySalt;
              security.recoveryAuthHash = *recoveryAuthHash;
              security.recoveryEncryptedKey = *recoveryKey;
              security.kdfIterations = iterations(body);
              // Replaces the whole state at once, so nothing of the former password or recovery
              // key is carried over.
              account->vault = security;
              ok(call.res, Json{{"vaultUpdatedAt", account->stamp}, {"isVaultEncrypted", true}});
          });

    route(srv, "POST", "/api/vault/verify-password", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        // Also guards the lookup below: `body` is const, and operator[] on a const object requires
        // the key to exist.
        if (!body.value("vaultAuthHash", Json()).is_string())
            return fail(call, 400, "INVALID_PARAMS", "缺少 vaultAuthHash", "Missing vaultAuthHash");
        // A wrong password is a normal answer with "valid" false, not an error. A vault that is
        // not encrypted gives false for any hash.
        ok(call.res, Json{{"valid", account->vault.encrypted &&
                                        sameSecret(account->vault.vaultAuthHash, body["vaultAuthHash"])}});
    });
}

} // namespace fakeservice

using namespace fakeservice;

namespace {

Account &requireAccount(Core &core, int64_t accountId)
{
    // To be called with the mutex held. An unknown account is a mistake in the test, so it throws
    // where the routes would send an error reply.
    Account *account = core.accountById(accountId);
    if (!account) throw std::invalid_argument("fake service: no such account");
    return *account;
}

} // namespace

nlohmann::ordered_json FakeService::addRecord(int64_t accountId, const nlohmann::ordered_json &payload,
                                              std::string originClientId)
{
    std::lock_guard lock(m_core->mutex);
    Account &account = requireAccount(*m_core, accountId);
    std::string reason;
    // Goes straight to the store: neither scripted rejections nor the encryption requirement of
    // the routes apply, so a test can put a plain record into an encrypted vault. Open streams are
    // told as for any other create.
    const Json record = m_core->createRecordLocked(account, payload, originClientId, &reason);
    if (record.is_discarded()) throw std::invalid_argument("fake service: " + reason);
    return m_core->recordReply(account, record);
}

std::optional<nlohmann::ordered_json> FakeService::updateRecord(int64_t accountId, int64_t recordId,
                                                                const nlohmann::ordered_json &payload,
                                                                std::string originClientId)
{
    std::lock_guard lock(m_core->mutex);
    Account &account = requireAccount(*m_core, accountId);
    std::string reason;
    const auto record = m_core->updateRecordLocked(account, recordId, payload, originClientId, &reason);
    // None stands for an unknown record as well as for an invalid payload; the reason is not
    // passed on. An unknown account throws.
    if (!record) return std::nullopt;
    return m_core->recordReply(account, *record);
}

bool FakeService::deleteRecord(int64_t accountId, int64_t recordId, std::string originClientId)
{
    std::lock_guard lock(m_core->mutex);
    return m_core->deleteRecordLocked(requireAccount(*m_core, accountId), recordId, originClientId);
}

std::vector<nlohmann::ordered_json> FakeService::records(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    // Returns copies, since the mutex is released on return. They are in id order and in stored
    // form, without the "vaultUpdatedAt" that replies carry.
    std::vector<nlohmann::ordered_json> out;
    for (const auto &[id, record] : requireAccount(*m_core, accountId).records)
        out.push_back(record);
    return out;
}

std::optional<nlohmann::ordered_json> FakeService::record(int64_t accountId, int64_t recordId) const
{
    std::lock_guard lock(m_core->mutex);
    const Account &account = requireAccount(*m_core, accountId);
    const auto it = account.records.find(recordId);
    if (it == account.records.end()) return std::nullopt;
    return it->second;
}

std::vector<int64_t> FakeService::deletedIds(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    std::vector<int64_t> out;
    // Listed in the order of deletion, not by id.
    for (const auto &[id, stamp] : requireAccount(*m_core, accountId).deletions)
        out.push_back(id);
    return out;
}

int64_t FakeService::vaultStamp(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    return requireAccount(*m_core, accountId).stamp;
}

void FakeService::setVaultSecurity(int64_t accountId, VaultSecurity security)
{
    std::lock_guard lock(m_core->mutex);
    // Changes just the vault state: the records stay as they are, no stamp is taken and no event
    // is sent, so clients do not learn of it by themselves.
    requireAccount(*m_core, accountId).vault = std::move(security);
}

FakeService::VaultSecurity FakeService::vaultSecurity(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    return requireAccount(*m_core, accountId).vault;
}
