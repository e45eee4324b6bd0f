/*
 * Turns the JSON object of one stream frame into an event value, and folds two vault events into
 * one. Each fromJson first makes sure it was given an object, then reads its keys through the
 * small helpers below, which settle whether a missing key becomes a default or stays empty. The
 * folding works on finished events and yields another event, so a longer burst can be folded pair
 * by pair, oldest first.
 */
#include "core/services/realtime/unified_realtime_events.h"

#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// A missing number and one without an integer part both end as 0, so the caller can't tell them
// from a sent 0.
qint64 integerOrZero(const Json &map, const char *key)
{
    const Json *value = JsonRead::number(map, {key});
    return value ? JsonRead::integerPart(*value).value_or(0) : 0;
}

// Keeps absence apart from zero: a recordId of 0 stays 0, while a missing one is null.
std::optional<qint64> integerOrNull(const Json &map, const char *key)
{
    const Json *value = JsonRead::number(map, {key});
    return value ? JsonRead::integerPart(*value) : std::nullopt;
}

std::optional<QString> trimmedText(const Json &map, const char *key)
{
    return TextUtils::trimmed(JsonRead::text(map, {key}));
}

} // namespace

UnifiedReadyEvent::UnifiedReadyEvent(qint64 vaultUpdatedAt, qint64 aiUpdatedAt, qint64 pendingAiCount)
    : m_vaultUpdatedAt(vaultUpdatedAt), m_aiUpdatedAt(aiUpdatedAt), m_pendingAiCount(pendingAiCount)
{}

UnifiedReadyEvent UnifiedReadyEvent::fromJson(const Json &map)
{
    JsonRead::requireObject(map, QStringLiteral("data"));
    return UnifiedReadyEvent(integerOrZero(map, "vaultUpdatedAt"), integerOrZero(map, "aiUpdatedAt"),
                             integerOrZero(map, "pendingAiCount"));
}

UnifiedVaultChangedEvent::UnifiedVaultChangedEvent(QString op, std::optional<qint64> recordId, qint64 prevSyncVersion,
                                                   qint64 syncVersion, std::optional<QString> originClientId)
    : m_op(std::move(op)), m_recordId(recordId), m_prevSyncVersion(prevSyncVersion), m_syncVersion(syncVersion),
      m_originClientId(std::move(originClientId))
{}

UnifiedVaultChangedEvent UnifiedVaultChangedEvent::fromJson(const Json &map)
{
    JsonRead::requireObject(map, QStringLiteral("data"));
    // An op that is present is kept without checking it against the known names; the default only
    // fills in for a missing one.
    return UnifiedVaultChangedEvent(trimmedText(map, "op").value_or(QStringLiteral("upsert")),
                                    integerOrNull(map, "recordId"), integerOrZero(map, "prevSyncVersion"),
                                    integerOrZero(map, "syncVersion"), trimmedText(map, "originClientId"));
}

UnifiedAiChangedEvent::UnifiedAiChangedEvent(QString op, std::optional<QString> requestId, qint64 prevSyncVersion,
                                             qint64 syncVersion, std::optional<QString> originClientId)
    : m_op(std::move(op)), m_requestId(std::move(requestId)), m_prevSyncVersion(prevSyncVersion),
      m_syncVersion(syncVersion), m_originClientId(std::move(originClientId))
{}

UnifiedAiChangedEvent UnifiedAiChangedEvent::fromJson(const Json &map)
{
    JsonRead::requireObject(map, QStringLiteral("data"));
    return UnifiedAiChangedEvent(trimmedText(map, "op").value_or(QStringLiteral("settings_changed")),
                                 trimmedText(map, "requestId"), integerOrZero(map, "prevSyncVersion"),
                                 integerOrZero(map, "syncVersion"), trimmedText(map, "originClientId"));
}

UnifiedVaultChangedEvent UnifiedVaultChangedEvent::coalesced(const UnifiedVaultChangedEvent &earlier,
                                                             const UnifiedVaultChangedEvent &later)
{
    const auto keyChange = [](const UnifiedVaultChangedEvent &event) {
        return event.op() == QLatin1String("vault_rekeyed") || event.op() == QLatin1String("vault_disabled");
    };
    QString op = QStringLiteral("upsert");
    // The later key change wins over the earlier one, and either wins over a record change:
    // "vault_rekeyed" then "upsert" gives "vault_rekeyed", while two "delete" events give
    // "upsert".
    if (keyChange(later))
        op = later.op();
    else if (keyChange(earlier))
        op = earlier.op();
    // 0 stands for a previous version that was not sent, so it must not win the minimum: 5 and 7
    // give 5, but 0 and 7 give 7. Only when both are 0 does the result stay 0.
    const qint64 prev = earlier.prevSyncVersion() > 0 && later.prevSyncVersion() > 0
                            ? std::min(earlier.prevSyncVersion(), later.prevSyncVersion())
                            : std::max(earlier.prevSyncVersion(), later.prevSyncVersion());
    // The origin is dropped because the two changes may come from different installations. The
    // larger sync version is taken, so events that arrive out of order can't lower it.
    return UnifiedVaultChangedEvent(op, std::nullopt, prev, std::max(earlier.syncVersion(), later.syncVersion()),
                                    std::nullopt);
}
