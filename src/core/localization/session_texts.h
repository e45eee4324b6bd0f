#pragma once

#include <QString>

// Texts that SessionController builds itself (vault and account errors, the
// SMS cooldown, sign-in results). The language follows the controller's own
// rule (SessionController::isZh), so each takes it as an argument.
namespace SessionTexts {

QString enableNeedsLogin(bool zh);
QString needsLogin(bool zh);
QString recoveryParamsMissing(bool zh);
QString vaultSaltMissing(bool zh);
QString securityParamsMissing(bool zh);
QString encryptionChangeNeedsNetwork(bool zh);
QString kdfIterationsRejected(bool zh);
QString masterPasswordWrong(bool zh);
QString undecryptableRecordAbortsDisable(bool zh);
QString smsTooFrequent(bool zh, int seconds);
QString registrationFailed(bool zh);
QString loadedNewAccount(bool zh, qsizetype count);
QString defaultFeedbackType(bool zh);
// A write of the store failed for want of room (a full disk, a quota, a
// file-size limit): nothing of the change was stored.
QString storageFull(bool zh);

} // namespace SessionTexts
