#pragma once

#include "core/utils/folder_name_rules.h"

#include <QString>
#include <QStringList>

// The user's own order of folders, kept in AppStorage under
// "folder_custom_display_order" as a JSON array of names. All reads and
// writes are synchronous and never fail the caller.
namespace FolderUtils {

// The trimmed, non-empty, distinct `names` in display order: first as the
// saved order has them, then the rest ascending by UTF-16 code units. Saved
// names that are not among `names` are ignored.
QStringList sortFolders(const QStringList &names);

// The saved order: trimmed non-empty names, repeats kept. Empty when nothing
// is stored or the stored value is not a JSON array.
QStringList getSavedFolderOrder();

// Replaces the saved order with the trimmed, non-empty, distinct `names`.
void saveFolderOrder(const QStringList &names);

} // namespace FolderUtils
