#pragma once

#include "core/models/totp_record.h"
#include "core/services/sync/edit_base.h"

#include <QString>

// What to do with a local edit when the service's copy of its record moved
// past the version the edit was made on.
enum class MovedCopyVerdict {
    // Nothing of another device's in the way: the service's version is an
    // earlier edit of this installation, or still holds the edit this one was
    // made on. The edit goes on as it is.
    sendMine,
    // The service holds this very content already: nothing to send, nothing
    // to keep apart.
    alreadyThere,
    // Both changed and the service's version is the later edit: it stays the
    // record, the local edit becomes an archived conflict copy.
    keepTheirs,
    // Both changed and the local edit is the later one: it goes over the
    // service's version, which becomes an archived conflict copy.
    keepMine,
};

// What a full merge keeps of a local record and the service's record of the
// same id, when their versions or edits tell (MovedCopyWeighing::weighHeld).
struct HeldCopyOutcome
{
    enum class Keep {
        theirs, // the service's version, as it is
        mine,   // the local record, sent as the update
    };
    Keep keep = Keep::theirs;
    // The other of two real edits is kept as an archived conflict copy.
    bool copyOther = false;
};

// The one weighing of a local edit against the service's copy of its record.
// Stateless and pure.
class MovedCopyWeighing
{
public:
    MovedCopyWeighing() = delete;

    // Whether the service's version of a record moved past `baseVersion`,
    // the version a local edit was made on: then the two are weighed.
    static bool movedPast(qint64 serviceVersion, qint64 baseVersion) { return serviceVersion > baseVersion; }

    // `theirs`: the service's copy (opened), which moved past `base`; `mine`:
    // the local edit; `editor`: this installation's id; `deviceKey`: the key
    // of the base's content digest (EditBase::isHeldBy). A version that still
    // holds the base (only sealed anew) is no edit; edit times (carried in
    // the marks) decide between two real edits; the service's stamp only
    // stands in for a record without one.
    static MovedCopyVerdict weigh(const TotpRecord &theirs, const TotpRecord &mine, const EditBase &base,
                                  const QString &editor, QByteArrayView deviceKey = {});

    // Whether `theirs`, a newer version on the service, replaced an edit this
    // installation (`editor`) sent, which the device holds as `held` at
    // `heldVersion`, without being based on it: it was sent over an older
    // version (two devices that read the record before either wrote), so
    // nobody weighed the two. False when `theirs` does not say what it was
    // based on (an earlier version of the app).
    static bool replacedOwnEdit(const TotpRecord &held, qint64 heldVersion, const TotpRecord &theirs,
                                const QString &editor);

    // A full merge's weighing of `local` against `theirs`, the service's
    // record of the same id. `dirtyBase`: the version a local edit not sent
    // yet was made on (none for a clean copy). A clean copy yields to a newer
    // version whatever the clocks say, unless that version replaced an edit
    // this installation sent; an edit is never older than the version it was
    // made on; edit times decide only between two real edits. None when
    // neither the versions nor the edits tell (a clean copy of the version
    // the service still holds): the merge's own rules apply.
    static std::optional<HeldCopyOutcome> weighHeld(const TotpRecord &local, const std::optional<EditBase> &dirtyBase,
                                                    const TotpRecord &theirs, const QString &editor,
                                                    QByteArrayView deviceKey = {});
};
