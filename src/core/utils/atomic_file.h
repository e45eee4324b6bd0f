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
};
