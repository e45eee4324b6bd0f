#pragma once

#include <QString>

#include <optional>

// What a restore of kept copies did, kept in the store it restored
// (StorageKeys::storeRestoreReport) so that the next start, on that store,
// says it once.
struct StoreRestoreReport
{
    enum class Kind {
        rows,    // damaged rows put back from the copies that hold them
        store,   // a whole copy put back, what read in the data file kept
        setting, // one damaged setting put back
    };
    Kind kind = Kind::rows;
    // Rows put back from a copy (rows).
    int restored = 0;
    // Records that stay damaged: in no copy that opens (rows), or unreadable
    // in the data file the copy replaced (store).
    int stillDamaged = 0;
    // Rows that read in the data file and were kept over the copy's (store).
    int keptSince = 0;
    // The setting put back (setting): its storage key.
    QString setting;

    QString toJson() const;
    // None for a text that is not a report.
    static std::optional<StoreRestoreReport> fromJson(const QString &text);
};
