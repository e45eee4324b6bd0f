#pragma once

#include "config/build_settings.h"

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

// Vault keys: the labels mixed into the vault and recovery auth hashes (after
// the key, before the salt) and into the two device-bound keys (before the
// device identifier).
inline constexpr std::string_view kVaultAuthLabel = "orvane-vault-auth-v01";
inline constexpr std::string_view kRecoveryAuthLabel = "orvane-recovery-auth-v01";
inline constexpr std::string_view kVaultDeviceBindingLabel = "orvane-vault-dev1";
inline constexpr std::string_view kRowKeyDeviceBindingLabel = "orvane-rowkey-device-1";

static_assert(kVaultAuthLabel.size() == 21);
static_assert(kRecoveryAuthLabel.size() == 24);
static_assert(kVaultDeviceBindingLabel.size() == 17);
static_assert(kRowKeyDeviceBindingLabel.size() == 22);

// Rescue mirror and device-bound keys: the salt after "::" in every key derived
// from a text, and the device identifier used when the host gives none (a
// build setting, so the host and every build agree on it).
inline constexpr std::string_view kRescueSalt = "orvane-rescue-mirror-salt-2f8c1d7e4a9b6053e1c7d2a8";
inline constexpr std::string_view kFallbackDeviceId = BuildSettings::kFallbackDeviceId;

static_assert(kRescueSalt.size() == 50);
static_assert(kFallbackDeviceId.size() == 35, "the fallback device identifier is a 35-character text");

// Backups: the domain label that leads the MAC input of every "v3:" backup.
inline constexpr std::string_view kBackupV3MacLabel = "orvane-backup-v3m";

static_assert(kBackupV3MacLabel.size() == 17);

// AI grants: the label after the ECDH X coordinate in the grant key's hash.
// Every agent that opens a grant uses the same text.
inline constexpr std::string_view kAiGrantKeyLabel = "orvane-ai-gk01";

static_assert(kAiGrantKeyLabel.size() == 14);

// Sync: the label that leads the MAC (under the device key) of the content a
// local edit was made on, kept with its row.
inline constexpr std::string_view kEditBaseDigestLabel = "orvane-edit-base-d1";

static_assert(kEditBaseDigestLabel.size() == 19);

} // namespace CryptoConstants
