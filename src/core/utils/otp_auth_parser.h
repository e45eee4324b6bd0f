#pragma once

#include "core/models/totp_record.h"

#include <QString>

// What an otpauth link (or a bare Base32 secret) holds, as read by parseOtpAuthUrl.
struct OtpAuthData
{
    QString name;    // never empty
    QString issuer;  // may be empty
    QString secret;  // never empty, white space removed, case kept, not checked against Base32
    int digits = 6;  // 6 or 8
    int period = 30; // 10 to 120
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;

    // An unsaved record (id 0) with these fields; an empty issuer becomes null.
    TotpRecord toDraftRecord() const;
};

// Reads an "otpauth://totp/..." link, or a bare Base32 secret of at least 8
// characters, from scanned or pasted text. Throws FormatException whose message
// is a user text in the current language when the text is empty, is not such a
// link, is an HOTP or other non-TOTP link, carries no secret, or has a label
// whose percent escapes are not UTF-8. Digits and period out of range are
// brought into range, never refused.
OtpAuthData parseOtpAuthUrl(const QString &text);
