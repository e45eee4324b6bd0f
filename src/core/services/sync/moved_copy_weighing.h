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
    // the local edit; `editor`: this installation's id. Edit times (carried in
    // the marks) decide between two real edits; the service's stamp only
    // stands in for a record without one.
    static MovedCopyVerdict weigh(const TotpRecord &theirs, const TotpRecord &mine, const EditBase &base,
                                  const QString &editor);
};
