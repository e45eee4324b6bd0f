#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// HMAC hash of a record's codes, in the order sha1, sha256, sha512.
enum class TotpAlgorithm { sha1, sha256, sha512 };

// The hash a written name stands for, in the ways people write the three:
// any letter case, with or without a "-", "_" or space before the number and
// an "HMAC" in front ("SHA1", "sha-256", "SHA_512", "HmacSHA1"). None for an
// empty text and for every other name (MD5, SHA224): a code computed with a
// hash the name did not ask for would be wrong every time.
std::optional<TotpAlgorithm> readTotpAlgorithmName(QStringView text);

// readTotpAlgorithmName, or sha1 where it gives none (an empty or unknown
// name). Never fails; readers that must not guess use readTotpAlgorithmName.
TotpAlgorithm parseTotpAlgorithm(const QString &text);
TotpAlgorithm parseTotpAlgorithm(const std::optional<QString> &text);

// "SHA1", "SHA256" or "SHA512": the text every record form writes.
QString totpAlgorithmWireName(TotpAlgorithm algorithm);

// "TotpAlgorithm.sha1" and so on, for log lines.
QString totpAlgorithmDisplayName(TotpAlgorithm algorithm);
