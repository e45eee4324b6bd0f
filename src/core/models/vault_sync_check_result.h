#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

// The service's answer to whether the vault changed since the client's sync
// cursor. An immutable value.
class VaultSyncCheckResult
{
public:
    VaultSyncCheckResult() = default;
    VaultSyncCheckResult(bool hasUpdates, qint64 vaultUpdatedAt, qint64 totalRecords, QList<qint64> deletedIds);

    // Reads the sync check's "data", camelCase keys only. "hasUpdates" counts
    // only as the boolean true; "deletedIds" keeps the numeric elements of a list
    // (truncated; ones beyond 64 bits are skipped). Throws JsonTypeError when
    // "vaultUpdatedAt" or "totalRecords" holds a non-number, or `map` is not an
    // object; numbers beyond 64 bits read as 0.
    static VaultSyncCheckResult fromJson(const nlohmann::ordered_json &map);

    // "hasUpdates", "vaultUpdatedAt", "totalRecords", "deletedIds" in this order.
    nlohmann::ordered_json toJson() const;

    // "VaultSyncCheckResult(hasUpdates: …, vaultUpdatedAt: …, totalRecords: …,
    // deletedIds: [1, 2])", for log lines.
    QString toString() const;

    bool hasUpdates() const { return m_hasUpdates; }
    qint64 vaultUpdatedAt() const { return m_vaultUpdatedAt; }
    qint64 totalRecords() const { return m_totalRecords; }
    const QList<qint64> &deletedIds() const { return m_deletedIds; }

private:
    bool m_hasUpdates = false;
    qint64 m_vaultUpdatedAt = 0;
    qint64 m_totalRecords = 0;
    QList<qint64> m_deletedIds;
};
