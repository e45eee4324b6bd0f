#pragma once

#include "core/utils/secure_bytes.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Sealing and opening of the vault's symmetric envelopes. Version 1 texts
// (Base64 IV ":" Base64 MAC ":" Base64 ciphertext, AES-256-CBC/PKCS7 with
// HMAC-SHA256 over IV and ciphertext, one 32-byte key for both) are written
// and read; "v2:" texts are read through VaultEnvelopeV2. Stateless: safe to
// call from any thread.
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

private:
    VaultCryptoService() = default;
};
