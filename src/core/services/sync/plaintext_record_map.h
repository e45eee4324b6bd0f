#pragma once

#include "core/models/totp_record.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

// The decrypted records in memory: ids in insertion order, a replaced id keeps
// its place, a new one goes to the end.
//
// The records are kept as the list values() hands out, with an index by id:
// the list is shared rather than built, so filling a map of ten thousand
// records and reading it copies none of them (copies were most of a load).
class PlaintextRecordMap
{
public:
    // Room for `size` records, so that filling the map grows nothing.
    void reserve(qsizetype size);
    void put(const TotpRecord &record);
    void put(TotpRecord &&record);
    void remove(qint64 id);
    // Many at once, in one pass over the order.
    void remove(const QSet<qint64> &ids);
    void clear();
    bool contains(qint64 id) const { return m_index.contains(id); }
    std::optional<TotpRecord> value(qint64 id) const;
    const QList<qint64> &ids() const { return m_order; }
    qsizetype size() const { return m_order.size(); }
    // Shares the map's own list: no record is copied.
    QList<TotpRecord> values() const { return m_values; }
    // values() without invalid records, kept likewise: the screens ask for
    // it at each change, and each pass tested every record.
    QList<TotpRecord> validValues() const;
    // validValues() without archived records, kept likewise: every screen
    // asks for it at each change, and each filter copied the vault.
    QList<TotpRecord> activeValues() const;
    // Changes with every put, remove and clear, and differs between any two
    // maps changed apart: a load that waited tells whether memory moved on.
    quint64 generation() const { return m_generation; }

private:
    void touch();
    // The positions from `from` on, after records before them went.
    void reindexFrom(qsizetype from);

    QList<qint64> m_order;
    QList<TotpRecord> m_values;       // in the order of m_order
    QHash<qint64, qsizetype> m_index; // id -> position in both lists
    quint64 m_generation = 0;
    mutable std::optional<QList<TotpRecord>> m_validValues;
    mutable std::optional<QList<TotpRecord>> m_activeValues;
};
