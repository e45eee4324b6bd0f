#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/platform/device_channel.h"
#include "core/utils/secure_bytes.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoroTask>

#include <functional>
#include <optional>

class ChannelMessenger;

// The rescue mirror: a device-bound sealed copy of the vault in a file named
// "vault_rescue.enc", kept in shared or app-owned folders of phone platforms so
// that a reinstalled app on the same device gets its vault back without an
// account. Desktop systems have no such folder, so there the mirror writes and
// finds nothing. The service is also the one source of the device identifier
// and of every key derived from it (deriveKey).
//
// Every operation is best effort: failures become debug lines and a false or
// empty result; only parseEncryptedBackup passes on a payload that does not
// decode. Use from the UI thread only.
class RescueBackupService
{
public:
    // What the service reaches outside itself; tests replace each member, an
    // empty one keeps the real behaviour.
    struct Environment
    {
        // Carries the device channel to the host; null: the process's messenger.
        ChannelMessenger *messenger = nullptr;
        // Whether the user accepted the privacy agreement.
        std::function<QCoro::Task<bool>()> hasAcceptedPrivacyAgreement;
        // Milliseconds since the epoch, for "savedAt".
        std::function<qint64()> nowMs;
        // The app's documents folder on phones; none when it cannot be found.
        std::function<std::optional<QString>()> appDocumentsDirectory;
    };

    static QString fileName() { return QStringLiteral("vault_rescue.enc"); }
    static QString plainSchema() { return QStringLiteral("qz_totp_rescue_vault"); }
    static QString rowsSchema() { return QStringLiteral("qz_totp_rescue_vault_rows"); }

    // The process's service (created on first use, lives until exit).
    static RescueBackupService &instance();

    // The real host, privacy agreement, clock and folders.
    RescueBackupService();
    explicit RescueBackupService(Environment environment);

    // Writes the records as a plain-records payload to the first candidate
    // folder that takes it (and, on Android, to the media store). True when a
    // copy was written; false without an accepted privacy agreement, without
    // records, or when nothing took the copy.
    QCoro::Task<bool> syncRescueBackup(QList<TotpRecord> records) const;

    // The same for the rows of an encrypted vault, leaving out rows that are
    // dirty with a pending delete; false when none remain.
    QCoro::Task<bool> syncEncryptedRowsBackup(QList<EncryptedVaultRow> rows) const;

    // The records of the first mirror found and opened, or none.
    QCoro::Task<std::optional<QList<TotpRecord>>> restoreFromRescueBackup() const;

    // The records of a rescue file the user picks through the host, or none
    // (also when the host offers no picker, as on desktop).
    QCoro::Task<std::optional<QList<TotpRecord>>> pickAndRestoreFromRescueBackup() const;

    // Whether a non-blank mirror exists; false without an accepted agreement.
    QCoro::Task<bool> hasRescueBackup() const;

    // Deletes every mirror, agreement or not. Never fails.
    QCoro::Task<> deleteRescueBackup() const;

    // The records inside a rescue file's text: rows (as records holding only
    // the row's payload, id, version and times) when the payload has
    // "encryptedRows", else the plain "records"; elements that cannot be read
    // are skipped. None when the text is blank, does not open under this
    // device's rescue key, or holds neither list. Throws FormatException when
    // the opened payload is not JSON.
    QCoro::Task<std::optional<QList<TotpRecord>>> parseEncryptedBackup(QString text) const;

    // "r3:" followed by the version 1 sealed text of the UTF-8 payload. Throws
    // FormatException when `key` is not 32 bytes.
    QString encryptPayload(QByteArrayView payloadUtf8, QByteArrayView key) const;

    // The UTF-8 payload of a rescue text ("r3:" form, or the older two-part
    // IV ":" ciphertext form, which carries no MAC), in a wiping buffer; none
    // when the text is of neither form, does not open under `key` or is not
    // UTF-8. Never throws.
    std::optional<SecureBytes> decryptPayload(QStringView text, QByteArrayView key) const;

    // SHA-256 of the UTF-8 text `text` + "::" + the rescue salt: 32 bytes,
    // the same on every run and platform.
    static SecureBytes deriveKey(QStringView text);

    // The host's per-installation identifier, trimmed, or the fixed fallback
    // identifier when the host gives none. Never fails.
    QCoro::Task<QString> getDeviceUniqueId() const;

    // The folders that may hold the mirror on this platform, in order; empty
    // on desktop systems.
    QStringList candidateFolders() const;

    // Whether a mirror written now would go anywhere (a folder or, on
    // Android, the media store); false on desktop systems.
    bool hasMirrorTarget() const;

    // A record that carries only what a row shows without its key: the row's
    // id, payload, sync version and times, and default content.
    static TotpRecord recordFromRow(const EncryptedVaultRow &row);

private:
    QCoro::Task<bool> hasAcceptedPrivacy() const;
    qint64 nowMs() const;
    QCoro::Task<SecureBytes> rescueKey() const;
    Environment m_environment;
    DeviceChannel m_device;
};
