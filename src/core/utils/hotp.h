#pragma once

#include "core/models/totp_algorithm.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// An HMAC key made ready for RFC 4226 HOTP: the hash states after the inner
// and outer pad blocks are computed once, so each code costs two compressions.
// Holds key-equivalent state, wiped when the key is replaced or cleared and on
// destruction. Not thread-safe; one per thread or per owner.
class HotpKey
{
public:
    explicit HotpKey(TotpAlgorithm algorithm);
    ~HotpKey();
    HotpKey(const HotpKey &) = delete;
    HotpKey &operator=(const HotpKey &) = delete;

    TotpAlgorithm algorithm() const { return m_algorithm; }
    bool hasKey() const { return m_keyed; }

    // Takes `key` exactly as given (an empty key is the caller's concern; a key
    // longer than the hash block is hashed first, as RFC 2104 says). Returns
    // false, holding no key, when the hash fails.
    bool setKey(std::span<const unsigned char> key);
    // Wipes the pad states.
    void clear();

    // HMAC of the 8-byte big-endian `counter`, then dynamic truncation: the
    // 31-bit value before the decimal reduction. None without a key or when the
    // hash fails.
    std::optional<std::uint32_t> value(std::uint64_t counter) const;

private:
    struct States;
    void wipe();

    TotpAlgorithm m_algorithm;
    std::unique_ptr<States> m_states;
    bool m_keyed = false;
};

// One-off HOTP value of `counter` under `key`; see HotpKey.
std::optional<std::uint32_t> hotpValue(std::span<const unsigned char> key, TotpAlgorithm algorithm,
                                       std::uint64_t counter);
