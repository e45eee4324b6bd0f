#pragma once

#include "core/models/totp_record.h"

#include <QString>

#include <optional>

// What an otpauth link (or a bare Base32 secret) holds, as read by parseOtpAuthUrl.
struct OtpAuthData
{
    QString name;    // never empty
    QString issuer;  // may be empty
    QString secret;  // never empty, white space removed, case kept, not checked against Base32
    int digits = 6;  // as the link says (absent: 6; not a number: 0); see isSupportedTotpDigits
    int period = 30; // as the link says (absent: 30; not a number: 0); see isSupportedTotpPeriod
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    // False when the link names a hash the app cannot compute (MD5, SHA224);
    // `algorithm` is then sha1 and must not be used for codes.
    bool algorithmSupported = true;
    // The label's part before its last ":", trimmed; never the issuer, but
    // it tells a Steam account whose link carries no issuer parameter.
    QString labelIssuer;

    // The hash, or none when the link names one the app cannot compute.
    std::optional<TotpAlgorithm> supportedAlgorithm() const;
    // True for a Steam account: an issuer (or label issuer) of Steam, whose
    // codes use Steam's own alphabet.
    bool isSteam() const;

    // An unsaved record (id 0) with these fields; an empty issuer becomes null.
    TotpRecord toDraftRecord() const;
};

// Code lengths and time steps whose codes the app shows exactly.
bool isSupportedTotpDigits(qint64 digits);  // 6 or 8
bool isSupportedTotpPeriod(qint64 seconds); // 10 to 120

// Reads an "otpauth://totp/..." link, or a bare Base32 secret of at least 8
// characters, from scanned or pasted text. Throws FormatException whose message
// is a user text in the current language when the text is empty, is not such a
// link, is an HOTP or other non-TOTP link, carries no secret, or has a label
// whose percent escapes are not UTF-8. Digits and period are kept as written,
// whatever their value; importers judge them and count what they leave out.
OtpAuthData readOtpAuthUrl(const QString &text);

// readOtpAuthUrl for a single account the user scanned, pasted or is adding:
// also throws FormatException ("This account cannot be added: " and why) when
// the app could not show its codes exactly: a secret that is not Base32, a code
// length other than 6 or 8, a time step outside 10..120 s, a hash other than
// SHA-1, SHA-256 and SHA-512, or a Steam account.
// Such an account is refused, never stored with values brought into range.
OtpAuthData parseOtpAuthUrl(const QString &text);
