#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

// Serialises the plain values that cross a method channel: null, bool, 64-bit
// integer, double, text, bytes, list and map (text keys). Both sides of a
// channel only ever see a decoded copy, never the sender's objects.
namespace StandardMethodCodec {

// True when `value` (recursively) holds only the plain kinds above.
bool isPlainValue(const QVariant &value);

// Encodes a plain value. Returns nothing when the value holds any other kind.
std::optional<QByteArray> encode(const QVariant &value);

// Decodes bytes produced by encode(). Returns nothing on truncated or unknown input.
std::optional<QVariant> decode(const QByteArray &bytes);

// encode() followed by decode(); nothing when the value is not plain.
std::optional<QVariant> copy(const QVariant &value);

} // namespace StandardMethodCodec
