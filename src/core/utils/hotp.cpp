// The hash states here are OpenSSL's own SHA contexts, used through the
// low-level functions that OpenSSL 3 marks deprecated. The EVP interface
// cannot copy a digest state without allocating and wiping a new provider
// context, which made one code about twice as expensive; live code views and
// the AI grant payload ask for many codes. Only this file uses these functions.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/utils/hotp.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace {

// Sized for SHA-512, the largest of the three hashes, so one buffer type fits them all; the
// smaller ones use only its front.
constexpr std::size_t kMaxBlock = SHA512_CBLOCK;
constexpr std::size_t kMaxDigest = SHA512_DIGEST_LENGTH;

// One hash, as the HMAC construction needs it.
template <typename Ctx> struct Hash;

// The three specialisations offer the same names, so PadStates is written once for all of them.
// init, update and final turn OpenSSL's result of 1 into true; oneShot reports no result.
template <> struct Hash<SHA_CTX>
{
    static constexpr std::size_t block = SHA_CBLOCK;
    static constexpr std::size_t size = SHA_DIGEST_LENGTH;
    static bool init(SHA_CTX *c) { return SHA1_Init(c) == 1; }
    static bool update(SHA_CTX *c, const void *d, std::size_t n) { return SHA1_Update(c, d, n) == 1; }
    static bool final(unsigned char *md, SHA_CTX *c) { return SHA1_Final(md, c) == 1; }
    static void oneShot(const unsigned char *d, std::size_t n, unsigned char *md) { SHA1(d, n, md); }
};

template <> struct Hash<SHA256_CTX>
{
    static constexpr std::size_t block = SHA256_CBLOCK;
    static constexpr std::size_t size = SHA256_DIGEST_LENGTH;
    static bool init(SHA256_CTX *c) { return SHA256_Init(c) == 1; }
    static bool update(SHA256_CTX *c, const void *d, std::size_t n) { return SHA256_Update(c, d, n) == 1; }
    static bool final(unsigned char *md, SHA256_CTX *c) { return SHA256_Final(md, c) == 1; }
    static void oneShot(const unsigned char *d, std::size_t n, unsigned char *md) { SHA256(d, n, md); }
};

template <> struct Hash<SHA512_CTX>
{
    static constexpr std::size_t block = SHA512_CBLOCK;
    static constexpr std::size_t size = SHA512_DIGEST_LENGTH;
    static bool init(SHA512_CTX *c) { return SHA512_Init(c) == 1; }
    static bool update(SHA512_CTX *c, const void *d, std::size_t n) { return SHA512_Update(c, d, n) == 1; }
    static bool final(unsigned char *md, SHA512_CTX *c) { return SHA512_Final(md, c) == 1; }
    static void oneShot(const unsigned char *d, std::size_t n, unsigned char *md) { SHA512(d, n, md); }
};

// The two half-finished HMAC hashes of one key: `inner` has taken in the key block XOR 0x36,
// `outer` the key block XOR 0x5c. mac relies on a setKey that succeeded.
template <typename Ctx> struct PadStates
{
    Ctx inner;
    Ctx outer;

    // RFC 2104: the key, hashed when longer than a block, zero-padded to a block.
    bool setKey(std::span<const unsigned char> key)
    {
        using H = Hash<Ctx>;
        // Zero-filled, so whatever the key or its digest leaves free is already the padding. With
        // SHA-1 a 64-byte key is copied as it is, while one of 65 bytes is hashed to 20 bytes
        // followed by 44 zeros.
        std::array<unsigned char, kMaxBlock> padded{};
        if (key.size() > H::block) {
            H::oneShot(key.data(), key.size(), padded.data());
        } else {
            std::copy(key.begin(), key.end(), padded.begin());
        }
        std::array<unsigned char, kMaxBlock> pad{};
        for (std::size_t i = 0; i < H::block; ++i)
            pad[i] = padded[i] ^ 0x36;
        bool ok = H::init(&inner) && H::update(&inner, pad.data(), H::block);
        // `pad` can be reused because the inner hash has already consumed it, and this loop
        // overwrites the whole block.
        for (std::size_t i = 0; i < H::block; ++i)
            pad[i] = padded[i] ^ 0x5c;
        ok = ok && H::init(&outer) && H::update(&outer, pad.data(), H::block);
        // Both buffers give away the key. A plain memset could be optimised out here, since
        // nothing reads them again; OPENSSL_cleanse is not.
        OPENSSL_cleanse(padded.data(), H::block);
        OPENSSL_cleanse(pad.data(), H::block);
        return ok;
    }

    // Writes the MAC of `message` to `mac` (kMaxDigest bytes) and returns its length.
    std::size_t mac(std::span<const unsigned char> message, unsigned char *mac) const
    {
        using H = Hash<Ctx>;
        // Hashes on a copy, so the prepared states stay as they are and serve the next message
        // too.
        Ctx work = inner;
        bool ok = H::update(&work, message.data(), message.size()) && H::final(mac, &work);
        // `mac` holds the inner digest at this point; the outer hash reads it first and then
        // writes the final MAC over it.
        work = outer;
        ok = ok && H::update(&work, mac, H::size) && H::final(mac, &work);
        OPENSSL_cleanse(&work, sizeof(work));
        return ok ? H::size : 0;
    }
};

} // namespace

