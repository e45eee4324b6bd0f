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

protected:
    SyncResultTexts() = default;

private:
    const AppLocalizations &self() const;
};
