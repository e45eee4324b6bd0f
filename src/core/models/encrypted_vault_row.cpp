#include "core/models/encrypted_vault_row.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

using Json = nlohmann::ordered_json;
using JsonRead::toUtf8;

namespace {

qint64 readId(const Json &map)
{
    const Json *value = JsonRead::firstPresent(map, {"id"});
    if (!value) return 0;
    if (value->is_number()) return JsonRead::integerPart(*value).value_or(0);
    if (value->is_string()) {
        bool ok = false;
        const qint64 id =
            TextUtils::trimmed(JsonRead::toQString(value->get_ref<const std::string &>())).toLongLong(&ok, 10);
        return ok ? id : 0;
    }
    return 0;
}

qint64 readVersion(const Json &map, JsonRead::Keys keys)
{
    const Json *value = JsonRead::number(map, keys);
    return value ? JsonRead::integerPart(*value).value_or(0) : 0;
}

std::optional<QDateTime> readTime(const Json &map, const char *key)
{
    const std::optional<QString> text = JsonRead::text(map, {key});
    if (!text) return std::nullopt;
    return IsoDateTime::parse(TextUtils::trimmed(*text));
}

// Rows may outlive a change of time zone, so they carry UTC.
Json timeOrNull(const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid()) return nullptr;
    return toUtf8(IsoDateTime::format(time->toUTC()));
}

} // namespace

VaultRowEncryptionMode parseVaultRowEncryptionMode(const std::optional<QString> &text)
{
    return text && *text == QLatin1String("master") ? VaultRowEncryptionMode::master : VaultRowEncryptionMode::device;
}

QString vaultRowEncryptionModeWireName(VaultRowEncryptionMode mode)
{
    return mode == VaultRowEncryptionMode::master ? QStringLiteral("master") : QStringLiteral("device");
}

std::optional<VaultPendingOp> parseVaultPendingOp(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    if (*text == QLatin1String("create")) return VaultPendingOp::create;
    if (*text == QLatin1String("update")) return VaultPendingOp::update;
    if (*text == QLatin1String("delete")) return VaultPendingOp::delete_;
    return std::nullopt;
}

QString vaultPendingOpWireName(VaultPendingOp op)
{
    switch (op) {
    case VaultPendingOp::create:
        return QStringLiteral("create");
    case VaultPendingOp::update:
        return QStringLiteral("update");
    case VaultPendingOp::delete_:
        break;
    }
    return QStringLiteral("delete");
}

EncryptedVaultRow::EncryptedVaultRow(qint64 id, qint64 syncVersion, qint64 baseSyncVersion,
                                     std::optional<QDateTime> createdAt, std::optional<QDateTime> updatedAt,
                                     VaultRowEncryptionMode encryptionMode, QString encryptedPayload, bool dirty,
                                     std::optional<VaultPendingOp> pendingOp)
    : m_id(id), m_syncVersion(syncVersion), m_baseSyncVersion(baseSyncVersion), m_createdAt(std::move(createdAt)),
      m_updatedAt(std::move(updatedAt)), m_encryptionMode(encryptionMode),
      m_encryptedPayload(std::move(encryptedPayload)), m_dirty(dirty), m_pendingOp(pendingOp)
{
    if (m_createdAt && !m_createdAt->isValid()) m_createdAt.reset();
    if (m_updatedAt && !m_updatedAt->isValid()) m_updatedAt.reset();
}

EncryptedVaultRow EncryptedVaultRow::fromJson(const Json &map)
{
    JsonRead::requireObject(map, QStringLiteral("row"));
    EncryptedVaultRow row;
    row.m_id = readId(map);
    row.m_syncVersion = readVersion(map, {"sync_version", "syncVersion"});
    row.m_baseSyncVersion = readVersion(map, {"base_sync_version", "baseSyncVersion"});
    row.m_createdAt = readTime(map, "created_at");
    row.m_updatedAt = readTime(map, "updated_at");
    row.m_encryptionMode = parseVaultRowEncryptionMode(JsonRead::text(map, {"encryption_mode", "encryptionMode"}));
    row.m_encryptedPayload =
        TextUtils::trimmed(JsonRead::text(map, {"encrypted_payload", "encryptedPayload"}).value_or(QString()));
    row.m_dirty = JsonRead::isTrue(map, {"dirty"});
    row.m_pendingOp = parseVaultPendingOp(JsonRead::text(map, {"pending_op", "pendingOp"}));
    return row;
}

Json EncryptedVaultRow::toJson() const
{
    Json json = Json::object();
    json["id"] = m_id;
    json["sync_version"] = m_syncVersion;
    json["base_sync_version"] = m_baseSyncVersion;
    json["created_at"] = timeOrNull(m_createdAt);
    json["updated_at"] = timeOrNull(m_updatedAt);
    json["encryption_mode"] = toUtf8(vaultRowEncryptionModeWireName(m_encryptionMode));
    json["encrypted_payload"] = toUtf8(m_encryptedPayload);
    json["dirty"] = m_dirty;
    if (m_pendingOp) json["pending_op"] = toUtf8(vaultPendingOpWireName(*m_pendingOp));
    return json;
}

EncryptedVaultRow EncryptedVaultRow::copyWith(const EncryptedVaultRowChanges &changes) const
{
    EncryptedVaultRow row = *this;
    if (changes.id) row.m_id = *changes.id;
    if (changes.syncVersion) row.m_syncVersion = *changes.syncVersion;
    if (changes.baseSyncVersion) row.m_baseSyncVersion = *changes.baseSyncVersion;
    if (changes.createdAt && changes.createdAt->isValid()) row.m_createdAt = changes.createdAt;
    if (changes.updatedAt && changes.updatedAt->isValid()) row.m_updatedAt = changes.updatedAt;
    if (changes.encryptionMode) row.m_encryptionMode = *changes.encryptionMode;
    if (changes.encryptedPayload) row.m_encryptedPayload = *changes.encryptedPayload;
    if (changes.dirty) row.m_dirty = *changes.dirty;
    if (changes.pendingOp) row.m_pendingOp = changes.pendingOp;
    if (changes.clearPendingOp) row.m_pendingOp.reset();
    return row;
}
