#pragma once

#include <array>
#include <cstddef>
#include <optional>

// The host's 256-bit device seal key. The bytes are wiped when the object is
// destroyed or moved from, so a key never outlives the call that needed it.
class DeviceSealKey
{
public:
    static constexpr std::size_t kSize = 32;

    // A fresh key from the system's random generator; nothing if it fails.
    static std::optional<DeviceSealKey> generate();
    // Exactly kSize bytes, else nothing. The caller wipes its own copy.
    static std::optional<DeviceSealKey> fromBytes(const unsigned char *data, std::size_t size);

    DeviceSealKey(const DeviceSealKey &) = delete;
    DeviceSealKey &operator=(const DeviceSealKey &) = delete;
    DeviceSealKey(DeviceSealKey &&other) noexcept;
    DeviceSealKey &operator=(DeviceSealKey &&other) noexcept;
    ~DeviceSealKey();

    const unsigned char *data() const { return m_bytes.data(); }
    static constexpr std::size_t size() { return kSize; }

private:
    DeviceSealKey() = default;
    void wipe();

    std::array<unsigned char, kSize> m_bytes{};
};
