/*
 * Holds the answer to whether the server vault has changed, with its time stamp, record count and
 * deleted ids. It is read from the reply, can be written back under the same keys, and has a
 * one-line text form. Missing values read as no updates, zero or an empty list.
 */
#include "core/models/vault_sync_check_result.h"

#include "core/utils/json_read.h"

#include <QStringList>

using Json = nlohmann::ordered_json;

VaultSyncCheckResult::VaultSyncCheckResult(bool hasUpdates, qint64 vaultUpdatedAt, qint64 totalRecords,
                                           QList<qint64> deletedIds)
    : m_hasUpdates(hasUpdates), m_vaultUpdatedAt(vaultUpdatedAt), m_totalRecords(totalRecords),
      m_deletedIds(std::move(deletedIds))
{}

VaultSyncCheckResult VaultSyncCheckResult::fromJson(const Json &map)
{
    JsonRead::requireObject(map, QStringLiteral("data"));
    VaultSyncCheckResult result;
    // A value that is not a list gives no ids, and items without an integer part are skipped, so a
    // bad list does not fail the check.
    if (const Json *ids = JsonRead::firstPresent(map, {"deletedIds"}); ids && ids->is_array()) {
        for (const Json &element : *ids) {
            if (const auto id = JsonRead::integerPart(element)) result.m_deletedIds.append(*id);
        }
    }
    result.m_hasUpdates = JsonRead::isTrue(map, {"hasUpdates"});
    // Unlike the list above, a stamp that is neither a number nor null throws.
    if (const Json *stamp = JsonRead::number(map, {"vaultUpdatedAt"})) {
        result.m_vaultUpdatedAt = JsonRead::integerPart(*stamp).value_or(0);
    }
    if (const Json *count = JsonRead::number(map, {"totalRecords"})) {
        result.m_totalRecords = JsonRead::integerPart(*count).value_or(0);
    }
    return result;
}

Json VaultSyncCheckResult::toJson() const
{
    // Made an array explicitly: a default Json is null, so an empty id list would be written as
    // null instead of [].
    Json ids = Json::array();
    for (const qint64 id : m_deletedIds)
        ids.push_back(id);
    Json json = Json::object();
    json["hasUpdates"] = m_hasUpdates;
    json["vaultUpdatedAt"] = m_vaultUpdatedAt;
    json["totalRecords"] = m_totalRecords;
    json["deletedIds"] = std::move(ids);
    return json;
}

QString VaultSyncCheckResult::toString() const
{
    QStringList ids;
    ids.reserve(m_deletedIds.size());
    for (const qint64 id : m_deletedIds)
        ids.append(QString::number(id));
    // Each arg call fills the lowest marker left, so the order of calls must match the text. The
    // inserted numbers and words hold no percent sign that a later call could take for a marker.
    return QStringLiteral(
               "VaultSyncCheckResult(hasUpdates: %1, vaultUpdatedAt: %2, totalRecords: %3, deletedIds: [%4])")
        .arg(m_hasUpdates ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(m_vaultUpdatedAt)
        .arg(m_totalRecords)
        .arg(ids.join(QStringLiteral(", ")));
}
