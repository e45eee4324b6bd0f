#pragma once

#include "core/models/totp_record.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstddef>

// The record's RFC 6238 code at `now`. Never fails: a record whose secret is
// missing, not Base32 or decodes to no key bytes, a record whose codes the app
// cannot show (TotpRecord::codeShownHere) or an invalid time all give
// totpPlaceholder(digits).
QString generateTotpCode(const TotpRecord &record, const QDateTime &now);
// The same at the current time.
QString generateTotpCode(const TotpRecord &record);

// The same over the code-relevant fields, at `unixMillis` milliseconds since the
// epoch. White space anywhere in `secret` is ignored, case does not matter.
// Thread-safe. Each thread keeps, per algorithm, the last secret it used with
// its key states, so that asking again for the same secret skips the key
// set-up; they are wiped when another secret replaces them, at thread exit and
// by clearTotpKeyCaches().
QString generateTotpCode(QStringView secret, TotpAlgorithm algorithm, int digits, int period, qint64 unixMillis);

// Wipes the secret and key states that every thread keeps for the next code.
// Called when the vault locks, when the records are cleared and at exit, so no
// secret stays in memory past its use. Thread-safe; the next code prepares anew.
void clearTotpKeyCaches();
// How many secrets the threads' caches hold now (for tests).
std::size_t cachedTotpSecretCount();

// What views show in place of a code: `digits` dashes (empty below 1).
QString totpPlaceholder(int digits);

// Whole seconds left in the time step that contains `now`, from 1 to the period;
// a period below 1 counts as 30. An invalid time counts as the epoch.
int remainingSecondsForPeriod(int period, const QDateTime &now);
