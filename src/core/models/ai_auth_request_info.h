#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// One AI agent's credential request as the service reports it (also one entry
// of the audit log). An immutable value.
class AiAuthRequestInfo
{
public:
    AiAuthRequestInfo() = default;

    // Reads one request object. Throws JsonTypeError (a FormatException) when
    // `map` is not an object or a key holds a value of the wrong kind (a text
    // key holding a number, "agentId" holding a text, ...). A "createdAt" text
    // that is not a date-time gives no creation time and no error.
    static AiAuthRequestInfo fromJson(const nlohmann::ordered_json &map);

    const QString &id() const { return m_id; }
    const std::optional<QString> &agentName() const { return m_agentName; }
    const QString &targetDomain() const { return m_targetDomain; }
    const std::optional<QString> &accountHint() const { return m_accountHint; }
    const QStringList &requestedScopes() const { return m_requestedScopes; }
    const QString &reason() const { return m_reason; }
    const QString &ephemeralPubKey() const { return m_ephemeralPubKey; }
    const std::optional<QString> &matchCode() const { return m_matchCode; }
    bool matchCodeRequired() const { return m_matchCodeRequired; }
    const QStringList &matchCodeOptions() const { return m_matchCodeOptions; }
    // As the service sent it; "PENDING" when absent.
    const QString &status() const { return m_status; }
    const std::optional<QString> &requestIp() const { return m_requestIp; }
    const std::optional<QDateTime> &createdAt() const { return m_createdAt; }

    bool requiresMatchCode() const { return m_matchCodeRequired || !m_matchCodeOptions.isEmpty(); }
    // True when one requested scope is exactly "password" or "notes".
    bool isSensitive() const;

    // Test and fake helpers build values through this.
    static AiAuthRequestInfo make(QString id, QString status, QStringList scopes = {});

private:
    QString m_id;
    std::optional<QString> m_agentName;
    QString m_targetDomain;
    std::optional<QString> m_accountHint;
    QStringList m_requestedScopes;
    QString m_reason;
    QString m_ephemeralPubKey;
    std::optional<QString> m_matchCode;
    bool m_matchCodeRequired = false;
    QStringList m_matchCodeOptions;
    QString m_status = QStringLiteral("PENDING");
    std::optional<QString> m_requestIp;
    std::optional<QDateTime> m_createdAt;
};

// One agent bound to the account. An immutable value.
class AiAgentInfo
{
public:
    AiAgentInfo() = default;

    // Throws JsonTypeError when `map` is not an object, "id" is absent or not a
    // number, or another key holds a value of the wrong kind.
    static AiAgentInfo fromJson(const nlohmann::ordered_json &map);

    qint64 id() const { return m_id; }
    const QString &agentName() const { return m_agentName; }
    const QString &tokenPrefix() const { return m_tokenPrefix; }
    const QStringList &allowedScopes() const { return m_allowedScopes; }
    const QStringList &blockedDomains() const { return m_blockedDomains; }
    const QString &status() const { return m_status; }
    bool isActive() const { return m_status == QStringLiteral("active"); }

private:
    qint64 m_id = 0;
    QString m_agentName;
    QString m_tokenPrefix;
    QStringList m_allowedScopes;
    QStringList m_blockedDomains;
    QString m_status = QStringLiteral("active");
};
