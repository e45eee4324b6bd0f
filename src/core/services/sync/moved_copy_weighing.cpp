#include "core/services/sync/moved_copy_weighing.h"

#include "core/models/record_sync_mark.h"

MovedCopyVerdict MovedCopyWeighing::weigh(const TotpRecord &theirs, const TotpRecord &mine, const EditBase &base,
                                          const QString &editor)
{
    if (RecordSyncMarks::isOwnEarlierEdit(theirs, mine, editor)) return MovedCopyVerdict::sendMine;
    if (base.isHeldBy(theirs)) return MovedCopyVerdict::sendMine;
    if (RecordSyncMarks::sameContent(theirs, mine)) return MovedCopyVerdict::alreadyThere;
    if (RecordSyncMarks::editedAfter(theirs, mine)) return MovedCopyVerdict::keepTheirs;
    return MovedCopyVerdict::keepMine;
}
