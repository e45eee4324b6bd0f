/*
 * Weighs a local record against the service's version of it. weigh compares two edits and gives a
 * verdict; weighHeld first looks at versions, calls weigh only where an edit may be at stake, and
 * translates the verdict into which side to keep and whether the other is copied.
 */
#include "core/services/sync/moved_copy_weighing.h"

#include "core/models/record_sync_mark.h"

MovedCopyVerdict MovedCopyWeighing::weigh(const TotpRecord &theirs, const TotpRecord &mine, const EditBase &base,
                                          const QString &editor, QByteArrayView deviceKey)
{
    // The order matters: both checks that nothing foreign is in the way come before the comparison
    // of edit times, so a clock cannot turn such a version into a conflict.
    if (RecordSyncMarks::isOwnEarlierEdit(theirs, mine, editor)) return MovedCopyVerdict::sendMine;
    if (base.isHeldBy(theirs, deviceKey)) return MovedCopyVerdict::sendMine;
    if (RecordSyncMarks::sameContent(theirs, mine)) return MovedCopyVerdict::alreadyThere;
    if (RecordSyncMarks::editedAfter(theirs, mine)) return MovedCopyVerdict::keepTheirs;
    return MovedCopyVerdict::keepMine;
}

bool MovedCopyWeighing::replacedOwnEdit(const TotpRecord &held, qint64 heldVersion, const TotpRecord &theirs,
                                        const QString &editor)
{
    const auto own = RecordSyncMarks::of(held);
    const auto their = RecordSyncMarks::of(theirs);
    if (!own || !their || editor.isEmpty() || own->editedBy != editor || their->editedBy == editor) return false;
    if (own->origin != their->origin || own->sameEdit(*their)) return false;
    // Held at version 7, a version 8 based on 5 skipped our edit and answers true; one based on 7
    // was made on top of it and answers false.
    return their->baseVersion && *their->baseVersion < heldVersion && movedPast(theirs.syncVersion(), heldVersion);
}

std::optional<HeldCopyOutcome> MovedCopyWeighing::weighHeld(const TotpRecord &local,
                                                            const std::optional<EditBase> &dirtyBase,
                                                            const TotpRecord &theirs, const QString &editor,
                                                            QByteArrayView deviceKey)
{
    using Keep = HeldCopyOutcome::Keep;
    // Only the two verdicts between real edits, keepTheirs and keepMine, ask for a conflict copy
    // of the losing side.
    auto settle = [&](MovedCopyVerdict verdict) -> HeldCopyOutcome {
        switch (verdict) {
        case MovedCopyVerdict::sendMine:
            return {Keep::mine, false};
        case MovedCopyVerdict::alreadyThere:
            return {Keep::theirs, false};
        case MovedCopyVerdict::keepTheirs:
            return {Keep::theirs, true};
        case MovedCopyVerdict::keepMine:
            break;
        }
        return {Keep::mine, true};
    };
    if (dirtyBase) {
        // An edit is never older than the version it was made on.
        if (!movedPast(theirs.syncVersion(), dirtyBase->version)) return HeldCopyOutcome{Keep::mine, false};
        return settle(weigh(theirs, local, *dirtyBase, editor, deviceKey));
    }
    // The empty base has neither mark nor digest, so isHeldBy answers false and no device key is
    // needed. This test must precede the plain version check below, which would take theirs
    // without keeping a copy.
    if (replacedOwnEdit(local, local.syncVersion(), theirs, editor)) return settle(weigh(theirs, local, {}, editor));
    if (movedPast(theirs.syncVersion(), local.syncVersion())) return HeldCopyOutcome{Keep::theirs, false};
    return std::nullopt;
}
