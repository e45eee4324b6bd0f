#include "core/services/sync/edit_base.h"

#include <algorithm>

bool EditBase::isHeldBy(const TotpRecord &theirs) const
{
    if (!mark || !mark->editedAtMs) return false;
    const auto their = RecordSyncMarks::of(theirs);
    return their && their->sameEdit(*mark);
}

qint64 EditBase::editTimeOfNewEdit(qint64 nowMs, const std::optional<RecordSyncMark> &basedOn)
{
    if (!basedOn || !basedOn->editedAtMs) return nowMs;
    return std::max(nowMs, *basedOn->editedAtMs + 1);
}
