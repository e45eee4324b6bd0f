#pragma once

#include "core/models/totp_record.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/utils/secure_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <QCoroTask>

// Sealing and opening of the vault's symmetric envelopes. Version 1 texts
// (Base64 IV ":" Base64 MAC ":" Base64 ciphertext, AES-256-CBC/PKCS7 with
// HMAC-SHA256 over IV and ciphertext, one 32-byte key for both) are written
// and read; "v2:" texts are read through VaultEnvelopeV2. It also derives the
// vault's keys from the password and the recovery text. Stateless: safe to
// call from any thread.
// What decryptRecordWithStatus gives back: on failure, the record unchanged.
struct RecordDecryptResult
{
    bool success = false;
    TotpRecord record;
};

class VaultCryptoService
{
public:
    static VaultCryptoService &instance();

    // Seals `plaintext` under a fresh random IV. Throws FormatException when
    // `key` is not 32 bytes or the random source fails.
    QString encryptBytes(QByteArrayView plaintext, QByteArrayView key) const;

    // Opens a version 1 text, or a version 2 text by its "v2:" prefix. Throws
    // FormatException (user text) for every malformed, tampered or wrongly
    // keyed text; the MAC is checked before anything is decrypted.
    SecureBytes decryptBytes(QStringView sealed, QByteArrayView key) const;

    // Seals the record's envelope (RecordEnvelope) as a version 1 text. Throws
    // FormatException when `key` is not 32 bytes or the random source fails.
    QString encryptRecord(const TotpRecord &record, QByteArrayView key) const;

    // Opens the record's encrypted payload and applies its content to the
    // record; id, payload, sync version and times stay. A null or blank
    // payload is success with the record unchanged. Never throws: any failure
    // (wrong key, tampered or malformed text or envelope) is reported through
    // the flag, with the record unchanged.
    RecordDecryptResult decryptRecordWithStatus(const TotpRecord &record, QByteArrayView key) const noexcept;

    // --- Key derivation (vault_key_derivation.cpp) ---

    // PBKDF2 iteration counts: every new vault uses the default; a count from
    // outside (server, cache) is accepted only within the range.
    static constexpr int kDefaultKdfIterations = 60000;
    static constexpr int kMaxKdfIterations = 2000000;
    static bool isAcceptedKdfIterations(qint64 count);
    // `count` when accepted, else kDefaultKdfIterations.
    static int clampKdfIterations(qint64 count);

    // PBKDF2-HMAC-SHA256 of the UTF-8 password over `salt`, 32 bytes. Runs on a
    // worker thread of its own while the caller's event loop keeps turning; the
    // worker shares nothing but copies of the arguments and the key it returns.
    // Throws FormatException when `iterations` is not accepted or OpenSSL fails.
    QCoro::Task<SecureBytes> deriveMasterKeyAsync(QString password, QByteArray salt, int iterations) const;
    // The same over the normalised recovery text.
    QCoro::Task<SecureBytes> deriveRecoveryKeyAsync(QString recoveryText, QByteArray salt, int iterations) const;

    // SHA-256 over the key, the vault-auth (recovery-auth) label and the salt,
    // as 64 lowercase hex digits.
    QString deriveAuthHash(QByteArrayView masterKey, QByteArrayView vaultSalt) const;
    QString deriveRecoveryAuthHash(QByteArrayView recoveryKey, QByteArrayView recoverySalt) const;

    // `text` in capitals with every white-space character and every "-" removed.
    static QString normalizeRecoveryKey(QStringView text);
    // 24 symbols of "23456789ABCDEFGHJKLMNPQRSTUVWXYZ" drawn uniformly from the
    // secure random source, in six groups of four joined by "-". Throws
    // FormatException when the random source fails.
    QString generateRecoveryKey() const;
    // 16 bytes from the secure random source; throws as above.
    QByteArray generateSalt() const;

private:
    VaultCryptoService() = default;
};

// encryptRecord for many records under one key, on one thread: the same
// texts, each under a fresh IV of its own, with the cipher keyed once and the
// IVs drawn in blocks (EnvelopeCipher::Sealer). For sealing a whole vault in
// ranges, one sealer per range.
class RecordSealer
{
public:
    // Throws FormatException unless `key` is 32 bytes; `expected`: how many
    // records are coming.
    RecordSealer(QByteArrayView key, qsizetype expected) : m_sealer(key, expected) {}

    // Throws FormatException when the random source or a primitive fails.
    QString sealRecord(const TotpRecord &record);

private:
    EnvelopeCipher::Sealer m_sealer;
};
