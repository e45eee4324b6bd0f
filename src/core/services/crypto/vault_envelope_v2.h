#pragma once

#include "core/utils/secure_bytes.h"

#include <QByteArrayView>
#include <QStringView>

// Reader of version 2 sealed texts ("v2:" IV ":" MAC ":" ciphertext). This
// system never writes them; texts sealed elsewhere in that form open here.
// Encryption and MAC use separate subkeys expanded from the 32-byte key.
class VaultEnvelopeV2
{
public:
    struct Subkeys
    {
        SecureBytes encryptionKey; // 32 bytes
        SecureBytes macKey;        // 32 bytes
    };

    VaultEnvelopeV2() = delete;

    // HKDF-Expand (SHA-256) of `key` with the two fixed labels. Throws
    // FormatException "Invalid master key length: expected 32 bytes." unless
    // `key` is 32 bytes.
    static Subkeys deriveSubkeys(QByteArrayView key);

    // Opens a version 2 text with empty associated data. Throws FormatException
    // (user text) for a malformed, tampered or wrongly keyed text; the MAC is
    // checked before any decryption.
    static SecureBytes decryptBytes(QStringView sealed, QByteArrayView key);
};
