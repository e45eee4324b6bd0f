#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/record_sync_mark.h"
#include "core/models/totp_record.h"

#include <optional>

// The version a local edit was made on: the service's version number of it,
// the sync mark it carried and a digest of its content. The service gives a
// record a newer version when it is only sealed anew (a password reset,
// encryption turned on or off) and the mark and content then stay as they
// were, so a newer version that still holds this base is no edit at all: an
// edit made on the base has nothing of another device's to weigh against it.
struct EditBase
{
    qint64 version = 0;
    std::optional<RecordSyncMark> mark;
    // contentDigest() of the base version; empty when not known (rows
    // written before it was kept).
    QByteArray digest;

    // The base a dirty row keeps with its edit.
    static EditBase ofRow(const EncryptedVaultRow &row)
    {
        return EditBase{row.baseSyncVersion(), row.baseMark(), row.baseDigest()};
    }

    // Whether `theirs` (a version of the record on the service) holds the very
    // edit this base is: the same timed mark, or (for a record without one,
    // made by an earlier version or another client) the same content, told
    // by the digest under `deviceKey`. False when neither can tell: `theirs`
    // is then weighed as an edit.
    bool isHeldBy(const TotpRecord &theirs, QByteArrayView deviceKey = {}) const;

    // A MAC under this device's key of what `record` holds (every field the
    // service keeps, not its mark, version or times): equal for a version
    // only sealed anew. Kept in the row beside the edit, never sent; under
    // the key so that it tells nothing of a secret to whoever reads the
    // store. Empty without a 32-byte key.
    static QByteArray contentDigest(const TotpRecord &record, QByteArrayView deviceKey);

    // When an edit made now (`nowMs`, this device's clock) on a version
    // marked `basedOn` counts as made: never before that version's own edit,
    // whose device's clock may run ahead of this one (or this one's stepped
    // back), or the edit would lose to the very version it changed.
    static qint64 editTimeOfNewEdit(qint64 nowMs, const std::optional<RecordSyncMark> &basedOn);
};
