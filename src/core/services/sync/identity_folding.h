#pragma once

#include "core/models/totp_record.h"

#include <QList>

// One record the service holds more than once: the same identity under
// several ids (two devices that brought back one deleted record at the same
// moment each created it anew).
struct IdentityFold
{
    // The later edit: the record.
    qint64 keptId = 0;
    // Others that hold nothing the record lacks: deleted on the service.
    QList<qint64> dropIds;
    // Others that hold an edit of their own: kept as archived conflict
    // copies (records of their own, under their ids).
    QList<qint64> copyIds;
};

// How sync folds the service's records that carry one identity: they are one
// record. Every device decides alike from the same records, whichever folds
// first. Stateless and pure.
class IdentityFolding
{
public:
    IdentityFolding() = delete;

    // The folds among `records` (the service's records kept here), one per
    // identity held by two or more of them, in the order each identity first
    // appears. The kept record is the later edit (by the edit times the
    // marks carry; equal times keep the lower id).
    static QList<IdentityFold> plan(const QList<TotpRecord> &records);

    // Whether `other` holds an edit that `kept` (the later edit of the same
    // record) lacks: not the same content, and not an earlier edit of the
    // installation that made `kept`.
    static bool holdsEditBeyond(const TotpRecord &other, const TotpRecord &kept);
};
