/*
 * Seals a byte string with AES-256-GCM into one box, laid out as nonce, ciphertext and tag, and
 * opens it again under the same key. Sealing draws the nonce itself and stores it in the box, so
 * opening needs only the key and the box. Both return nothing on failure and keep no state between
 * calls.
 */
#include "device_secret_box.h"

#include "core/utils/secure_bytes.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

namespace DeviceSecretBox {

namespace {

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Leaves room for the nonce and tag, so that a whole box still fits the int lengths OpenSSL takes
// and the limit open() checks.
constexpr qsizetype kMaxPlaintext = std::numeric_limits<int>::max() - kNonceSize - kTagSize;

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}
const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

} // namespace

std::optional<QByteArray> seal(const DeviceSealKey &key, const QByteArray &plaintext)
{
    if (plaintext.isEmpty() || plaintext.size() > kMaxPlaintext) return std::nullopt;

    const int length = int(plaintext.size());
    QByteArray box(kNonceSize + length + kTagSize, '\0');
    unsigned char *nonce = bytes(box);
    unsigned char *ciphertext = nonce + kNonceSize;
    unsigned char *tag = ciphertext + length;
    // GCM loses its protection if a nonce repeats under one key, so each call draws a new one.
    if (RAND_bytes(nonce, kNonceSize) != 1) return std::nullopt;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    // The nonce length must be set before the nonce is handed over, hence two init calls; the tag
    // can be fetched only after the final step.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), ciphertext, &written, bytes(plaintext), length) == 1 &&
                    written == length && EVP_EncryptFinal_ex(ctx.get(), ciphertext + written, &finalWritten) == 1 &&
                    finalWritten == 0 && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!ok) return std::nullopt;
    return box;
}

std::optional<QByteArray> open(const DeviceSealKey &key, const QByteArray &box)
{
    // A box of exactly nonce plus tag passes and can open to an empty array, though seal() refuses
    // empty input.
    if (box.size() < kNonceSize + kTagSize || box.size() > std::numeric_limits<int>::max()) return std::nullopt;

    const int length = int(box.size()) - kNonceSize - kTagSize;
    const unsigned char *nonce = bytes(box);
    const unsigned char *ciphertext = nonce + kNonceSize;
    // OpenSSL takes the expected tag through a non-const pointer but only reads it.
    QByteArray tag = box.right(kTagSize);

    // One spare byte so that an empty plaintext still has a valid output pointer.
    QByteArray plaintext(length + 1, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), bytes(plaintext), &written, ciphertext, length) == 1 &&
                    written == length &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(tag)) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + written, &finalWritten) == 1 && finalWritten == 0;
    // Decryption writes its output before the final step checks the tag, so on a mismatch the
    // buffer already holds unverified bytes that must not reach the caller.
    if (!ok) {
        SecureBytes::wipe(plaintext);
        return std::nullopt;
    }
    // Drops the spare byte: a 5-byte secret was decrypted into a 6-byte buffer and is returned as
    // 5.
    plaintext.truncate(length);
    return plaintext;
}

} // namespace DeviceSecretBox
