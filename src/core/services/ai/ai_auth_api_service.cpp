/*
 * Maps the AI authorization endpoints to typed calls: each operation builds a path and, where
 * needed, a JSON body, awaits the client and reads the reply's "data". Most replies pass through a
 * shared check that "data" is an object, and parsing runs inside readReply so that a field of the
 * wrong kind surfaces as an ApiException. Text ids go through pathSegment before they join a path.
 * An approval for a request the app holds is first compared with its match code, then sent by the
 * same method as other decisions.
 */
#include "core/services/ai/ai_auth_api_service.h"

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/reply_parsing.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <QUrl>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using JsonRead::toUtf8;

namespace {

// The result refers into the reply, so the reply must outlive it. Without this check a "data" that
// is null or a list would look like an object with no entries, and the lists below would come back
// empty instead of failing.
const Json &dataObject(const ApiResponseEnvelope &reply)
{
    const Json &data = reply.data();
    readReply([&] { JsonRead::requireObject(data, u"data"_s); });
    return data;
}

// The object elements of data[key]; an absent or non-list value gives none.
template <typename T> QList<T> objectList(const Json &data, const char *key)
{
    QList<T> out;
    const auto it = data.find(key);
    if (it == data.end() || !it->is_array()) return out;
    // Elements that are not objects are skipped, but an object that T cannot parse fails the whole
    // list.
    for (const Json &element : *it)
        if (element.is_object()) out.append(readReply([&] { return T::fromJson(element); }));
    return out;
}

// A reply without the flag reads as not frozen.
bool frozenFlag(const Json &data)
{
    return JsonRead::isTrue(data, {"aiAuthFrozen"});
}

} // namespace

