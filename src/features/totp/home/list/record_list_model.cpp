/*
 * A flat list model over a HomeRecordIndex that it points to but does not own. Each row holds a
 * position in the index's sorted records, or -1 for the pinned header, and the lookups go through
 * that table. setRows must be called again when the index or the chosen positions change, since
 * stored positions would otherwise name other records.
 */
#include "features/totp/home/list/record_list_model.h"

#include "core/utils/record_sorter.h"

RecordListModel::RecordListModel(QObject *parent) : QAbstractListModel(parent) {}

void RecordListModel::setRows(const HomeRecordIndex *index, std::vector<int> positions)
{
    beginResetModel();
    m_index = index;
    m_positions = std::move(positions);
    m_rows.clear();
    m_rows.reserve(m_positions.size() + 1);
    // Looks only at the first position, so pinned records have to come first. Pinned positions 0
    // and 3 give the rows -1, 0, 3.
    m_hasPinned = !m_positions.empty() && m_index->letterAt(m_positions.front()) == RecordSorter::kFavoritesLetter;
    if (m_hasPinned) m_rows.push_back(-1);
    m_rows.insert(m_rows.end(), m_positions.begin(), m_positions.end());
    endResetModel();
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Only for record rows: the header's -1 is no valid position.
const TotpRecord &RecordListModel::recordAt(int row) const
{
    return m_index->sorted()[m_rows[size_t(row)]];
}

const QString &RecordListModel::letterAt(int row) const
{
    const int position = m_rows[size_t(row)];
    return position < 0 ? RecordSorter::kFavoritesLetter : m_index->letterAt(position);
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
    const int row = index.row();
    switch (role) {
    case IsHeaderRole:
        return isHeader(row);
    case LetterRole:
        return letterAt(row);
    case RecordIdRole:
        return isHeader(row) ? QVariant() : QVariant(recordAt(row).id());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return isHeader(row) ? QVariant(letterAt(row)) : QVariant(recordAt(row).displayTitle());
    default:
        return {};
    }
}

// Scans the rows from the top; a record that exists but is not among them gives -1.
int RecordListModel::rowOf(qint64 id) const
{
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row] >= 0 && m_index->sorted()[m_rows[row]].id() == id) return int(row);
    }
    return -1;
}

// For the favorites letter this finds the header row itself, so a jump shows the header too.
int RecordListModel::firstRowOf(const QString &letter) const
{
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (letterAt(int(row)) == letter) return int(row);
    }
    return -1;
}

QStringList RecordListModel::availableLetters() const
{
    QStringList letters;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        const QString &letter = letterAt(int(row));
        // Only neighbours are compared, which is enough while equal letters stand together: A, A,
        // B gives A, B.
        if (letters.isEmpty() || letters.last() != letter) letters.append(letter);
    }
    return letters;
}

QList<qint64> RecordListModel::shownIds() const
{
    QList<qint64> ids;
    ids.reserve(qsizetype(m_positions.size()));
    // Walks the positions instead of the rows, so the header needs no check.
    for (int position : m_positions)
        ids.append(m_index->sorted()[position].id());
    return ids;
}