// Room for one hash's states at a time. m_algorithm, set once by the constructor, decides which
// member is in use, and setKey, value and wipe must all agree on that choice.
struct HotpKey::States
{
    union {
        PadStates<SHA_CTX> sha1;
        PadStates<SHA256_CTX> sha256;
        PadStates<SHA512_CTX> sha512;
    };
};

HotpKey::HotpKey(TotpAlgorithm algorithm) : m_algorithm(algorithm), m_states(std::make_unique<States>()) {}

HotpKey::~HotpKey()
{
    clear();
}

void HotpKey::clear()
{
    // Without a key there is nothing to wipe: the states are zero from construction, or an earlier
    // clear or failed setKey has wiped them.
    if (m_keyed) wipe();
    m_keyed = false;
}

// Only the states of this key's hash are ever written.
void HotpKey::wipe()
{
    std::size_t size = sizeof(PadStates<SHA_CTX>);
    if (m_algorithm == TotpAlgorithm::sha256) size = sizeof(PadStates<SHA256_CTX>);
    if (m_algorithm == TotpAlgorithm::sha512) size = sizeof(PadStates<SHA512_CTX>);
    OPENSSL_cleanse(m_states.get(), size);
}

bool HotpKey::setKey(std::span<const unsigned char> key)
{
    // The old key goes first, so a failure below cannot leave it in use.
    clear();
    bool ok = false;
    switch (m_algorithm) {
    case TotpAlgorithm::sha1:
        ok = m_states->sha1.setKey(key);
        break;
    case TotpAlgorithm::sha256:
        ok = m_states->sha256.setKey(key);
        break;
    case TotpAlgorithm::sha512:
        ok = m_states->sha512.setKey(key);
        break;
    }
    // A failed attempt may leave parts of the new key's state behind, and clear() would pass over
    // them because m_keyed is still false.
    if (!ok) {
        wipe();
        return false;
    }
    m_keyed = true;
    return true;
}

std::optional<std::uint32_t> HotpKey::value(std::uint64_t counter) const
{
    if (!m_keyed) return std::nullopt;
    std::array<unsigned char, 8> message{};
    // Fills the last byte first, which gives big-endian order: counter 258 ends in the bytes 1 and
    // 2, after six zeros.
    for (std::size_t i = message.size(); i-- > 0;) {
        message[i] = static_cast<unsigned char>(counter & 0xFF);
        counter >>= 8;
    }
    std::array<unsigned char, kMaxDigest> mac{};
    std::size_t length = 0;
    switch (m_algorithm) {
    case TotpAlgorithm::sha1:
        length = m_states->sha1.mac(message, mac.data());
        break;
    case TotpAlgorithm::sha256:
        length = m_states->sha256.mac(message, mac.data());
        break;
    case TotpAlgorithm::sha512:
        length = m_states->sha512.mac(message, mac.data());
        break;
    }
    // mac returns 0 on failure. A length of at least 20 also keeps the reads below inside the MAC:
    // the offset is at most 15, so the last index read is 18.
    if (length < 20) return std::nullopt;
    const std::size_t offset = mac[length - 1] & 0x0F;
    // The mask clears the top bit, so the result lies between 0 and 2147483647.
    return (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
           (static_cast<std::uint32_t>(mac[offset + 1]) << 16) | (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
           static_cast<std::uint32_t>(mac[offset + 3]);
}

std::optional<std::uint32_t> hotpValue(std::span<const unsigned char> key, TotpAlgorithm algorithm,
                                       std::uint64_t counter)
{
    // The pad states are computed anew for each call and wiped when `prepared` goes out of scope;
    // for many codes under one key, keeping a HotpKey saves that work.
    HotpKey prepared(algorithm);
    if (!prepared.setKey(key)) return std::nullopt;
    return prepared.value(counter);
}