// Percent-encoding turns "a/b" into "a%2Fb", so a slash cannot open a new segment. Dots are left
// unencoded, which is why "." and ".." are refused by name: in a path they would mean the current
// or the parent level. An id of 256 UTF-16 units passes, one of 257 does not, and outer whitespace
// is refused rather than trimmed, as trimming would name a different id.
QString AiAuthApiService::pathSegment(const QString &id)
{
    if (id.isEmpty() || id == u"."_s || id == u".."_s || id.size() > 256 || TextUtils::trimmed(id) != id)
        throw ApiException(AppLocaleState::pick(u"无效的 AI 请求标识"_s, u"Invalid AI request identifier."_s));
    // The encoded form is pure ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QCoro::Task<QList<AiAuthRequestInfo>> AiAuthApiService::listPendingRequests()
{
    QString path = u"/api/ai-auth/pending"_s;
    const ApiResponseEnvelope reply = co_await m_client->get(std::move(path));
    co_return objectList<AiAuthRequestInfo>(dataObject(reply), "requests");
}

QCoro::Task<QList<AiAuthRequestInfo>> AiAuthApiService::listAuditLogs()
{
    QString path = u"/api/ai-auth/audit-logs"_s;
    QUrlQuery query;
    // The limit is fixed here and no further page is requested.
    query.addQueryItem(u"limit"_s, u"30"_s);
    const ApiResponseEnvelope reply = co_await m_client->get(std::move(path), std::move(query));
    co_return objectList<AiAuthRequestInfo>(dataObject(reply), "logs");
}

QCoro::Task<QList<AiAgentInfo>> AiAuthApiService::listAgents()
{
    QString path = u"/api/ai-auth/agents"_s;
    const ApiResponseEnvelope reply = co_await m_client->get(std::move(path));
    co_return objectList<AiAgentInfo>(dataObject(reply), "agents");
}

QCoro::Task<bool> AiAuthApiService::getGlobalFrozen()
{
    QString path = u"/api/ai-auth/settings"_s;
    const ApiResponseEnvelope reply = co_await m_client->get(std::move(path));
    co_return frozenFlag(dataObject(reply));
}

// The result is the state the service reports, not the argument, so callers should show what comes
// back.
QCoro::Task<bool> AiAuthApiService::setGlobalFrozen(bool frozen)
{
    QString path = u"/api/ai-auth/settings/freeze"_s;
    Json body = {{"frozen", frozen}};
    const ApiResponseEnvelope reply = co_await m_client->post(std::move(path), std::move(body));
    co_return frozenFlag(dataObject(reply));
}

QCoro::Task<std::optional<AiAuthRequestInfo>> AiAuthApiService::getRequestById(QString requestId)
{
    // Built outside the try block: a malformed id throws and is not mistaken for an unknown
    // request.
    QString path = u"/api/ai-auth/requests/"_s + pathSegment(requestId);
    std::optional<ApiResponseEnvelope> reply;
    try {
        reply = co_await m_client->get(std::move(path));
    } catch (const ApiException &e) {
        // Other failures, such as a lost connection or a 500, are passed on, since they say
        // nothing about whether the request exists.
        if (e.statusCode() == 404) co_return std::nullopt;
        throw;
    }
    if (!reply->data().is_object()) co_return std::nullopt;
    co_return readReply([&] { return AiAuthRequestInfo::fromJson(reply->data()); });
}

// Sends the decision without looking at match codes; submitDecisionFor adds that check for a
// request at hand.
QCoro::Task<AiAuthRequestInfo> AiAuthApiService::submitDecision(QString decision, QString requestId,
                                                                DecisionOptions options)
{
    QString path = u"/api/ai-auth/requests/"_s + pathSegment(requestId) + u"/decision"_s;
    Json body = Json::object();
    body["decision"] = toUtf8(decision);
    // With any other decision a bundle in the options is dropped without an error, so a rejection
    // cannot carry a grant.
    if (decision == u"APPROVE"_s && options.encryptedGrantBundle)
        body["encryptedGrantBundle"] = toUtf8(*options.encryptedGrantBundle);
    // Sent with rejections too; the default is the narrow "once", so a longer grant has to be
    // asked for.
    body["grantMode"] = toUtf8(options.grantMode.value_or(u"once"_s));
    if (options.selectedRecordId) body["selectedRecordId"] = *options.selectedRecordId;
    if (options.selectedMatchCode) body["selectedMatchCode"] = toUtf8(*options.selectedMatchCode);
    const ApiResponseEnvelope reply = co_await m_client->post(std::move(path), std::move(body));
    const Json &data = dataObject(reply);
    co_return readReply([&] { return AiAuthRequestInfo::fromJson(data); });
}

// The name is trimmed while the scopes go out as given; without scopes an empty list is sent.
QCoro::Task<std::pair<AiAgentInfo, QString>> AiAuthApiService::createAgent(QString agentName, QStringList allowedScopes)
{
    QString path = u"/api/ai-auth/agents"_s;
    Json scopes = Json::array();
    for (const QString &scope : allowedScopes)
        scopes.push_back(toUtf8(scope));
    Json body = {{"agentName", toUtf8(TextUtils::trimmed(agentName))}, {"allowedScopes", scopes}};
    const ApiResponseEnvelope reply = co_await m_client->post(std::move(path), std::move(body));
    const Json &data = dataObject(reply);
    // Both parts must be present, as an agent without its token would be of no use to the caller.
    // The service has already answered by now, so an error from here does not mean that no agent
    // was created.
    co_return readReply([&] {
        const auto agent = data.find("agent");
        if (agent == data.end()) throw JsonTypeError(u"agent"_s);
        AiAgentInfo info = AiAgentInfo::fromJson(*agent);
        const std::optional<QString> token = JsonRead::text(data, {"agentToken"});
        if (!token) throw JsonTypeError(u"agentToken"_s);
        return std::pair{std::move(info), *token};
    });
}

QCoro::Task<> AiAuthApiService::revokeAgent(qint64 agentId)
{
    // A number prints as digits with at most a minus sign, so it needs no pathSegment.
    QString path = u"/api/ai-auth/agents/"_s + QString::number(agentId);
    co_await m_client->del(std::move(path));
}

QCoro::Task<QStringList> AiAuthApiService::unblockDomain(qint64 agentId, QString domain)
{
    QString path = u"/api/ai-auth/agents/"_s + QString::number(agentId) + u"/blocked-domains"_s;
    // " Example.COM " is sent as "example.com".
    Json body = {{"domain", toUtf8(TextUtils::trimmed(domain).toLower())}};
    const ApiResponseEnvelope reply = co_await m_client->del(std::move(path), std::move(body));
    const Json &data = dataObject(reply);
    QStringList remaining;
    readReply([&] {
        const auto list = data.find("blockedDomains");
        // Absent or null means that no domain is left. Anything else must be a list of strings:
        // unlike objectList, one wrong element fails the call, so the caller does not get a
        // shortened list that looks complete.
        if (list == data.end() || list->is_null()) return;
        if (!list->is_array()) throw JsonTypeError(u"blockedDomains"_s);
        for (const Json &element : *list) {
            if (!element.is_string()) throw JsonTypeError(u"blockedDomains"_s);
            remaining.append(JsonRead::toQString(element.get<std::string>()));
        }
    });
    co_return remaining;
}

QCoro::Task<> AiAuthApiService::registerPushToken(std::optional<QString> deviceName, QString deviceToken,
                                                  QString platform, QString pushEnv)
{
    QString path = u"/api/ai-auth/push-tokens"_s;
    Json body = Json::object();
    body["platform"] = toUtf8(platform);
    body["deviceToken"] = toUtf8(deviceToken);
    // The language is read at the time of the call; after a switch the service learns of it
    // through another registration.
    body["locale"] = AppLocaleState::isZh() ? "zh" : "en";
    body["pushEnv"] = toUtf8(pushEnv);
    // Without a name the key is left out, not sent as null.
    if (deviceName) body["deviceName"] = toUtf8(*deviceName);
    co_await m_client->post(std::move(path), std::move(body));
}

QCoro::Task<> AiAuthApiService::unregisterPushToken(QString deviceToken)
{
    QString path = u"/api/ai-auth/push-tokens"_s;
    Json body = {{"deviceToken", toUtf8(deviceToken)}};
    co_await m_client->del(std::move(path), std::move(body));
}

// Three tests, each able to refuse. With options 12, 34, 56 and no known code, a pick of 34 passes
// and 78 fails the last test; if the known code is 12, then 34 fails the second. An empty pick
// fails only when the request requires a code.
void AiAuthApiService::checkMatchCode(const AiAuthRequestInfo &request, const std::optional<QString> &selected)
{
    const QString pick = selected ? TextUtils::trimmed(*selected) : QString();
    // A blank code counts as unknown, so the comparison below is skipped for it.
    const std::optional<QString> known = TextUtils::blankToNull(request.matchCode());
    bool refused = false;
    if (request.requiresMatchCode() && pick.isEmpty()) refused = true;
    if (!pick.isEmpty() && known && *known != pick) refused = true;
    if (!pick.isEmpty() && !request.matchCodeOptions().isEmpty() && !request.matchCodeOptions().contains(pick))
        refused = true;
    if (refused)
        throw ApiException(AppLocalizations(AppLocaleState::effectiveLocale()).aiConsentSelectMatchCodeError());
}

QCoro::Task<AiAuthRequestInfo> AiAuthApiService::submitDecisionFor(AiAuthRequestInfo request, QString decision,
                                                                   DecisionOptions options)
{
    // Rejections skip the check: refusing a request needs no code.
    if (decision == u"APPROVE"_s) checkMatchCode(request, options.selectedMatchCode);
    QString id = request.id();
    co_return co_await submitDecision(std::move(decision), std::move(id), std::move(options));
}
