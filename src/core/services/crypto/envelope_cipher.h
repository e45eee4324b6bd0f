#pragma once

#include "core/utils/format_exception.h"
#include "core/utils/secure_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <array>
#include <initializer_list>

// The primitives under both envelope versions: AES-256-CBC with PKCS7 padding,
// HMAC-SHA256 and the secure random source, over OpenSSL. Stateless and safe
// from any thread; every OpenSSL context holding key material is freed (and so
// wiped) before returning.
class EnvelopeCipher
{
public:
    static constexpr qsizetype kKeySize = 32;
    static constexpr qsizetype kIvSize = 16;
    static constexpr qsizetype kMacSize = 32;
    static constexpr qsizetype kBlockSize = 16;

    using Mac = std::array<unsigned char, kMacSize>;

    EnvelopeCipher() = delete;

    // Throws FormatException "Invalid master key length: expected 32 bytes."
    // unless `key` is exactly 32 bytes.
    static void requireKey(QByteArrayView key);

    // `count` bytes from the operating system's CSPRNG; throws FormatException
    // when the source fails (never returns predictable bytes).
    static QByteArray randomBytes(qsizetype count);

    // AES-256-CBC/PKCS7. `key` must be 32 and `iv` 16 bytes (checked by the caller).
    static QByteArray encryptCbc(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext);
    // Throws FormatException when the padding is not valid PKCS7 or the length
    // is not a whole number of blocks; no partial plaintext is returned then.
    static SecureBytes decryptCbc(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext);

    // HMAC-SHA256 under `key` over the parts, in order, as if concatenated.
    static Mac hmacSha256(QByteArrayView key, std::initializer_list<QByteArrayView> parts);

    // The sealed text with white space (as TextUtils defines it) cut from both ends;
    // a view into `text`, no copy.
    static QStringView trimmed(QStringView text) noexcept;

    // The error of a MAC that does not match: tampered text or wrong key.
    static FormatException integrityError();

    // Constant time over all 32 bytes; false when `received` is not 32 bytes.
    static bool macEquals(const Mac &expected, QByteArrayView received) noexcept;

    class Sealer;
};

// encryptCbc and hmacSha256 under one key for many messages in a row, on one
// thread: the cipher and the MAC are keyed once instead of for every message,
// and the IVs come from the secure random source in blocks, each handed out
// for one message only. A vault of ten thousand records spent most of its
// sealing in making contexts and asking the random source. Not shared between
// threads; the key schedule and the keyed MAC are freed (and wiped) with it.
class EnvelopeCipher::Sealer
{
public:
    // Throws FormatException unless `key` is 32 bytes. `expected`: how many
    // messages are coming, to size the first block of IVs (more still work).
    Sealer(QByteArrayView key, qsizetype expected);
    ~Sealer();
    Sealer(const Sealer &) = delete;
    Sealer &operator=(const Sealer &) = delete;

    struct Sealed
    {
        std::array<char, kIvSize> iv;
        QByteArray ciphertext;
        Mac mac;
    };
    // AES-256-CBC/PKCS7 under a fresh IV, and HMAC-SHA256 over IV and
    // ciphertext. Throws FormatException when the random source or a
    // primitive fails.
    Sealed seal(QByteArrayView plaintext);

private:
    struct Contexts;
    Contexts *m_contexts = nullptr;
    QByteArray m_ivs; // a block drawn from the random source
    qsizetype m_nextIv = 0;
    qsizetype m_wanted = 0; // IVs still expected beyond the block
};
