#pragma once

// A record as another installation of this version edits it: the changes,
// under the record's own identity, with that installation's edit time, sent
// over the version it was shown.

#include "core/models/record_sync_mark.h"
#include "core/models/totp_record.h"

#include <QDateTime>

inline TotpRecord editedElsewhere(const TotpRecord &shown, const TotpRecordChanges &changes, const QDateTime &when)
{
    const auto own = RecordSyncMarks::of(shown);
    return RecordSyncMarks::with(
        shown.copyWith(changes),
        RecordSyncMark{own ? own->origin : RecordSyncMarks::newOrigin(), when.toMSecsSinceEpoch(),
                       QStringLiteral("another-installation"),
                       shown.syncVersion() >= 1 ? std::optional<qint64>(shown.syncVersion()) : std::nullopt});
}
