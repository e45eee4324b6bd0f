/*
 * Turns the server's changes reply into one immutable value. List items of the wrong kind are
 * dropped one by one, but a record object with a badly typed field throws through the whole parse,
 * so no partly read result reaches the caller.
 */
#include "core/models/vault_changes_result.h"

#include "core/utils/json_read.h"

#include <QStringLiteral>

VaultChangesResult::VaultChangesResult(bool isFullSnapshot, QList<TotpRecord> records, QList<qint64> deletedIds,
                                       qint64 latestSyncVersion)
    : m_isFullSnapshot(isFullSnapshot), m_records(std::move(records)), m_deletedIds(std::move(deletedIds)),
      m_latestSyncVersion(latestSyncVersion)
{}

VaultChangesResult VaultChangesResult::fromJson(const nlohmann::ordered_json &map)
{
    JsonRead::requireObject(map, QStringLiteral("data"));
    VaultChangesResult result;
    result.m_isFullSnapshot = JsonRead::isTrue(map, {"isFullSnapshot"});
    const auto records = map.find("records");
    if (records != map.end() && records->is_array())
        for (const auto &item : *records)
            if (item.is_object()) result.m_records.append(TotpRecord::fromJson(item));
    // Ids are appended in reply order with duplicates kept; a number such as 7.9 is read as 7.
    const auto deleted = map.find("deletedIds");
    if (deleted != map.end() && deleted->is_array())
        for (const auto &item : *deleted)
            if (const auto id = JsonRead::integerPart(item)) result.m_deletedIds.append(*id);
    // A missing or null version leaves the member's initial 0.
    if (const auto *latest = JsonRead::number(map, {"latestSyncVersion"}))
        result.m_latestSyncVersion = JsonRead::integerPart(*latest).value_or(0);
    return result;
}
