/*
 * Finds records that share an origin and sorts each such group into one kept record, copies and
 * drops. plan first groups indexes by origin, then picks the winner, and only then asks
 * holdsEditBeyond about each of the others, since that answer depends on the final winner.
 */
#include "core/services/sync/identity_folding.h"

#include "core/models/record_sync_mark.h"
#include "core/services/sync/record_twin_index.h"

#include <QHash>

bool IdentityFolding::holdsEditBeyond(const TotpRecord &other, const TotpRecord &kept)
{
    if (RecordSyncMarks::sameContent(other, kept)) return false;
    const auto mine = RecordSyncMarks::of(other);
    // A missing edit time on either side counts as earlier, provided both marks name the same
    // non-empty editor. Without two marks the other record is treated as holding its own edit.
    const auto theirs = RecordSyncMarks::of(kept);
    // The same installation's earlier edit: what it made later carries it.
    const bool earlierOfSameEditor =
        mine && theirs && !mine->editedBy.isEmpty() && mine->editedBy == theirs->editedBy &&
        (!mine->editedAtMs || !theirs->editedAtMs || *mine->editedAtMs <= *theirs->editedAtMs);
    return !earlierOfSameEditor;
}

QList<IdentityFold> IdentityFolding::plan(const QList<TotpRecord> &records)
{
    QHash<QString, QList<qsizetype>> byOrigin;
    // QHash iterates in no fixed order, so first appearances are remembered here to keep the folds
    // in record order.
    QList<QString> order;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString origin = RecordTwinIndex::originOf(records.at(i));
        if (origin.isEmpty()) continue;
        auto &group = byOrigin[origin];
        if (group.isEmpty()) order.append(origin);
        group.append(i);
    }
    QList<IdentityFold> folds;
    for (const QString &origin : std::as_const(order)) {
        const QList<qsizetype> &group = byOrigin.value(origin);
        if (group.size() < 2) continue;
        qsizetype kept = group.first();
        for (const qsizetype i : group) {
            const TotpRecord &candidate = records.at(i);
            const TotpRecord &best = records.at(kept);
            // The id breaks a tie only when neither edit is later: ids 9 and 4 with equal times
            // keep 4, in whichever order they are listed.
            if (RecordSyncMarks::editedAfter(candidate, best) ||
                (!RecordSyncMarks::editedAfter(best, candidate) && candidate.id() < best.id()))
                kept = i;
        }
        IdentityFold fold;
        fold.keptId = records.at(kept).id();
        for (const qsizetype i : group) {
            if (i == kept) continue;
            if (holdsEditBeyond(records.at(i), records.at(kept)))
                fold.copyIds.append(records.at(i).id());
            else
                fold.dropIds.append(records.at(i).id());
        }
        folds.append(fold);
    }
    return folds;
}
