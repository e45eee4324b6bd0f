#pragma once

#include "core/models/totp_record.h"

#include <QList>

#include <optional>

// Small helpers over record lists that the session's account and vault
// operations share.
namespace RecordLists {

inline QList<qint64> ids(const QList<TotpRecord> &records)
{
    QList<qint64> out;
    out.reserve(records.size());
    for (const TotpRecord &record : records)
        out.append(record.id());
    return out;
}

inline QList<TotpRecord> validOnly(QList<TotpRecord> records)
{
    records.removeIf([](const TotpRecord &record) { return !record.isValid(); });
    return records;
}

// The largest record stamp: a record's sync version when 1 or more, else its
// vault time; records with neither are skipped. None for no stamp at all.
inline std::optional<qint64> largestStamp(const QList<TotpRecord> &records)
{
    std::optional<qint64> stamp;
    for (const TotpRecord &record : records) {
        qint64 value = record.syncVersion();
        if (value < 1) value = record.vaultUpdatedAt().value_or(0);
        if (value < 1) continue;
        if (!stamp || value > *stamp) stamp = value;
    }
    return stamp;
}

} // namespace RecordLists
