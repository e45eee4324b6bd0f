/*
 * Holds the raw key bytes in a move-only object that is filled whole or not created at all, and
 * that clears its array whenever the bytes leave it.
 */
#include "device_seal_key.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>

std::optional<DeviceSealKey> DeviceSealKey::generate()
{
    DeviceSealKey key;
    if (RAND_bytes(key.m_bytes.data(), int(kSize)) != 1) return std::nullopt;
    return key;
}

std::optional<DeviceSealKey> DeviceSealKey::fromBytes(const unsigned char *data, std::size_t size)
{
    if (data == nullptr || size != kSize) return std::nullopt;
    DeviceSealKey key;
    std::memcpy(key.m_bytes.data(), data, kSize);
    return key;
}

DeviceSealKey::DeviceSealKey(DeviceSealKey &&other) noexcept : m_bytes(other.m_bytes)
{
    // Moving a std::array copies its bytes, so the source still holds the key until it is wiped.
    other.wipe();
}

DeviceSealKey &DeviceSealKey::operator=(DeviceSealKey &&other) noexcept
{
    if (this != &other) {
        m_bytes = other.m_bytes;
        other.wipe();
    }
    return *this;
}

DeviceSealKey::~DeviceSealKey()
{
    wipe();
}

void DeviceSealKey::wipe()
{
    // Unlike a plain memset before destruction, this call is not optimized away.
    OPENSSL_cleanse(m_bytes.data(), kSize);
}
