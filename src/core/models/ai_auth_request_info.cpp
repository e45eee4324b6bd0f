/*
 * Turns the service's JSON for credential requests and agents into value objects. Both fromJson
 * functions first insist on an object, then read key by key through JsonRead into a local value,
 * so an exception leaves no half-filled result with the caller. Absent texts become empty, unset
 * or a default status, while a value of the wrong kind is an error even under a key whose value is
 * not kept.
 */
#include "core/models/ai_auth_request_info.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/json_read.h"

using Json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every element as text; a value that is not a list gives none.
QStringList textList(const Json &map, const char *key)
{
    QStringList out;
    const Json *value = JsonRead::firstPresent(map, {key});
    if (!value || !value->is_array()) return out;
    for (const Json &element : *value)
        out.append(JsonRead::textForm(element));
    return out;
}

// Only texts remain (the agent lists keep no other kind).
QStringList onlyTexts(const Json &map, const char *key)
{
    // Unlike textList, which turns a number in the list into text, this drops it: ["a", 5] gives
    // "a" here and two entries there.
    QStringList out;
    const Json *value = JsonRead::firstPresent(map, {key});
    if (!value || !value->is_array()) return out;
    for (const Json &element : *value)
        if (element.is_string()) out.append(JsonRead::toQString(element.get<std::string>()));
    return out;
}

} // namespace

AiAuthRequestInfo AiAuthRequestInfo::fromJson(const Json &map)
{
    JsonRead::requireObject(map, u"request"_s);
    AiAuthRequestInfo info;
    info.m_id = JsonRead::text(map, {"id"}).value_or(QString());
    info.m_agentName = JsonRead::text(map, {"agentName"});
    info.m_targetDomain = JsonRead::text(map, {"targetDomain"}).value_or(QString());
    info.m_accountHint = JsonRead::text(map, {"accountHint"});
    info.m_requestedScopes = textList(map, "requestedScopes");
    info.m_reason = JsonRead::text(map, {"reason"}).value_or(QString());
    info.m_ephemeralPubKey = JsonRead::text(map, {"ephemeralPubKey"}).value_or(QString());
    info.m_matchCode = JsonRead::text(map, {"matchCode"});
    info.m_matchCodeOptions = textList(map, "matchCodeOptions");
    // Must come after the code and its options are read. Either of them makes a match code
    // required even when the flag is false or absent. The test on m_matchCode asks whether the key
    // gave a text, not what it says, so an empty text counts too.
    info.m_matchCodeRequired =
        JsonRead::isTrue(map, {"matchCodeRequired"}) || info.m_matchCode || !info.m_matchCodeOptions.isEmpty();
    info.m_status = JsonRead::text(map, {"status"}).value_or(u"PENDING"_s);
    info.m_requestIp = JsonRead::text(map, {"requestIp"});
    if (const auto created = JsonRead::text(map, {"createdAt"})) info.m_createdAt = IsoDateTime::parse(*created);
    // Checked, not kept: a wrong kind here is as malformed as anywhere else.
    JsonRead::number(map, {"agentId"});
    // The results are dropped on purpose: the calls are there for the exception they throw on a
    // wrong kind.
    for (const char *key : {"grantMode", "expiresAt", "decidedAt", "consumedAt"})
        JsonRead::text(map, {key});
    return info;
}

bool AiAuthRequestInfo::isSensitive() const
{
    // The comparison is exact and case-sensitive: "Password" does not count.
    for (const QString &scope : m_requestedScopes)
        if (scope == u"password"_s || scope == u"notes"_s) return true;
    return false;
}

// Fields not passed keep their defaults, so no match code is required. The status is taken as
// given: an empty one stays empty and does not become "PENDING".
AiAuthRequestInfo AiAuthRequestInfo::make(QString id, QString status, QStringList scopes)
{
    AiAuthRequestInfo info;
    info.m_id = std::move(id);
    info.m_status = std::move(status);
    info.m_requestedScopes = std::move(scopes);
    return info;
}

AiAgentInfo AiAgentInfo::fromJson(const Json &map)
{
    JsonRead::requireObject(map, u"agent"_s);
    AiAgentInfo agent;
    const Json *id = JsonRead::number(map, {"id"});
    // An agent without an id is refused, whereas a request without one gets an empty id.
    if (!id) throw JsonTypeError(u"id"_s);
    agent.m_id = JsonRead::integerPart(*id).value_or(0);
    agent.m_agentName = JsonRead::text(map, {"agentName"}).value_or(QString());
    agent.m_tokenPrefix = JsonRead::text(map, {"tokenPrefix"}).value_or(QString());
    agent.m_allowedScopes = onlyTexts(map, "allowedScopes");
    agent.m_blockedDomains = onlyTexts(map, "blockedDomains");
    // An absent status reads as "active", which makes isActive() true for that agent.
    agent.m_status = JsonRead::text(map, {"status"}).value_or(u"active"_s);
    for (const char *key : {"lastUsedAt", "createdAt"})
        JsonRead::text(map, {key});
    return agent;
}
