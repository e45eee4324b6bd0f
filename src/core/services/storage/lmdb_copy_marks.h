#pragma once

#include "core/services/storage/lmdb_store_copies.h"

#include <QList>
#include <QString>

// Marks on kept copies of an LMDB store: a marked copy holds rows that are
// damaged in the store and read there, the only way back to them offline.
// Pruning (LmdbStoreCopies::checkAndKeepCopy) passes a marked copy by,
// however many newer copies come after it: the same count of rows in a newer
// state says nothing of whether each of them reads. A mark is a small file
// beside its copy, owner-only.
namespace LmdbCopyMarks {

// Suffix of a copy's mark file, beside the copy.
inline const QString kSuffix = QStringLiteral(".keep");

bool isKeptForDamage(const LmdbStoreCopies::Copy &copy);

// Marks exactly `kept` (copies of `copies`, by file name) and drops every
// other mark; an empty list drops them all, once every row reads again.
// False when a mark could not be written.
bool keepForDamagedRows(const LmdbStoreCopies &copies, const QList<LmdbStoreCopies::Copy> &kept);

// While a search for the copies that hold damaged rows has not settled (it
// runs, it could not open the rows, or values that no id names do not read),
// no copy is pruned: which of them is the way back is not known yet. Set
// before a search, cleared once its marks stand. False when the note could
// not be written or removed.
bool setSearchPending(const LmdbStoreCopies &copies, bool pending);
bool isSearchPending(const LmdbStoreCopies &copies);

} // namespace LmdbCopyMarks
