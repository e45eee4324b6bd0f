/*
 * Keeps its state only as small files in the copies folder, so marks and the pending note outlast
 * the process. Marking brings the folder in line with a wanted list: stale marks go first, then
 * missing ones are written. The note is a separate file, and its existence alone is the answer.
 */
#include "core/services/storage/lmdb_copy_marks.h"

#include "core/utils/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace LmdbCopyMarks {

bool isKeptForDamage(const LmdbStoreCopies::Copy &copy)
{
    return QFileInfo::exists(copy.path + kSuffix);
}

bool keepForDamagedRows(const LmdbStoreCopies &copies, const QList<LmdbStoreCopies::Copy> &kept)
{
    QSet<QString> wanted;
    for (const LmdbStoreCopies::Copy &copy : kept)
        wanted.insert(QFileInfo(copy.path).fileName());
    const QDir folder(copies.copiesDirectory());
    bool ok = true;
    // Marks of copies that went, or that no damaged row needs any more, go.
    for (const QString &mark : folder.entryList({QStringLiteral("*") + kSuffix}, QDir::Files)) {
        // Chopping the suffix gives the copy's name: "a.mdb.keep" is looked up as "a.mdb".
        if (!wanted.contains(mark.chopped(kSuffix.size()))) QFile::remove(folder.filePath(mark));
    }
    for (const QString &name : wanted) {
        const QString copyPath = folder.filePath(name);
        const QString markPath = copyPath + kSuffix;
        // A copy that is no longer there gets no mark, and that does not make the result false.
        if (!QFileInfo(copyPath).isFile() || QFileInfo::exists(markPath)) continue;
        if (!AtomicFile::write(markPath, QByteArrayLiteral("holds rows that are damaged in the store\n"))) ok = false;
    }
    return ok;
}

namespace {

QString pendingNotePath(const LmdbStoreCopies &copies)
{
    // The name does not end in kSuffix, so the sweep of stale marks passes the note by.
    return copies.copiesDirectory() + QStringLiteral("/damage-search.pending");
}

} // namespace

bool setSearchPending(const LmdbStoreCopies &copies, bool pending)
{
    const QString path = pendingNotePath(copies);
    // Clearing a note that is not there counts as success.
    if (!pending) return !QFileInfo::exists(path) || QFile::remove(path);
    if (QFileInfo::exists(path)) return true;
    if (!QFileInfo(copies.copiesDirectory()).isDir()) return false;
    return AtomicFile::write(path, QByteArrayLiteral("damaged rows wait for their kept copies\n"));
}

bool isSearchPending(const LmdbStoreCopies &copies)
{
    return QFileInfo::exists(pendingNotePath(copies));
}

} // namespace LmdbCopyMarks
