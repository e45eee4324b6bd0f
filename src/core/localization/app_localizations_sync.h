#pragma once

#include <QString>

#include <optional>

class AppLocalizations;

// Rows a sync leaves for the home screen to show (SessionController's
// syncMessage). Counts are plain decimal digits. Part of AppLocalizations; the
// up-to-date text is ShellTexts::syncAlreadyLatest.
class SyncResultTexts
{
public:
    // "已同步更新 3 条凭据" / "Updated 3 credentials".
    QString syncUpdatedCount(qint64 count) const;
    // "已同步云端最新数据（共 3 个令牌）" / "Synced latest cloud data (3 tokens)".
    QString syncCloudLatest(qint64 count) const;
    // The first sync of a vault that the service did not have yet.
    QString syncFirstBackedUp(qint64 count) const;
    // "双向同步完成，当前共 3 个令牌" / "Two-way sync complete, total 3 tokens".
    QString syncTwoWayComplete(qint64 count) const;
    // `message` followed by the note that `count` records could not be sent
    // (they stay pending and go with the next sync).
    QString syncWithNotSynced(const std::optional<QString> &message, qint64 count) const;
    // `message` followed by the note that `count` records were changed on
    // this device and on another one; the older version is kept as an
    // archived copy.
    QString syncWithConflicts(const std::optional<QString> &message, qint64 count) const;
    // Nothing new arrived, but `count` local changes still wait for the
    // service (it did not take them yet).
    QString syncChangesWaiting(qint64 count) const;
    // The service answered with something that is not the expected data.
    QString syncMalformedReply() const;
    // Appended to the name of the archived copy a conflict leaves.
    QString syncConflictCopySuffix() const;
    // Before a sign-out or an account switch that could not push: `count`
    // changes would be lost.
    QString syncUnsentChangesWarning(qint64 count) const;
    // `message` after the note that `count` records of this device were
    // merged into the account just signed in to.
    QString syncMergedLocal(const std::optional<QString> &message, qint64 count) const;
    // The service ended the session (the account was deleted, or signed out
    // elsewhere): what stays here, and the offer to sign in again.
    QString sessionEndedTitle() const;
    QString sessionEndedMessage(qint64 records, qint64 waitingChanges) const;
    QString sessionEndedSignInAgain() const;
    QString sessionEndedLater() const;

protected:
    SyncResultTexts() = default;

private:
    const AppLocalizations &self() const;
};
