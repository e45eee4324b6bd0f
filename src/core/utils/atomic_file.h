#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

// Whole-file replacement for files that hold user data.
class AtomicFile
{
public:
    AtomicFile() = delete;

    // Writes `data` to a new temporary file beside `path` (created owner-only),
    // flushes and syncs it, renames it over `path` and syncs the directory, so a
    // reader or a crash sees either the old file or the complete new one. The
    // directory must exist. On failure the temporary file is removed, `path` is
    // untouched, false is returned and `error` (when given) holds a reason for
    // the debug log; it never contains any of `data`.
    static bool write(const QString &path, QByteArrayView data, QString *error = nullptr,
                      QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Whether `fileName` (no folder) is one of the temporary names this app
    // writes before a rename: "<name>.tmp-XXXXXX" or "<name>.compact-XXXXXX",
    // with the six letters or digits that mkostemp fills in.
    static bool isTemporaryName(const QString &fileName);

    // Removes, directly inside `directory` (not below), the regular files of
    // ours with a temporary name that were last changed at least `minimumAge`
    // seconds ago: those of a process killed between write and rename. Each
    // holds a complete copy of what it was replacing. Younger ones may belong
    // to a write still running. Returns how many were removed; never throws.
    static int removeStaleTemporaries(const QString &directory, int minimumAgeSeconds = 30);

    // Creates `directory` and every missing folder above it (~/.local/share,
    // ~/.config on a fresh account) owner-only, mode 0700, whatever the
    // umask. Folders that already exist are left as they are. True when
    // `directory` is a folder afterwards.
    static bool makePrivatePath(const QString &directory);
};
