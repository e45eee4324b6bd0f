#pragma once

#include "core/models/record_sync_mark.h"
#include "core/utils/iso_date_time.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Which key sealed a row's payload, in the order master, device.
enum class VaultRowEncryptionMode { master, device };

// "master" gives master; every other text, and none, gives device. Never fails.
VaultRowEncryptionMode parseVaultRowEncryptionMode(const std::optional<QString> &text);
// "master" or "device".
QString vaultRowEncryptionModeWireName(VaultRowEncryptionMode mode);

// What the next push must do with a row. `delete_` stands for the wire text
// "delete", which is a keyword here.
enum class VaultPendingOp { create, update, delete_ };

// Only the exact texts "create", "update" and "delete"; anything else gives none.
std::optional<VaultPendingOp> parseVaultPendingOp(const std::optional<QString> &text);
// "create", "update" or "delete".
QString vaultPendingOpWireName(VaultPendingOp op);

// The changes that EncryptedVaultRow::copyWith applies; an empty member keeps
// the row's value, a set clear flag makes the field null.
struct EncryptedVaultRowChanges
{
    std::optional<qint64> id;
    std::optional<qint64> syncVersion;
    std::optional<qint64> baseSyncVersion;
    std::optional<PreciseDateTime> createdAt;
    std::optional<PreciseDateTime> updatedAt;
    std::optional<VaultRowEncryptionMode> encryptionMode;
    std::optional<QString> encryptedPayload;
    std::optional<bool> dirty;
    std::optional<VaultPendingOp> pendingOp;
    std::optional<RecordSyncMark> baseMark;
    std::optional<QByteArray> baseDigest;

    bool clearPendingOp = false;
    bool clearBaseMark = false;
};

// One record of the local vault as it is stored: the record's sealed envelope
// plus what synchronisation needs to know about it. An immutable value.
class EncryptedVaultRow
{
public:
    EncryptedVaultRow() = default;
    EncryptedVaultRow(qint64 id, qint64 syncVersion, qint64 baseSyncVersion, std::optional<PreciseDateTime> createdAt,
                      std::optional<PreciseDateTime> updatedAt, VaultRowEncryptionMode encryptionMode,
                      QString encryptedPayload, bool dirty, std::optional<VaultPendingOp> pendingOp);

    // Reads a stored row, each member by its snake_case key, else its camelCase
    // one. Lenient where old rows differ (an id as text, unknown modes, bad
    // times read as null); throws JsonTypeError (a FormatException) when `map`
    // is not an object, a version holds a non-number, or a time, mode, payload
    // or pending operation holds a non-text.
    static EncryptedVaultRow fromJson(const nlohmann::ordered_json &map);

    // Reads a stored row text (UTF-8) as fromJson does; none when it is blank,
    // not JSON, not an object or unreadable. Never throws. The compact layout
    // that toJson produces is read without a general JSON parser, which keeps
    // loading a large vault fast; every other text takes the general path.
    static std::optional<EncryptedVaultRow> fromJsonText(QByteArrayView utf8);

    // "id", "sync_version", "base_sync_version", "created_at", "updated_at"
    // (UTC, ending in "Z", or null), "encryption_mode", "encrypted_payload",
    // "dirty", then "pending_op", "base_sync_mark" and "base_digest" (hex)
    // only when there is one.
    nlohmann::ordered_json toJson() const;

    EncryptedVaultRow copyWith(const EncryptedVaultRowChanges &changes) const;

    qint64 id() const { return m_id; }
    qint64 syncVersion() const { return m_syncVersion; }
    qint64 baseSyncVersion() const { return m_baseSyncVersion; }
    const std::optional<PreciseDateTime> &createdAt() const { return m_createdAt; }
    const std::optional<PreciseDateTime> &updatedAt() const { return m_updatedAt; }
    VaultRowEncryptionMode encryptionMode() const { return m_encryptionMode; }
    const QString &encryptedPayload() const { return m_encryptedPayload; }
    bool dirty() const { return m_dirty; }
    const std::optional<VaultPendingOp> &pendingOp() const { return m_pendingOp; }
    // The sync mark of the version a dirty row's edit was made on (the one
    // its base version holds). The service gives a record a newer version
    // when it is only sealed anew (a password reset, encryption turned on or
    // off) and the mark then stays as it was: an edit based on that mark has
    // nothing of another device's to weigh against. None for rows written
    // before it was kept, and for creates.
    const std::optional<RecordSyncMark> &baseMark() const { return m_baseMark; }
    // The digest of the content that version held (EditBase::contentDigest):
    // a newer version of the same content was only sealed anew, mark or
    // none. Empty for rows written before it was kept, and for creates.
    const QByteArray &baseDigest() const { return m_baseDigest; }

    friend bool operator==(const EncryptedVaultRow &, const EncryptedVaultRow &) = default;

private:
    qint64 m_id = 0;
    qint64 m_syncVersion = 0;
    qint64 m_baseSyncVersion = 0;
    std::optional<PreciseDateTime> m_createdAt;
    std::optional<PreciseDateTime> m_updatedAt;
    VaultRowEncryptionMode m_encryptionMode = VaultRowEncryptionMode::device;
    QString m_encryptedPayload;
    bool m_dirty = false;
    std::optional<VaultPendingOp> m_pendingOp;
    std::optional<RecordSyncMark> m_baseMark;
    QByteArray m_baseDigest;
};
