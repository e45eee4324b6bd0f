#include "core/services/sync/edit_base.h"

bool EditBase::isHeldBy(const TotpRecord &theirs) const
{
    if (!mark || !mark->editedAtMs) return false;
    const auto their = RecordSyncMarks::of(theirs);
    return their && *their == *mark;
}
