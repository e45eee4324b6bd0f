#pragma once

#include "core/models/totp_record.h"

#include <QList>

#include <nlohmann/json.hpp>

// What changed in the server vault since a sync cursor. An immutable value.
class VaultChangesResult
{
public:
    VaultChangesResult() = default;
    VaultChangesResult(bool isFullSnapshot, QList<TotpRecord> records, QList<qint64> deletedIds,
                       qint64 latestSyncVersion);

    // Reads the changes reply's "data": "isFullSnapshot" only as the boolean
    // true; the object items of "records" (others skipped, missing or not a
    // list: none); the numeric items of "deletedIds", truncated (others
    // skipped); "latestSyncVersion" truncated, 0 when missing or null. Throws
    // JsonTypeError when `map` is not an object, a record item has a field of
    // the wrong kind, or "latestSyncVersion" is not a number.
    static VaultChangesResult fromJson(const nlohmann::ordered_json &map);

    bool isFullSnapshot() const { return m_isFullSnapshot; }
    const QList<TotpRecord> &records() const { return m_records; }
    const QList<qint64> &deletedIds() const { return m_deletedIds; }
    qint64 latestSyncVersion() const { return m_latestSyncVersion; }

private:
    bool m_isFullSnapshot = false;
    QList<TotpRecord> m_records;
    QList<qint64> m_deletedIds;
    qint64 m_latestSyncVersion = 0;
};
