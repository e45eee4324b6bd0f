#pragma once

#include <QString>

#include <optional>

// The texts a sync leaves for the home screen to show, in simplified Chinese
// or English. Counts are plain decimal digits.
class SyncResultTexts
{
public:
    explicit SyncResultTexts(bool isZh) : m_isZh(isZh) {}

    // "已是最新数据，无需同步" / "Already up to date, no sync needed".
    QString alreadyLatest() const;
    // "已同步更新 3 条凭据" / "Updated 3 credentials".
    QString updatedCount(qint64 count) const;
    // "已同步云端最新数据（共 3 个令牌）" / "Synced latest cloud data (3 tokens)".
    QString cloudLatest(qint64 count) const;
    // The first sync of a vault that the service did not have yet.
    QString firstSyncBackedUp(qint64 count) const;
    // "双向同步完成，当前共 3 个令牌" / "Two-way sync complete, total 3 tokens".
    QString twoWayComplete(qint64 count) const;
    // `message` followed by the note that `count` records could not be sent
    // (they stay pending and go with the next sync).
    QString withNotSynced(const std::optional<QString> &message, qint64 count) const;

private:
    QString pick(QString zh, QString en) const { return m_isZh ? zh : en; }

    bool m_isZh;
};
