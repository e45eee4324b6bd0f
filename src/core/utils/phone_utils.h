#pragma once

#include <QString>

// Mainland China mobile numbers: cleaning, validation and masking. Never fails.
class PhoneUtils
{
public:
    PhoneUtils() = delete;

    // Drops white space, ",", "-", "_", "(" and ")"; a "+86", "0086" or "86"
    // prefix before an 11-digit mobile number is dropped too. Anything else is
    // returned as cleaned.
    static QString normalize(const QString &phone);

    // True when the cleaned number is 11 digits, "1" first and 3 to 9 second.
    static bool isValidMainlandPhone(const QString &phone);

    // An 11-character cleaned number as its first 3, "****" and its last 4
    // characters; any other input unchanged.
    static QString mask(const QString &phone);
};
