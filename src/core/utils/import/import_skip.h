#pragma once

#include "core/localization/app_localizations.h"

#include <QString>

// Why an entry of another app's export was left out although it held a secret.
// Every entry that held something to import and was left out is counted
// under one of these: none vanishes without a word.
enum class ImportSkipReason {
    hotp,                 // counter-based codes: this app only computes time-based ones
    unsupportedAlgorithm, // a hash the code generator cannot compute (MD5)
    unsupportedDigits,    // a code length other than 6 or 8: every code shown would be wrong
    unsupportedPeriod,    // a time step outside 10..120 s: every code shown would be wrong
    steam,                // Steam Guard tokens use their own code alphabet
    invalidSecret,        // a secret that is not Base32 gives no code at all
    unreadableLink,       // an otpauth link that does not parse
    unsupportedKind,      // another kind of code (mOTP, Yandex, ...)
    unreadableEntry,      // values of a kind no reader understands; the rest of the file is read
    noSecret,             // an entry that carries no 2FA secret at all
    linkTooLong,          // a link longer than any account's, left unread
};

// The user text that says why, in the language of `texts`.
QString importSkipReasonText(ImportSkipReason reason, const AppLocalizations &texts);

// Entries of one kind that an import left out, with the user text that says why.
struct ImportSkip
{
    ImportSkipReason reason = ImportSkipReason::hotp;
    int count = 0;
};
