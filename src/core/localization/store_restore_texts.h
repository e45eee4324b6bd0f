#pragma once

#include <QString>

// Texts of the store's restores: what a restore brought back and what stays
// damaged (said once, after the program has started over on the store), and
// why a restore could not be done. The language is the caller's (the
// session's rule, or the failure page's), so each takes it as an argument.
namespace StoreRestoreTexts {

// Damaged rows put back from the kept copies that hold them: `restored` came
// back, `stillDamaged` are in no copy that opens.
QString rowsRestored(bool zh, int restored, int stillDamaged);
// A whole kept copy put back: the copy's records are there again, and
// `keptSince` rows that read in the data file it replaced (added or changed
// since the copy) were kept; `stillDamaged` of them did not read.
QString storeRestored(bool zh, int keptSince, int stillDamaged);
// One damaged setting (`what` names it, in the same language) put back as a
// kept copy holds it; everything else stays as it was.
QString settingRestored(bool zh, const QString &what);
// What the setting of the local device key is called in settingRestored.
QString deviceKeySetting(bool zh);

// Why a restore could not be done; nothing was changed.
QString restoreFailedDiskFull(bool zh);
QString restoreFailedReadOnly(bool zh);
QString restoreFailedPermission(bool zh);
QString restoreFailedNoGoodCopy(bool zh);
QString restoreFailedOther(bool zh);
// The one of these that the system's error `code` (an errno, or LMDB's
// MDB_MAP_FULL) tells; restoreFailedOther for any other.
QString restoreFailed(bool zh, int code);

} // namespace StoreRestoreTexts
