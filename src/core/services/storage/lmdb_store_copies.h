#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class LmdbEnvironment;

// The last good copies of an LMDB store, kept in a folder beside it. LMDB keeps
// no checksums: a damaged page can crash a walk over the rows, or hide rows.
// So each start first checks the store in a child process, read-only: every
// row of every database is read, the count is compared with what the trees
// say, and a compacted copy walks every page. A copy that differs from the
// newest one kept becomes the newest; two are kept, owner-only, and a copy
// holding more rows than every newer one is kept beside them, so that a state
// that lost rows never pushes out the one that still has them. When the store
// cannot be opened or read, the newest copy that passes the same check can be
// restored in its place.
class LmdbStoreCopies
{
public:
    static constexpr int kKept = 2;
    // Folder of the copies, beside the store's folder.
    static inline const QString kFolderSuffix = QStringLiteral("-copies");

    struct Copy
    {
        QString path;
        QDateTime madeAt; // UTC
        qint64 size = 0;
        // Rows of every database when the copy was made; -1 when not known.
        qint64 rows = -1;
        // Counts up with every copy kept, whatever the clock says; 0 for a
        // copy named by an earlier version (older than any numbered one).
        qint64 generation = 0;
    };

    // What the check in the child process found.
    struct Check
    {
        bool readable = false;
        // LMDB's or the system's error number; 0 when readable or when the
        // child died from a signal or ran out of time.
        int code = 0;
        // Signal that ended the child, 0 otherwise.
        int signal = 0;
        // The data file is missing or empty (nothing was opened or created).
        bool missingData = false;
        // The child stopped showing progress for the whole time-out.
        bool stalled = false;
        // Readable but without a single row, while a kept copy has rows: not
        // kept as a copy, and not a store to start on.
        bool emptied = false;
        // Rows read in every database; -1 when not readable.
        qint64 rows = -1;
        QString reason; // for the debug log
    };

    // The wall clock (UTC) that names copies and set-aside files.
    using Clock = std::function<QDateTime()>;

    // `storeDirectory` is the LMDB environment's folder; `clock` none: the
    // system's.
    explicit LmdbStoreCopies(QString storeDirectory, Clock clock = {});

    const QString &storeDirectory() const { return m_storeDirectory; }
    QString copiesDirectory() const { return m_storeDirectory + kFolderSuffix; }

    // Opens the store read-only in a child process, reads every row and writes
    // a compacted copy of it; a damaged page then ends only the child. The
    // store is never created or written: a missing or empty data file is
    // reported as such. When readable and the copy differs from the newest
    // kept one, it is kept and older ones pruned (see above); else it is
    // dropped. A slow check is waited for as long as the child shows progress
    // (rows read, copy growing); only `stallMs` without any counts as stuck.
    // Never throws. The store must not be open for writing in another process.
    Check checkAndKeepCopy(int stallMs = 20000);

    // Checks one kept copy the same way (read-only, every row), in a child.
    Check checkCopy(const Copy &copy, int stallMs = 20000) const;

    // Every entry that still reads in the store's data file, read-only in a
    // child (a damaged page ends only the child; what it read before is
    // kept), for a restore that must not lose what reads now.
    struct Salvage
    {
        struct Database
        {
            // Keys and values as stored.
            QList<std::pair<QByteArray, QByteArray>> entries;
            // The walk of this database reached its end.
            bool complete = false;
        };
        // Named databases by name; "" holds the main database's own entries.
        QHash<QString, Database> databases;
        // Every database was walked to its end.
        bool complete = false;
        // The data file is missing or empty.
        bool missingData = false;
        // Why nothing at all could be read (the system's or LMDB's number).
        int code = 0;
    };
    Salvage salvage(int stallMs = 20000) const;

    // The kept copies, newest first: by generation, and copies of an earlier
    // version (named by their time alone) by their names.
    QList<Copy> list() const;
    // The kept copies that pass checkCopy(), newest first.
    QList<Copy> checkedCopies() const;

    // The raw value under `key` in the named database of a kept copy, opened
    // read-only in this process (nothing is written beside it); none when the
    // copy, the database or the key is not there. Only for a copy that passed
    // checkCopy(): a damaged page would be read here, not in a child.
    static std::optional<QByteArray> valueInCopy(const Copy &copy, const QString &database, const QString &key);

    // Replaces every kept copy by one compacted copy of `environment` (open on
    // this store) as it is now: after values were removed that must not live
    // on in older copies. False when the new copy could not be written; the
    // old ones are gone all the same.
    bool replaceAll(const LmdbEnvironment &environment);

    // Puts `copy` in place of the store's data file: the copy is copied to a
    // temporary file beside it, synced, and renamed over the data file; the
    // data file it replaces is kept aside as "data.mdb.damaged-<time>" (its
    // path in `aside`). The store must not be open in this process. False
    // with `error` set (and the system's number in `code`, 0 when not the
    // system's) when it failed; the data file is untouched then.
    bool restore(const Copy &copy, QString *error = nullptr, int *code = nullptr, QString *aside = nullptr) const;

    // Restores the newest kept copy that passes checkCopy(); copies that fail
    // it are skipped. False with `error` (and `code`, as restore() gives it;
    // ENOENT when no copy passes) set when none could be restored.
    bool restoreNewestGood(QString *error = nullptr, Copy *restored = nullptr, int *code = nullptr,
                           QString *aside = nullptr) const;

private:
    QString stamp() const;
    // The name of a new copy: the next generation, the time (for people),
    // then `suffix`.
    QString newCopyName(const QString &suffix) const;

    QString m_storeDirectory;
    Clock m_clock;
};
