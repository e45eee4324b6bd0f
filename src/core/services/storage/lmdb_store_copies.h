#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class LmdbEnvironment;

// The last good copies of an LMDB store, kept in a folder beside it. LMDB keeps
// no checksums: a damaged page can crash a walk over the rows, or hide rows.
// So each start first checks the store in a child process (a compacted copy
// walks every page), and a copy that differs from the newest one kept becomes
// the newest; two are kept, owner-only. When the store cannot be opened or
// read, one of them can be restored in its place.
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
        QString reason; // for the debug log
    };

    // `storeDirectory` is the LMDB environment's folder.
    explicit LmdbStoreCopies(QString storeDirectory);

    const QString &storeDirectory() const { return m_storeDirectory; }
    QString copiesDirectory() const { return m_storeDirectory + kFolderSuffix; }

    // Opens the store read-only in a child process and writes a compacted copy
    // of it; a damaged page then ends only the child. When readable and the
    // copy differs from the newest kept one, it is kept and the oldest beyond
    // kKept removed; else it is dropped. Waits at most `timeoutMs`. Never
    // throws. The store must not be open for writing in another process.
    Check checkAndKeepCopy(int timeoutMs = 20000);

    // The kept copies, newest first.
    QList<Copy> list() const;

    // Replaces every kept copy by one compacted copy of `environment` (open on
    // this store) as it is now: after values were removed that must not live
    // on in older copies. False when the new copy could not be written; the
    // old ones are gone all the same.
    bool replaceAll(const LmdbEnvironment &environment);

    // Puts `copy` in place of the store's data file: the copy is copied to a
    // temporary file beside it, synced, and renamed over the data file; the
    // data file it replaces is kept aside as "data.mdb.damaged-<time>". The
    // store must not be open in this process. False with `error` set when it
    // failed; the data file is untouched then.
    bool restore(const Copy &copy, QString *error = nullptr) const;

private:
    QString m_storeDirectory;
};
