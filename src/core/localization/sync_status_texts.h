#pragma once

#include <QString>

#include <optional>

// What a sync that failed or could not finish says (SessionController's
// syncMessage). Each takes the language (SessionController::isZh); counts are
// plain decimal digits.
namespace SyncStatusTexts {

// A manual sync that did not reach the service or could not use its answer,
// one text per cause; nothing was changed here.
QString failedUnreachable(bool zh);
QString failedConnectionCut(bool zh);
QString failedTimedOut(bool zh);
QString failedCertificate(bool zh);
QString failedServerError(bool zh, int status);
QString failedOther(bool zh);
// The vault is locked while `count` local changes wait: they are sent once it
// is unlocked.
QString lockedChangesWaiting(bool zh, qint64 count);
// A sync found the service's records sealed under a key this device does not
// hold (the master password was changed on another device) and locked the
// vault; `waiting` local changes wait for it to be unlocked.
QString lockedByResetElsewhere(bool zh, qint64 waiting);
// A sync that failed after it had sent `sent` local changes or updated
// `updated` records here: `cause` (one of the failed texts above) with what
// happened before it stopped in place of "nothing was changed here".
QString failedAfterProgress(bool zh, const QString &cause, qint64 sent, qint64 updated);
// `count` local changes are sealed under the master password the vault had
// before it was changed on another device: no sync sends them until that
// password is entered. After `message` when there is one.
QString previousPasswordChangesWaiting(bool zh, const std::optional<QString> &message, qint64 count);
// `count` local changes were sent to the service; after `message` when there
// is one.
QString withSent(bool zh, const std::optional<QString> &message, qint64 count);

} // namespace SyncStatusTexts
