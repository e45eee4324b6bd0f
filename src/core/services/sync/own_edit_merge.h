#pragma once

#include "core/models/totp_record.h"

// A copy of a record taken before later edits that this same installation
// made (an editor held open while the list switched the favourite, archived
// the record or moved it to a folder), saved over them. An installation's own
// edits are never a conflict with each other: each field the copy changed
// from the version it was taken from is its edit and goes on; every other
// field keeps what the later edits made of it. Stateless and pure.
class OwnEditMerge
{
public:
    OwnEditMerge() = delete;

    // `handed`: the copy as saved; `taken`: the version it was taken from;
    // `current`: the version here now (own later edits of `taken`). The
    // result has `handed`'s id, version and times, and `current`'s sync mark
    // (the caller marks the save).
    static TotpRecord merged(const TotpRecord &handed, const TotpRecord &taken, const TotpRecord &current);
};
