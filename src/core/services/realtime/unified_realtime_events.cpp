#include "core/services/realtime/unified_realtime_events.h"

#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

using Json = nlohmann::ordered_json;

namespace {

qint64 integerOrZero(const Json &map, const char *key)
{
    const Json *value = JsonRead::number(map, {key});
    return value ? JsonRead::integerPart(*value).value_or(0) : 0;
}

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
