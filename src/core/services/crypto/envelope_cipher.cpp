/*
 * Encrypts with AES-256-CBC and authenticates with HMAC-SHA256, using OpenSSL's EVP interface. The
 * static functions are separate steps for single messages, and decryption does not check a MAC
 * itself: the caller compares one with macEquals(). A Sealer does the sealing side for many
 * messages under one key, keeping its keyed contexts and a stock of random IVs between calls. The
 * fetched cipher and the keyless MAC context are shared by the whole process. Failures surface as
 * FormatException.
 */
#include "core/services/crypto/envelope_cipher.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/text_utils.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Fetched once: an implicit fetch on every call costs a provider look-up.
const EVP_CIPHER *aes256Cbc()
{
    // A failed fetch is kept as well: the pointer stays null for the life of the process, and each
    // later use ends in failPrimitive().
    static EVP_CIPHER *const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return cipher;
}

// An HMAC-SHA256 context without a key, copied for every MAC: setting the
// digest by name on each new context would look the digest up every time.
// Only ever read after it is made, so copying it is safe from any thread.
const EVP_MAC_CTX *hmacSha256Template()
{
    static EVP_MAC_CTX *const base = [] {
        EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX *ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        EVP_MAC_free(mac); // the context holds its own reference
        // OpenSSL's parameter takes a non-const pointer, hence the local array; the length 0 makes
        // it measure the string itself.
        char digestName[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
            OSSL_PARAM_construct_end(),
        };
        if (ctx && EVP_MAC_CTX_set_params(ctx, params) != 1) {
            EVP_MAC_CTX_free(ctx);
            ctx = nullptr;
        }
        return ctx;
    }();
    return base;
}

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
struct MacCtxFree
{
    void operator()(EVP_MAC_CTX *ctx) const noexcept { EVP_MAC_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;

// The pointer lives no longer than the viewed bytes and may be null for an empty view.
const unsigned char *u8(QByteArrayView bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.data());
}

// OpenSSL takes int lengths; sealed texts never come near that, but a caller's
// huge buffer must fail cleanly rather than wrap around.
int checkedLength(qsizetype size)
{
    // The two spare blocks leave room for padding, so `written + tail` still fits an int.
    if (size > std::numeric_limits<int>::max() - 2 * EnvelopeCipher::kBlockSize)
        throw FormatException(AppLocaleState::pick(u"数据过大，无法加密"_s, u"Data too large to encrypt."_s));
    return static_cast<int>(size);
}

[[noreturn]] void failPrimitive()
{
    throw FormatException(AppLocaleState::pick(u"加密组件运行失败"_s, u"Cryptographic operation failed."_s));
}

} // namespace

void EnvelopeCipher::requireKey(QByteArrayView key)
{
    if (key.size() != kKeySize) throw FormatException(u"Invalid master key length: expected 32 bytes."_s);
}

QByteArray EnvelopeCipher::randomBytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), checkedLength(count)) != 1)
        throw FormatException(AppLocaleState::pick(u"安全随机数生成失败"_s, u"Secure random source failed."_s));
    return out;
}

// The key and IV go to OpenSSL as bare pointers, so the caller must supply 32 and 16 bytes;
// requireKey() is not called here.
QByteArray EnvelopeCipher::encryptCbc(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    const int inLength = checkedLength(plaintext.size());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !aes256Cbc() || EVP_EncryptInit_ex2(ctx.get(), aes256Cbc(), u8(key), u8(iv), nullptr) != 1)
        failPrimitive();
    // Padding adds 1 to 16 bytes. For 20 bytes of plaintext the buffer has 36, the update writes
    // 16 and the final step 16 more, and the result is cut to 32; 16 bytes also give 32.
    QByteArray out(plaintext.size() + kBlockSize, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), o, &written, u8(plaintext), inLength) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + written, &tail) != 1)
        failPrimitive();
    out.truncate(written + tail);
    return out;
}

// Success does not prove the text genuine: a wrong key yields valid padding by chance about once
// in 256 tries. Only the MAC settles that.
SecureBytes EnvelopeCipher::decryptCbc(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext)
{
    const int inLength = checkedLength(ciphertext.size());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !aes256Cbc() || EVP_DecryptInit_ex2(ctx.get(), aes256Cbc(), u8(key), u8(iv), nullptr) != 1)
        failPrimitive();
    SecureBytes out(ciphertext.size() + kBlockSize);
    int written = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.bytes(), &written, u8(ciphertext), inLength) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.bytes() + written, &tail) != 1) {
        // The update may already have written plaintext blocks before the final step rejects the
        // padding; they must not get out.
        out.clear();
        throw FormatException(AppLocaleState::pick(u"解密失败：填充无效或密文已损坏"_s,
                                                   u"Decryption failed: invalid or corrupted pad block."_s));
    }
    out.resize(written + tail);
    return out;
}

// The parts are hashed back to back without separators, so {"ab", "c"} and {"a", "bc"} give the
// same MAC. Empty parts are skipped and change nothing.
EnvelopeCipher::Mac EnvelopeCipher::hmacSha256(QByteArrayView key, std::initializer_list<QByteArrayView> parts)
{
    MacCtx ctx(hmacSha256Template() ? EVP_MAC_CTX_dup(hmacSha256Template()) : nullptr);
    if (!ctx || EVP_MAC_init(ctx.get(), u8(key), static_cast<size_t>(key.size()), nullptr) != 1) failPrimitive();
    for (const QByteArrayView part : parts) {
        if (!part.isEmpty() && EVP_MAC_update(ctx.get(), u8(part), static_cast<size_t>(part.size())) != 1)
            failPrimitive();
    }
    Mac mac{};
    size_t length = 0;
    if (EVP_MAC_final(ctx.get(), mac.data(), &length, mac.size()) != 1 || length != mac.size()) failPrimitive();
    return mac;
}

