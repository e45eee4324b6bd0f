#pragma once

#include <string_view>

// Fixed labels, salts and tags mixed into key derivations, hashes and MACs.
//
// These values are fixed forever: sealed texts, rows, backups and server copies
// written by every earlier build depend on them, and a changed byte makes all of
// that data unreadable. Add new constants; never edit or reuse an existing one.
namespace CryptoConstants {

// Version 2 envelopes: HKDF-Expand info labels of the two subkeys and the
// domain tag that leads the MAC input. Shared with the writer of v2 texts.
inline constexpr std::string_view kEnvelopeV2EncryptionLabel = "orvane-env-v2-enc-k1";
inline constexpr std::string_view kEnvelopeV2MacLabel = "orvane-env-v2-mac-k1";
inline constexpr std::string_view kEnvelopeV2DomainTag = "orvane.envelope2";

static_assert(kEnvelopeV2EncryptionLabel.size() == 20);
static_assert(kEnvelopeV2MacLabel.size() == 20);
static_assert(kEnvelopeV2DomainTag.size() == 16);

} // namespace CryptoConstants
