#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// HMAC hash of a record's codes, in the order sha1, sha256, sha512.
enum class TotpAlgorithm { sha1, sha256, sha512 };

// Case-insensitive: exactly "SHA256" or "SHA512" once upper-cased give those;
// anything else, null and "SHA-256" included, gives sha1. Never fails.
TotpAlgorithm parseTotpAlgorithm(const QString &text);
TotpAlgorithm parseTotpAlgorithm(const std::optional<QString> &text);

// "SHA1", "SHA256" or "SHA512": the text every record form writes.
QString totpAlgorithmWireName(TotpAlgorithm algorithm);

// "TotpAlgorithm.sha1" and so on, for log lines.
QString totpAlgorithmDisplayName(TotpAlgorithm algorithm);
