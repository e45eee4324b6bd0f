#pragma once

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The three events of the service's event stream, read from the JSON object of
// a frame's data line. Numbers are truncated to integers; a key that holds the
// wrong JSON type makes fromJson throw JsonTypeError, and so does a data value
// that is not an object. Texts are trimmed. Immutable values.

// "ready": sent when a stream opens; the stamps let the holder decide whether to sync.
class UnifiedReadyEvent
{
public:
    UnifiedReadyEvent() = default;
    UnifiedReadyEvent(qint64 vaultUpdatedAt, qint64 aiUpdatedAt, qint64 pendingAiCount);

    // Absent or null keys read as 0; "serverTime" is not kept.
    static UnifiedReadyEvent fromJson(const nlohmann::ordered_json &map);

    qint64 vaultUpdatedAt() const { return m_vaultUpdatedAt; }
    qint64 aiUpdatedAt() const { return m_aiUpdatedAt; }
    qint64 pendingAiCount() const { return m_pendingAiCount; }

    bool operator==(const UnifiedReadyEvent &) const = default;

private:
    qint64 m_vaultUpdatedAt = 0;
    qint64 m_aiUpdatedAt = 0;
    qint64 m_pendingAiCount = 0;
};

// "vault_changed": one change of the account's records or vault settings.
class UnifiedVaultChangedEvent
{
public:
    UnifiedVaultChangedEvent() = default;
    UnifiedVaultChangedEvent(QString op, std::optional<qint64> recordId, qint64 prevSyncVersion, qint64 syncVersion,
                             std::optional<QString> originClientId);

    // "op" defaults to "upsert", the versions to 0, the rest to null;
    // "recordIds" is not kept.
    static UnifiedVaultChangedEvent fromJson(const nlohmann::ordered_json &map);

    // "upsert", "delete", "vault_rekeyed" or "vault_disabled" (read by the sync).
    const QString &op() const { return m_op; }
    const std::optional<qint64> &recordId() const { return m_recordId; }
    qint64 prevSyncVersion() const { return m_prevSyncVersion; }
    qint64 syncVersion() const { return m_syncVersion; }
    // The X-Client-Id of the installation that made the change.
    const std::optional<QString> &originClientId() const { return m_originClientId; }

    // One event standing for `earlier` followed by `later`, when a burst is
    // handled at once: no single record (so the sync fetches the changes
    // since its cursor), from the first event's previous version to the
    // newest version. A re-key or a switch-off of the vault stays what it is,
    // since it asks for the account too.
    static UnifiedVaultChangedEvent coalesced(const UnifiedVaultChangedEvent &earlier,
                                              const UnifiedVaultChangedEvent &later);

    bool operator==(const UnifiedVaultChangedEvent &) const = default;

private:
    QString m_op = QStringLiteral("upsert");
    std::optional<qint64> m_recordId;
    qint64 m_prevSyncVersion = 0;
    qint64 m_syncVersion = 0;
    std::optional<QString> m_originClientId;
};

// "ai_changed": a change of the AI requests or settings.
class UnifiedAiChangedEvent
{
public:
    UnifiedAiChangedEvent() = default;
    UnifiedAiChangedEvent(QString op, std::optional<QString> requestId, qint64 prevSyncVersion, qint64 syncVersion,
                          std::optional<QString> originClientId);

    // "op" defaults to "settings_changed", the versions to 0, the rest to
    // null; "agentId" is not kept.
    static UnifiedAiChangedEvent fromJson(const nlohmann::ordered_json &map);

    const QString &op() const { return m_op; }
    const std::optional<QString> &requestId() const { return m_requestId; }
    qint64 prevSyncVersion() const { return m_prevSyncVersion; }
    qint64 syncVersion() const { return m_syncVersion; }
    const std::optional<QString> &originClientId() const { return m_originClientId; }

    bool operator==(const UnifiedAiChangedEvent &) const = default;

private:
    QString m_op = QStringLiteral("settings_changed");
    std::optional<QString> m_requestId;
    qint64 m_prevSyncVersion = 0;
    qint64 m_syncVersion = 0;
    std::optional<QString> m_originClientId;
};

Q_DECLARE_METATYPE(UnifiedReadyEvent)
Q_DECLARE_METATYPE(UnifiedVaultChangedEvent)
Q_DECLARE_METATYPE(UnifiedAiChangedEvent)
