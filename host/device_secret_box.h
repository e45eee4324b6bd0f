#pragma once

#include "device_seal_key.h"

#include <QByteArray>

#include <optional>

// AES-256-GCM under the device seal key, in the combined layout of a wrapped
// device secret: 12-byte random nonce, ciphertext, 16-byte tag; no associated data.
namespace DeviceSecretBox {

inline constexpr int kNonceSize = 12;
inline constexpr int kTagSize = 16;

// Seals `plaintext` with a fresh nonce. Nothing when it is empty, too large or sealing fails.
std::optional<QByteArray> seal(const DeviceSealKey &key, const QByteArray &plaintext);

// Opens a combined box. Nothing when it is shorter than nonce and tag or does not
// authenticate under `key`; no partial plaintext is ever returned. The caller
// wipes the result when done.
std::optional<QByteArray> open(const DeviceSealKey &key, const QByteArray &box);

} // namespace DeviceSecretBox
