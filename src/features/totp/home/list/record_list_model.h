#pragma once

#include "features/totp/home/logic/home_record_index.h"

#include <QAbstractListModel>

#include <vector>

// The rows of the grouped record list: the pinned group's header (when any
// record shown is pinned) and one row per shown record, in display order.
// Letter groups have no header row: their first record starts them.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { RecordIdRole = Qt::UserRole + 1, IsHeaderRole, LetterRole };

    explicit RecordListModel(QObject *parent = nullptr);

    // Shows the records at `positions` of `index` (which must outlive the
    // model or be set again before its records change).
    void setRows(const HomeRecordIndex *index, std::vector<int> positions);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    bool isHeader(int row) const { return m_rows[size_t(row)] < 0; }
    const TotpRecord &recordAt(int row) const;
    const QString &letterAt(int row) const;
    int recordCount() const { return int(m_positions.size()); }
    // Row of the record with `id`, or -1.
    int rowOf(qint64 id) const;
    // The first row of each group letter.
    int firstRowOf(const QString &letter) const;
    QStringList availableLetters() const;
    bool hasPinned() const { return m_hasPinned; }
    // The ids of the shown records in order (what the arrow keys walk).
    QList<qint64> shownIds() const;

private:
    const HomeRecordIndex *m_index = nullptr;
    std::vector<int> m_positions;
    std::vector<int> m_rows; // position in the index, or -1 for the header
    bool m_hasPinned = false;
};