// ---- Sealer ----

struct EnvelopeCipher::Sealer::Contexts
{
    CipherCtx cipher;
    MacCtx mac;
};

// Sets up both contexts under `key` once. `expected` is only a hint for how many IVs to draw;
// sealing more or fewer messages works too.
EnvelopeCipher::Sealer::Sealer(QByteArrayView key, qsizetype expected)
{
    requireKey(key);
    auto contexts = std::make_unique<Contexts>();
    contexts->cipher.reset(EVP_CIPHER_CTX_new());
    if (!contexts->cipher || !aes256Cbc() ||
        EVP_EncryptInit_ex2(contexts->cipher.get(), aes256Cbc(), u8(key), nullptr, nullptr) != 1)
        failPrimitive();
    contexts->mac.reset(hmacSha256Template() ? EVP_MAC_CTX_dup(hmacSha256Template()) : nullptr);
    if (!contexts->mac || EVP_MAC_init(contexts->mac.get(), u8(key), static_cast<size_t>(key.size()), nullptr) != 1)
        failPrimitive();
    // Released only after every step that can throw: the destructor does not run for a half-built
    // Sealer, so until here the unique_ptr has to free the contexts.
    m_contexts = contexts.release();
    m_wanted = std::max<qsizetype>(expected, 1);
}

EnvelopeCipher::Sealer::~Sealer()
{
    delete m_contexts;
}

// Gives what encryptCbc() and then hmacSha256() over IV and ciphertext would give under the same
// key. It changes the IV stock and both contexts without a lock, so one Sealer must not seal on
// two threads at once.
EnvelopeCipher::Sealer::Sealed EnvelopeCipher::Sealer::seal(QByteArrayView plaintext)
{
    // At most this many IVs are drawn at once: a few kilobytes.
    constexpr qsizetype kIvBlock = 256;
    // `m_nextIv` is a byte offset into the stock. With 300 messages expected, the first call draws
    // 256 IVs, the 257th draws the other 44, and from the 301st on each call draws one.
    if (m_nextIv == m_ivs.size()) {
        const qsizetype count = std::clamp<qsizetype>(m_wanted, 1, kIvBlock);
        m_ivs = randomBytes(count * kIvSize);
        m_nextIv = 0;
        m_wanted = std::max<qsizetype>(m_wanted - count, 1);
    }
    Sealed sealed{};
    std::memcpy(sealed.iv.data(), m_ivs.constData() + m_nextIv, kIvSize);
    // Each IV once only: the next message takes the next one.
    m_nextIv += kIvSize;
    const QByteArrayView iv(sealed.iv.data(), kIvSize);

    // The key schedule stays; only the IV and the padding state start anew.
    EVP_CIPHER_CTX *cipher = m_contexts->cipher.get();
    const int inLength = checkedLength(plaintext.size());
    if (EVP_EncryptInit_ex2(cipher, nullptr, nullptr, u8(iv), nullptr) != 1) failPrimitive();
    sealed.ciphertext = QByteArray(plaintext.size() + kBlockSize, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(sealed.ciphertext.data());
    int written = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(cipher, o, &written, u8(plaintext), inLength) != 1 ||
        EVP_EncryptFinal_ex(cipher, o + written, &tail) != 1)
        failPrimitive();
    sealed.ciphertext.truncate(written + tail);

    // Without a key the MAC starts again under the key it was given.
    EVP_MAC_CTX *mac = m_contexts->mac.get();
    size_t length = 0;
    if (EVP_MAC_init(mac, nullptr, 0, nullptr) != 1 || EVP_MAC_update(mac, u8(iv), size_t(kIvSize)) != 1 ||
        (!sealed.ciphertext.isEmpty() &&
         EVP_MAC_update(mac, u8(sealed.ciphertext), size_t(sealed.ciphertext.size())) != 1) ||
        EVP_MAC_final(mac, sealed.mac.data(), &length, sealed.mac.size()) != 1 || length != sealed.mac.size())
        failPrimitive();
    return sealed;
}

// The comparison takes the same time wherever the first difference lies, so timing does not reveal
// how many bytes matched. The length test also keeps it from reading past a short input.
bool EnvelopeCipher::macEquals(const Mac &expected, QByteArrayView received) noexcept
{
    if (received.size() != kMacSize) return false;
    return CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

// Returns a view into the caller's text, which must outlive it; a text of whitespace alone gives
// an empty view.
QStringView EnvelopeCipher::trimmed(QStringView text) noexcept
{
    while (!text.isEmpty() && TextUtils::isWhitespace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && TextUtils::isWhitespace(text.back()))
        text.chop(1);
    return text;
}

// Builds the exception for the caller to throw. One message covers both causes, since a MAC
// mismatch cannot tell a changed text from a wrong key.
FormatException EnvelopeCipher::integrityError()
{
    return FormatException(AppLocaleState::pick(u"数据完整性校验失败，密文已被篡改或密钥错误"_s,
                                                u"Data integrity check failed: ciphertext tampered or wrong key."_s));
}
