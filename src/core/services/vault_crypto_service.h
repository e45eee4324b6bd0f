#pragma once

#include "core/models/totp_record.h"
#include "core/utils/secure_bytes.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Sealing and opening of the vault's symmetric envelopes. Version 1 texts
// (Base64 IV ":" Base64 MAC ":" Base64 ciphertext, AES-256-CBC/PKCS7 with
// HMAC-SHA256 over IV and ciphertext, one 32-byte key for both) are written
// and read; "v2:" texts are read through VaultEnvelopeV2. Stateless: safe to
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

private:
    VaultCryptoService() = default;
};
