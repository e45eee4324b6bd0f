#include "core/services/sync/plaintext_record_map.h"

#include <algorithm>
#include <atomic>

void PlaintextRecordMap::touch()
{
    // Maps are also filled on workers.
    static std::atomic<quint64> changes{0};
    m_generation = ++changes;
    // Dropped before the list changes: while they share it, the change would
    // copy every record first.
    m_validValues.reset();
    m_activeValues.reset();
}

void PlaintextRecordMap::reserve(qsizetype size)
{
    m_order.reserve(size);
    m_values.reserve(size);
    m_index.reserve(size);
}

void PlaintextRecordMap::put(const TotpRecord &record)
{
    put(TotpRecord(record));
}

void PlaintextRecordMap::put(TotpRecord &&record)
{
    touch();
    const qint64 id = record.id();
    const auto at = m_index.constFind(id);
    if (at != m_index.cend()) {
        m_values[*at] = std::move(record);
    } else {
        m_index.insert(id, m_order.size());
        m_order.append(id);
        m_values.append(std::move(record));
    }
}

void PlaintextRecordMap::reindexFrom(qsizetype from)
{
    for (qsizetype i = from; i < m_order.size(); ++i)
        m_index[m_order.at(i)] = i;
}

void PlaintextRecordMap::remove(qint64 id)
{
    touch();
    const auto at = m_index.constFind(id);
    if (at == m_index.cend()) return;
    const qsizetype position = *at;
    m_index.erase(at);
    m_order.removeAt(position);
    m_values.removeAt(position);
    reindexFrom(position);
}

void PlaintextRecordMap::remove(const QSet<qint64> &ids)
{
    if (ids.isEmpty()) return;
    touch();
    qsizetype first = m_order.size();
    for (const qint64 id : ids) {
        if (const auto at = m_index.constFind(id); at != m_index.cend()) {
            first = std::min(first, *at);
            m_index.erase(at);
        }
    }
    if (first == m_order.size()) return;
    // One pass over each list; the records kept before the first one removed
    // keep their places and their index.
    qsizetype kept = first;
    for (qsizetype i = first; i < m_order.size(); ++i) {
        if (ids.contains(m_order.at(i))) continue;
        if (kept != i) {
            m_order[kept] = m_order.at(i);
            m_values[kept] = std::move(m_values[i]);
        }
        ++kept;
    }
    m_order.erase(m_order.begin() + kept, m_order.end());
    m_values.erase(m_values.begin() + kept, m_values.end());
    reindexFrom(first);
}

void PlaintextRecordMap::clear()
{
    touch();
    m_order.clear();
    m_values.clear();
    m_index.clear();
}

std::optional<TotpRecord> PlaintextRecordMap::value(qint64 id) const
{
    const auto at = m_index.constFind(id);
    if (at == m_index.cend()) return std::nullopt;
    return m_values.at(*at);
}

QList<TotpRecord> PlaintextRecordMap::validValues() const
{
    if (m_validValues) return *m_validValues;
    // Shares values() while every record is valid (the usual case).
    const bool allValid =
        std::all_of(m_values.cbegin(), m_values.cend(), [](const TotpRecord &record) { return record.isValid(); });
    QList<TotpRecord> list;
    if (allValid) {
        list = m_values;
    } else {
        list.reserve(m_values.size());
        for (const TotpRecord &record : m_values) {
            if (record.isValid()) list.append(record);
        }
    }
    m_validValues = list;
    return list;
}

QList<TotpRecord> PlaintextRecordMap::activeValues() const
{
    if (m_activeValues) return *m_activeValues;
    const QList<TotpRecord> valid = validValues();
    // Shares the valid list while nothing is archived; otherwise each active
    // record is copied once, rather than the whole list copied and thinned.
    const bool noneArchived =
        std::none_of(valid.cbegin(), valid.cend(), [](const TotpRecord &record) { return record.isArchived(); });
    QList<TotpRecord> list;
    if (noneArchived) {
        list = valid;
    } else {
        list.reserve(valid.size());
        for (const TotpRecord &record : valid) {
            if (!record.isArchived()) list.append(record);
        }
    }
    m_activeValues = list;
    return list;
}
