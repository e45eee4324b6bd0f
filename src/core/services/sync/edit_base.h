#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/record_sync_mark.h"
#include "core/models/totp_record.h"

#include <optional>

// The version a local edit was made on: the service's version number of it
// and the sync mark it carried. The service gives a record a newer version
// when it is only sealed anew (a password reset, encryption turned on or
// off) and the mark then stays as it was, so a newer version that still holds
// this base is no edit at all: an edit made on the base has nothing of
// another device's to weigh against it.
struct EditBase
{
    qint64 version = 0;
    std::optional<RecordSyncMark> mark;

    // The base a dirty row keeps with its edit.
    static EditBase ofRow(const EncryptedVaultRow &row) { return EditBase{row.baseSyncVersion(), row.baseMark()}; }

    // Whether `theirs` (a version of the record on the service) holds the very
    // edit this base is. False when the base or `theirs` has no mark, or the
    // mark has no edit time: that cannot tell, and `theirs` is weighed as an
    // edit.
    bool isHeldBy(const TotpRecord &theirs) const;
};
