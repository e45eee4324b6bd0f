#pragma once

#include "core/models/ai_auth_request_info.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <utility>

class ApiClient;

// The service's AI authorization endpoints as typed operations. Holds only the
// client, which must outlive it. Every operation throws ApiException: the
// service's or the transport's failure unchanged, or a format error for a
// reply whose "data" is not an object or holds a field of the wrong kind.
//
// Request and agent ids from outside (events, notifications, replies) never
// steer the endpoint: an id must be a non-empty text that is not "." or ".."
// and is sent percent-encoded as one path segment; any other id fails with
// ApiException before anything is sent.
class AiAuthApiService
{
public:
    explicit AiAuthApiService(ApiClient *client) : m_client(client) {}

    struct DecisionOptions
    {
        std::optional<QString> encryptedGrantBundle; // sent only with "APPROVE"
        std::optional<QString> grantMode;            // "once" when not given
        std::optional<qint64> selectedRecordId;
        std::optional<QString> selectedMatchCode;
    };

    QCoro::Task<QList<AiAuthRequestInfo>> listPendingRequests();
    QCoro::Task<QList<AiAuthRequestInfo>> listAuditLogs();
    QCoro::Task<QList<AiAgentInfo>> listAgents();
    QCoro::Task<bool> getGlobalFrozen();
    QCoro::Task<bool> setGlobalFrozen(bool frozen);
    // None when the service no longer knows the request (404) or "data" is not an object.
    QCoro::Task<std::optional<AiAuthRequestInfo>> getRequestById(QString requestId);
    // `decision`: "APPROVE", "REJECT" or "REJECT_AND_BLOCK".
    QCoro::Task<AiAuthRequestInfo> submitDecision(QString decision, QString requestId, DecisionOptions options = {});
    // The same for a request the app holds: an approval is refused before
    // anything is sent when the request needs a match code and none was
    // picked, or when the request's own code is known and differs from the
    // pick (ApiException with the consent sheet's text).
    QCoro::Task<AiAuthRequestInfo> submitDecisionFor(AiAuthRequestInfo request, QString decision,
                                                     DecisionOptions options = {});
    // Throws ApiException when `selected` cannot approve `request` (see above).
    static void checkMatchCode(const AiAuthRequestInfo &request, const std::optional<QString> &selected);

    // The agent and its token (shown once, never stored).
    QCoro::Task<std::pair<AiAgentInfo, QString>> createAgent(QString agentName, QStringList allowedScopes);
    QCoro::Task<> revokeAgent(qint64 agentId);
    // The agent's remaining blocked domains.
    QCoro::Task<QStringList> unblockDomain(qint64 agentId, QString domain);
    QCoro::Task<> registerPushToken(std::optional<QString> deviceName, QString deviceToken, QString platform,
                                    QString pushEnv);
    QCoro::Task<> unregisterPushToken(QString deviceToken);

    // The id as one encoded path segment; throws ApiException for an id that
    // could not name a request.
    static QString pathSegment(const QString &id);

private:
    ApiClient *m_client;
};
