// Decodes arbitrary bytes as a method-channel message; whatever decodes must
// encode again, and that encoding must decode to a value that encodes the
// same way (compared as bytes, so that NaN doubles compare too).

#include "core/platform/standard_method_codec.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<QVariant> value = StandardMethodCodec::decode(bytes);
    if (!value) return 0;
    if (!StandardMethodCodec::isPlainValue(*value)) __builtin_trap();

    const std::optional<QByteArray> encoded = StandardMethodCodec::encode(*value);
    if (!encoded) __builtin_trap();
    const std::optional<QVariant> again = StandardMethodCodec::decode(*encoded);
    if (!again) __builtin_trap();
    const std::optional<QByteArray> reencoded = StandardMethodCodec::encode(*again);
    if (!reencoded || *reencoded != *encoded) __builtin_trap();

    const std::optional<QVariant> copied = StandardMethodCodec::copy(*value);
    if (!copied || StandardMethodCodec::encode(*copied) != encoded) __builtin_trap();
    return 0;
}
